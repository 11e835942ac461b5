// The video kind handler with the module's video classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/eng_ref.h"
#include "engine/engine_doubles.h"
#include "engine/video_handler.h"
#include "media/video_classes.h"

namespace fs = std::filesystem;

namespace {

fs::path Text(const std::string& name, const std::string& text) {
    const fs::path to = testsupport::TempDir() / name;
    testsupport::WriteFile(to, text);
    return to;
}

// An out pointer that a refusing handler must leave as it is; never used.
IEngMediaObj* Untouched() { return reinterpret_cast<IEngMediaObj*>(static_cast<std::uintptr_t>(0x5A5A5A50)); }

}  // namespace

// Every video class of the module refuses a file that is none of its own, and
// so does the handler, cleanly.
TEST(VideoHandler, AFileNoVideoClassReadsIsRefusedCleanly) {
    EngRef<IEngMediaAgent> handler;
    ASSERT_EQ(CreateEngObject<VideoHandler>(handler.Put(), &VideoResultClasses()), S_OK);
    for (const char* name : {"clip.mpg", "clip.vob", "clip.vc1"}) {
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, Text(name, "data").string());
        IEngMediaObj* out = Untouched();
        EXPECT_EQ(handler->Handle(request.Get(), &out), E_FAIL) << name;
        EXPECT_EQ(out, Untouched());
    }
}
