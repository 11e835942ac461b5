// The audio kind handler with the module's audio classes: the class of the
// registry's type is made without parsing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/audio_handler.h"
#include "engine/eng_ref.h"
#include "engine/engine_doubles.h"
#include "media/audio_classes.h"

namespace fs = std::filesystem;

namespace {

fs::path Audio(const std::string& name) { return testsupport::DataDir() / "audio" / name; }

fs::path Copy(const fs::path& from, const std::string& name) {
    const fs::path to = testsupport::TempDir() / name;
    fs::copy_file(from, to);
    return to;
}

fs::path Text(const std::string& name, const std::string& text) {
    const fs::path to = testsupport::TempDir() / name;
    testsupport::WriteFile(to, text);
    return to;
}

// An out pointer that a refusing handler must leave as it is; never used.
IEngMediaObj* Untouched() { return reinterpret_cast<IEngMediaObj*>(static_cast<std::uintptr_t>(0x5A5A5A50)); }

}  // namespace

TEST(AudioHandler, CreatesTheClassWithoutParsingOrRefusesWithoutTouchingTheOutput) {
    const fs::path song = Copy(Audio("mp3-cbr128-44k.mp3"), "song.wav");
    EngRef<IEngMediaAgent> handler;
    ASSERT_EQ(CreateEngObject<AudioHandler>(handler.Put(), &AudioResultClasses()), S_OK);
    EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, song.string());
    EngRef<IEngMediaObj> result;
    ASSERT_EQ(handler->Handle(request.Get(), result.Put()), S_OK);
    ASSERT_TRUE(result);
    EXPECT_EQ(RefCount(result.Get()), 1u);
    EngineString loc;
    result->GetSrcLoc(loc);
    EXPECT_STREQ(loc.c_str(), song.c_str());
    EngRef<IEngMPEGAdo> mpeg;
    EXPECT_EQ(EngQuery(result.Get(), mpeg.Put()), S_OK);

    // Nothing was parsed yet: with the file gone, the first getter finds nothing.
    fs::remove(song);
    EngRef<IEngAdo> ado;
    ASSERT_EQ(EngQuery(result.Get(), ado.Put()), S_OK);
    VTL_AdoType type = VTL_ADO_AC3;
    EXPECT_EQ(ado->GetAdoType(&type, 0, 0), S_OK);
    EXPECT_EQ(type, VTL_ADO_UNKNOWN);

    EngRef<IEngMediaObj> refused =
        MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, Text("x.mp3", "not audio").string());
    IEngMediaObj* out = Untouched();
    EXPECT_EQ(handler->Handle(refused.Get(), &out), E_FAIL);
    EXPECT_EQ(out, Untouched());
}
