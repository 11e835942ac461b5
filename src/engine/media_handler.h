// The base of the engine agent and every handler: the agent interface with
// Handle refused here, and the location rules shared by all of them.
#pragma once

#include "engine/eng_interfaces.h"

class MediaHandler : public IEngMediaAgent, public NonDelegatingUnknown {
public:
    explicit MediaHandler(IUnknown* outer = nullptr);

    ENG_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // IEngMediaAgent
    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;
    // What kind of source a location names: the in-memory marker, a folder
    // (existing, or a wildcard name in an existing folder), a file, an
    // optical drive ("X:") or a drive root ("X:\").
    HRESULT ClassifyLocation(const EngineString& location, EngMediaType* type) final;

protected:
    ~MediaHandler() override = default;
};

// The answer of a handler that only reads to a request's command: S_OK for
// a read, E_NOTIMPL for a write or an execute, E_FAIL for anything else.
HRESULT ReadOnlyCommand(EngCmd command);
// The opening checks of a handler that only reads: E_POINTER for a null
// argument, then ReadOnlyCommand of the request's command; fills path (when
// given) with the request's source location.
HRESULT ReadOnlyRequest(IEngMediaObj* request, IEngMediaObj** result, EngineString* path);
