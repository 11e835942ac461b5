// VTLMediaAgent: has a public request handled by the engine and wraps the
// engine's result for the client.
#pragma once

#include <vtlqro/vtl_interfaces.h>

#include "com/com_object.h"
#include "engine/handler_creators.h"
#include "engine/media_cmd.h"

// The engine's command value for a public command object: READ, WRITE and
// EXECUTE become 1, 2, 3, anything else (NONE included, or nothing
// delivered) 0; ASYNC becomes mode 0, anything else mode 1. No parameters
// object is passed on.
MediaCmd EngineCommandOf(IVTLMediaCmd* cmd);

class VTLMediaAgent : public IVTLMediaAgent {
public:
    using PrimaryInterface = IVTLMediaAgent;

    // Copies the request into a new engine request, runs a new engine agent
    // on it, and hands out the wrapper that fits the result. The agent's
    // lock is held for the whole call.
    HRESULT Handle(IVTLMediaObj* pInIMediaObj, IVTLMediaObj** ppOutMediaObj) override;

    HRESULT InternalQueryInterface(REFIID iid, void** out);
    HRESULT FinalConstruct() { return S_OK; }

    // The handlers the engine agent runs; null (the default) for the
    // module's own (com/handler_table.h). Tests put engine doubles in place
    // through it.
    void SetHandlerCreators(const HandlerCreators* creators) { creators_ = creators; }

protected:
    VTLMediaAgent() = default;
    virtual ~VTLMediaAgent() = default;

private:
    CriticalSection lock_;
    const HandlerCreators* creators_ = nullptr;
};
