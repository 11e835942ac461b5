/*
 * Holds one request's type, locations, options and command, and judges whether they are complete
 * enough to run. Strings go in and out by assignment, while the parameters object inside the
 * command is shared by reference among the commands that hold it. MediaAgent::Handle calls IsValid
 * before it reads anything else, so a request must have its command and locations set by then.
 */
#include "engine/media_obj.h"

#include "engine/eng_ref.h"

MediaObj::MediaObj(IUnknown* outer) : NonDelegatingUnknown(outer) {}

HRESULT MediaObj::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IEngMediaObj)) return AnswerInterface(static_cast<IEngMediaObj*>(this), out);
    return NonDelegatingUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT MediaObj::SetType(EngMediaType type) {
    // A second call fails even with the same type, while storing ENG_MEDIA_UNKNOWN leaves the type
    // open.
    if (type_ != ENG_MEDIA_UNKNOWN) return E_FAIL;
    type_ = type;
    return S_OK;
}

HRESULT MediaObj::GetType(EngMediaType* type) {
    if (!type) return E_POINTER;
    *type = type_;
    return S_OK;
}

HRESULT MediaObj::SetSrcLoc(const EngineString& location) {
    if (location.IsEmpty()) return E_FAIL;
    srcLoc_ = location;
    return S_OK;
}

HRESULT MediaObj::GetSrcLoc(EngineString& location) {
    // An unset location leaves the caller's string untouched.
    if (srcLoc_.IsEmpty()) return E_FAIL;
    location = srcLoc_;
    return S_OK;
}

HRESULT MediaObj::SetDestLoc(const EngineString& location) {
    if (location.IsEmpty()) return E_FAIL;
    destLoc_ = location;
    return S_OK;
}

HRESULT MediaObj::GetDestLoc(EngineString& location) {
    if (destLoc_.IsEmpty()) return E_FAIL;
    location = destLoc_;
    return S_OK;
}

// Unlike a location, an option may be empty, which clears the stored one.
HRESULT MediaObj::SetSrcOption(const EngineString& option) {
    srcOption_ = option;
    return S_OK;
}

HRESULT MediaObj::GetSrcOption(EngineString& option) {
    option = srcOption_;
    return S_OK;
}

HRESULT MediaObj::SetDestOption(const EngineString& option) {
    destOption_ = option;
    return S_OK;
}

HRESULT MediaObj::GetDestOption(EngineString& option) {
    option = destOption_;
    return S_OK;
}

HRESULT MediaObj::SetCmd(const MediaCmd& cmd) {
    cmd_ = cmd;
    return S_OK;
}

HRESULT MediaObj::GetCmd(MediaCmd& cmd) {
    cmd = cmd_;
    return S_OK;
}

BOOL MediaObj::IsValid() {
    if (!cmd_.IsUsable()) return FALSE;
    switch (cmd_.Command()) {
        case ENG_CMD_READ: {
            if (srcLoc_.IsEmpty()) return FALSE;
            // A name other than the marker passes without a look at the file system;
            // ClassifyLocation finds out later whether it exists.
            if (srcLoc_.CompareNoCase(kInMemoryMarker) != 0) return TRUE;
            // The in-memory source needs its data in the parameters object.
            EngRef<IEngMediaCmdParams> params;
            if (FAILED(cmd_.GetParams(params.Put()))) return FALSE;
            EngRef<IEngMediaCmdParams> asked;
            if (FAILED(EngQuery(params.Get(), asked.Put()))) return FALSE;
            EngRef<IUnknown> data;
            return SUCCEEDED(asked->GetData(data.Put())) ? TRUE : FALSE;
        }
        case ENG_CMD_WRITE:
            return (!srcLoc_.IsEmpty() && !destLoc_.IsEmpty()) ? TRUE : FALSE;
        default:  // none and execute
            // An execute request therefore gets E_FAIL from the validity check in
            // MediaAgent::Handle, before its command is looked at.
            return FALSE;
    }
}

HRESULT CreateEngMediaObj(IEngMediaObj** out) { return CreateEngObject<MediaObj>(out); }
