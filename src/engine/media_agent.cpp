/*
 * Turns one request into one result object by running a single handler from a table that the
 * agent's maker supplies. Control runs through Handle in a fixed order: check the request, settle
 * the source type, pick the table entry by command and type, run it, then stamp the object that
 * came back. The agent changes none of its own state on the way, and the locations and command
 * used for stamping are read from the request before the handler runs.
 */
#include "engine/media_agent.h"

#include "engine/eng_ref.h"
#include "engine/media_cmd.h"

// A null table is replaced by NoHandlerCreators, so Handle can use creators_ without a null test.
MediaAgent::MediaAgent(IUnknown* outer, const HandlerCreators* creators)
    : MediaHandler(outer), creators_(creators ? creators : &NoHandlerCreators()) {}

HRESULT MediaAgent::Handle(IEngMediaObj* request, IEngMediaObj** result) {
    if (!request || !result) return E_POINTER;
    if (!request->IsValid()) return E_FAIL;

    MediaCmd cmd;
    request->GetCmd(cmd);
    EngineString srcLoc;
    request->GetSrcLoc(srcLoc);

    if (cmd.Mode() != ENG_OP_SYNC) {
        if (cmd.Mode() == ENG_OP_ASYNC && asyncSupported_) {
            MediaCmd sync = cmd;
            sync.SetMode(ENG_OP_SYNC);
            request->SetCmd(sync);
            return E_NOTIMPL;
        }
        return E_FAIL;
    }

    // The request's own type is kept; an unset one is decided from the
    // location into a local value.
    EngMediaType type = ENG_MEDIA_UNKNOWN;
    request->GetType(&type);
    if (type == ENG_MEDIA_UNKNOWN) {
        const HRESULT hr = ClassifyLocation(srcLoc, &type);
        if (FAILED(hr)) return hr;
    }

    EngineString destLoc;
    if (cmd.Command() == ENG_CMD_WRITE) request->GetDestLoc(destLoc);

    const HandlerCreator* creator = nullptr;
    // The type narrows what a command may use: reading a folder answers E_FAIL, while writing to a
    // disc or memory source answers E_NOTIMPL.
    switch (cmd.Command()) {
        case ENG_CMD_READ:
            if (type == ENG_MEDIA_FILE)
                creator = &creators_->file;
            else if (type == ENG_MEDIA_DISC)
                creator = &creators_->disc;
            else if (type == ENG_MEDIA_MEMORY)
                creator = &creators_->memory;
            else
                return E_FAIL;
            break;
        case ENG_CMD_WRITE:
            if (type == ENG_MEDIA_FILE)
                creator = &creators_->file;
            else if (type == ENG_MEDIA_FOLDER)
                creator = &creators_->folder;
            else
                return E_NOTIMPL;
            break;
        case ENG_CMD_EXECUTE:
            return E_NOTIMPL;
        default:
            return E_FAIL;
    }

    EngRef<IEngMediaAgent> handler;
    // The creator's own failure code is dropped for E_FAIL, whereas a failure of Handle below is
    // passed on unchanged.
    if (FAILED(CreateHandler(*creator, *creators_, handler.Put()))) return E_FAIL;
    const HRESULT hr = handler->Handle(request, result);
    handler.Reset();

    if (FAILED(hr)) return hr;
    // A handler that succeeds without a result has nothing to hand back.
    if (!*result) return E_FAIL;
    IEngMediaObj* made = *result;
    if (cmd.Command() == ENG_CMD_READ) {
        made->SetSrcLoc(srcLoc);
        made->SetCmd(cmd);
        return S_OK;
    }
    made->SetSrcLoc(srcLoc);
    made->SetDestLoc(destLoc);
    made->SetCmd(cmd);
    // A write passes on the handler's own success code, S_FALSE for example, whereas a read ends
    // in S_OK.
    return hr;
}

HRESULT CreateMediaAgent(IEngMediaAgent** out, const HandlerCreators* creators) {
    return CreateEngObject<MediaAgent>(out, creators);
}
