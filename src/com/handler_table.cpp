// The module's handlers, each kind handler with the module's result
// classes. A handler kind whose entry is empty is not built into the
// module: its requests are refused as by a handler that cannot be created.
#include "com/handler_table.h"

#include "engine/audio_handler.h"
#include "engine/disc_handler.h"
#include "engine/file_handler.h"
#include "engine/folder_handler.h"
#include "engine/image_handler.h"
#include "engine/memory_handler.h"
#include "engine/playlist_handler.h"
#include "engine/video_handler.h"
#include "media/audio_classes.h"
#include "media/image_classes.h"
#include "media/video_classes.h"

const HandlerCreators& ModuleHandlerCreators() {
    static const HandlerCreators table = [] {
        HandlerCreators t;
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
            return CreateEngObject<AudioHandler>(out, &AudioResultClasses());
        };
        t.video = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<VideoHandler>(out, &VideoResultClasses());
        };
        t.image = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<ImageHandler>(out, &ImageResultClasses());
        };
        t.playlist = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<PlaylistHandler>(out);
        };
        return t;
    }();
    return table;
}
