/*
 * Translates between public and engine numbering on every access, so cmd_ only ever receives
 * converted values. The getters and setters of command and mode share cmd_ under lock_. The
 * optional parameters bypass it.
 */
#include "com/vtl_media_cmd.h"

#include "com/code_tables.h"

HRESULT VTLMediaCmd::InternalQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IVTLMediaCmd)) {
        *out = static_cast<IVTLMediaCmd*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT VTLMediaCmd::GetCmd(VTLCMD* pCommand) {
    if (!pCommand) return E_POINTER;
    CriticalSectionLock hold(lock_);
    VTLCMD pub = VTL_CMD_NONE;
    // The result goes through a local, so *pCommand stays unwritten when the stored value has no
    // public counterpart.
    if (!CmdToPublic(cmd_.Command(), &pub)) return E_FAIL;
    *pCommand = pub;
    return S_OK;
}

HRESULT VTLMediaCmd::SetCmd(VTLCMD Command) {
    CriticalSectionLock hold(lock_);
    EngCmd eng = ENG_CMD_NONE;
    // A value the table does not know is refused before cmd_ is touched, so the previous command
    // stays.
    if (!CmdToEngine(Command, &eng)) return E_FAIL;
    cmd_.SetCommand(eng);
    return S_OK;
}

HRESULT VTLMediaCmd::GetOPMode(VTLMediaOPMode* OPMode) {
    if (!OPMode) return E_POINTER;
    CriticalSectionLock hold(lock_);
    VTLMediaOPMode pub = VTL_OP_SYNC;
    if (!OpModeToPublic(cmd_.Mode(), &pub)) return E_FAIL;
    *OPMode = pub;
    return S_OK;
}

HRESULT VTLMediaCmd::SetOPMode(VTLMediaOPMode OPMode) {
    CriticalSectionLock hold(lock_);
    EngOpMode eng = ENG_OP_SYNC;
    if (!OpModeToEngine(OPMode, &eng)) return E_FAIL;
    cmd_.SetMode(eng);
    return S_OK;
}

HRESULT VTLMediaCmd::GetOptionalParams(IVTLMediaCmdParams** ppCmdParams) {
    if (!ppCmdParams) return E_POINTER;
    *ppCmdParams = nullptr;
    return S_OK;
}

// Accepts any pointer, null included, and takes no reference to it.
HRESULT VTLMediaCmd::SetOptionalParams(IVTLMediaCmdParams*) { return S_OK; }
