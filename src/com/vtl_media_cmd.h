// VTLMediaCmd: the public command of a request (command and operation
// mode), kept in the engine's numbering.
#pragma once

#include <vtlqro/vtl_interfaces.h>

#include "com/com_object.h"
#include "engine/media_cmd.h"

class VTLMediaCmd : public IVTLMediaCmd {
public:
    using PrimaryInterface = IVTLMediaCmd;

    HRESULT GetCmd(VTLCMD* pCommand) override;
    HRESULT SetCmd(VTLCMD Command) override;
    HRESULT GetOPMode(VTLMediaOPMode* OPMode) override;
    HRESULT SetOPMode(VTLMediaOPMode OPMode) override;
    // No parameters object is ever kept: the getter answers null.
    HRESULT GetOptionalParams(IVTLMediaCmdParams** ppCmdParams) override;
    HRESULT SetOptionalParams(IVTLMediaCmdParams* pCmdParams) override;

    HRESULT InternalQueryInterface(REFIID iid, void** out);
    HRESULT FinalConstruct() { return S_OK; }

protected:
    VTLMediaCmd() = default;
    virtual ~VTLMediaCmd() = default;

private:
    CriticalSection lock_;
    // Command 0 (none) and mode 1 (synchronous) at first.
    MediaCmd cmd_;
};
