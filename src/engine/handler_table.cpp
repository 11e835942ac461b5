// The module's handlers. A handler kind whose entry is empty is not built
// into the module: its requests are refused as by a handler that cannot be
// created.
#include "engine/audio_handler.h"
#include "engine/disc_handler.h"
#include "engine/file_handler.h"
#include "engine/folder_handler.h"
#include "engine/handler_creators.h"
#include "engine/image_handler.h"
#include "engine/memory_handler.h"
#include "engine/playlist_handler.h"
#include "engine/video_handler.h"

// Builds the module's table of handler creators on the first call and keeps it for the life of the
// program, and runs single creators from such a table. The file and folder handlers make further
// handlers, so their creators hand on the table they were given; the other six ignore it. Handlers
// store only the table's address, which a static table keeps valid.
const HandlerCreators& DefaultHandlerCreators() {
    static const HandlerCreators table = [] {
        HandlerCreators t;
        // Passes c, the table in use, and not the static one, so a caller's own table also governs
        // the handlers made further down.
        t.file = [](const HandlerCreators& c, IEngMediaAgent** out) {
            return CreateEngObject<FileHandler>(out, &c);
        };
        t.disc = [](const HandlerCreators&, IEngMediaAgent** out) { return CreateEngObject<DiscHandler>(out); };
        t.memory = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<InMemoryHandler>(out);
        };
        t.folder = [](const HandlerCreators& c, IEngMediaAgent** out) {
            return CreateEngObject<FolderHandler>(out, &c);
        };
        t.audio = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<AudioHandler>(out);
        };
        t.video = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<VideoHandler>(out);
        };
        t.image = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<ImageHandler>(out);
        };
        t.playlist = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<PlaylistHandler>(out);
        };
        return t;
    }();
    return table;
}

HRESULT CreateHandler(const HandlerCreator& creator, const HandlerCreators& creators,
                      IEngMediaAgent** handler) {
    if (!handler) return E_POINTER;
    *handler = nullptr;
    if (!creator) return E_FAIL;
    const HRESULT hr = creator(creators, handler);
    // Success needs both a good code and a handler. A handler that comes with a failure is
    // released below, so the caller never has to clean up after an error.
    if (SUCCEEDED(hr) && *handler) return hr;
    if (*handler) (*handler)->Release();
    *handler = nullptr;
    return FAILED(hr) ? hr : E_FAIL;
}
