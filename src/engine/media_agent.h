// The engine agent: checks a request, classifies its source, runs the
// handler for that kind of source and command, and stamps the result with
// the request's locations and command.
#pragma once

#include "engine/handler_creators.h"
#include "engine/media_handler.h"

class MediaAgent : public MediaHandler {
public:
    // creators: the handlers to run, from whoever makes the agent; with null
    // every handler is refused.
    MediaAgent(IUnknown* outer, const HandlerCreators* creators);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;

protected:
    ~MediaAgent() override = default;

private:
    // Asynchronous requests are never run by this engine.
    DWORD asyncSupported_ = 0;
    const HandlerCreators* creators_;
};

// A new engine agent with one reference (no outer object).
HRESULT CreateMediaAgent(IEngMediaAgent** out, const HandlerCreators* creators);
