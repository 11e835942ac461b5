/*
 * Carries a public request through the engine and back. Handle copies the locations, the source
 * option and the command into a new engine request, and RunEngine has a new agent process it. The
 * result is then matched against kWrapperRows, and the first fitting wrapper is attached to it and
 * handed to the client. References and strings sit in holders, so the early returns release them.
 */
#include "com/vtl_media_agent.h"

#include "com/bstr_text.h"
#include "com/handler_table.h"
#include "com/vtl_media_obj.h"
#include "com/wrapper_selection.h"
#include "engine/eng_ref.h"
#include "engine/media_agent.h"
#include "engine/media_obj.h"

namespace {

// The public command and mode as the engine numbers them; a value that is
// not delivered, or not known, leaves the default (no command, synchronous).
EngCmd EngineCommand(LONG pub) {
    switch (pub) {
        case VTL_CMD_READ:
            return ENG_CMD_READ;
        case VTL_CMD_WRITE:
            return ENG_CMD_WRITE;
        case VTL_CMD_EXECUTE:
            return ENG_CMD_EXECUTE;
        default:
            return ENG_CMD_NONE;
    }
}

EngOpMode EngineMode(LONG pub) { return pub == VTL_OP_ASYNC ? ENG_OP_ASYNC : ENG_OP_SYNC; }

// Frees the BSTRs it holds when it goes.
struct BstrHolder {
    BSTR text = nullptr;
    // SysFreeString accepts null, so a string that was never delivered needs no test.
    ~BstrHolder() { SysFreeString(text); }
};

// The catch-all turns any C++ exception from the engine into E_FAIL, so none crosses the COM
// boundary to the client.
HRESULT RunEngine(IEngMediaObj* request, const HandlerCreators* creators, EngRef<IEngMediaObj>& result) {
    try {
        EngRef<IEngMediaAgent> agent;
        if (FAILED(CreateMediaAgent(agent.Put(), creators ? creators : &ModuleHandlerCreators())) || !agent)
            return E_FAIL;
        IEngMediaObj* made = nullptr;
        const HRESULT hr = agent->Handle(request, &made);
        // Takes over the reference before hr is tested, so an object delivered along with a
        // failure code is still released.
        result = EngRef<IEngMediaObj>(made);
        if (FAILED(hr) || !made) return E_FAIL;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace

MediaCmd EngineCommandOf(IVTLMediaCmd* cmd) {
    // Values outside both enumerations stand for "not delivered".
    VTLCMD pubCmd = static_cast<VTLCMD>(-1);
    VTLMediaOPMode pubMode = static_cast<VTLMediaOPMode>(-1);
    if (cmd) {
        // The results are ignored: a getter that fails without storing leaves -1, which ends as no
        // command or synchronous mode.
        cmd->GetCmd(&pubCmd);
        cmd->GetOPMode(&pubMode);
    }
    return MediaCmd(EngineCommand(pubCmd), EngineMode(pubMode));
}

HRESULT VTLMediaAgent::InternalQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IVTLMediaAgent)) {
        *out = static_cast<IVTLMediaAgent*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT VTLMediaAgent::Handle(IVTLMediaObj* pInIMediaObj, IVTLMediaObj** ppOutMediaObj) {
    CriticalSectionLock hold(lock_);
    if (!pInIMediaObj || !ppOutMediaObj) return E_POINTER;
    *ppOutMediaObj = nullptr;

    EngRef<IEngMediaObj> request;
    if (FAILED(CreateEngMediaObj(request.Put())) || !request) return E_OUTOFMEMORY;

    // Result codes are not consulted: what was not delivered counts as empty.
    BstrHolder srcLoc, destLoc, srcOption;
    pInIMediaObj->GetMediaObjSrcLoc(&srcLoc.text);
    pInIMediaObj->GetMediaObjDestLoc(&destLoc.text);
    pInIMediaObj->GetMediaObjSrcOption(&srcOption.text);
    IVTLMediaCmd* cmdRaw = nullptr;
    pInIMediaObj->GetMediaCmd(&cmdRaw);
    // Adopts the reference that GetMediaCmd handed out. A request without a command stops here,
    // before the engine runs.
    EngRef<IVTLMediaCmd> cmd(cmdRaw);
    if (!cmd) return E_POINTER;

    request->SetCmd(EngineCommandOf(cmd.Get()));
    request->SetSrcLoc(BstrToEngine(srcLoc.text));
    request->SetDestLoc(BstrToEngine(destLoc.text));
    request->SetSrcOption(BstrToEngine(srcOption.text));

    EngRef<IEngMediaObj> result;
    if (FAILED(RunEngine(request.Get(), creators_, result))) return E_FAIL;

    // The order of the rows matters: a result that answers several engine interfaces gets the
    // wrapper of the first matching row.
    for (const WrapperRow& row : kWrapperRows) {
        EngRef<IUnknown> found;
        if (FAILED(QueryEngineId(result.Get(), *row.engineId, found))) continue;
        VTLMediaObj* wrapper = nullptr;
        if (FAILED(row.create(&wrapper)) || !wrapper) return E_OUTOFMEMORY;
        IVTLMediaObj* itf = wrapper;
        // This becomes the client's reference. It is taken before the attach so that Release can
        // dispose of the wrapper if attaching fails.
        itf->AddRef();
        if (FAILED(wrapper->AttachEngObj(found.Get()))) {
            itf->Release();
            return E_FAIL;
        }
        *ppOutMediaObj = itf;
        // The result reports the request's own command object.
        itf->SetMediaCmd(cmd.Get());
        return S_OK;
    }
    // No row fitted the result; *ppOutMediaObj is still null from the start of the call.
    return E_FAIL;
}
