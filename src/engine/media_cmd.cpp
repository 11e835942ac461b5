/*
 * Keeps the reference count of the parameters object right while commands are copied by value: a
 * command takes one reference when it gains the pointer and gives it back when the pointer is
 * replaced or the command dies.
 */
#include "engine/media_cmd.h"

#include "engine/eng_interfaces.h"

MediaCmd::MediaCmd(EngCmd command, EngOpMode mode, IEngMediaCmdParams* params)
    : command_(command), mode_(mode), params_(params) {
    if (params_) params_->AddRef();
}

MediaCmd::MediaCmd(const MediaCmd& other)
    : command_(other.command_), mode_(other.mode_), params_(other.params_) {
    if (params_) params_->AddRef();
}

MediaCmd& MediaCmd::operator=(const MediaCmd& other) {
    if (this == &other) return *this;
    command_ = other.command_;
    mode_ = other.mode_;
    SetParams(other.params_);
    return *this;
}

MediaCmd::~MediaCmd() {
    if (params_) params_->Release();
}

void MediaCmd::SetParams(IEngMediaCmdParams* params) {
    if (params) params->AddRef();
    IEngMediaCmdParams* old = params_;
    params_ = params;
    // params_ is replaced before this release, so a destructor it triggers cannot meet the old
    // pointer here.
    if (old) old->Release();
}

HRESULT MediaCmd::GetParams(IEngMediaCmdParams** out) const {
    if (!out) return E_POINTER;
    if (!params_) return E_FAIL;
    params_->AddRef();
    *out = params_;
    return S_OK;
}

// A synchronous ENG_CMD_READ without parameters is usable; the same command in ENG_OP_ASYNC mode
// is not, until GetData yields a non-null object.
BOOL MediaCmd::IsUsable() const {
    if (command_ == ENG_CMD_NONE) return FALSE;
    bool hasData = false;
    if (params_) {
        IUnknown* data = nullptr;
        if (SUCCEEDED(params_->GetData(&data)) && data) hasData = true;
        if (data) data->Release();
    }
    return (mode_ != ENG_OP_ASYNC || hasData) ? TRUE : FALSE;
}
