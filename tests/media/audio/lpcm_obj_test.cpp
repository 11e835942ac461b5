// The LPCM result: known by its name, a fixed format, and a play time in
// milliseconds from the file's size.
#include <gtest/gtest.h>

#include <filesystem>

#include "media/audio/lpcm_obj.h"
#include "media/media_test_util.h"

using namespace mediatest;

namespace {

// Creates the LPCM class directly instead of going through Read, so a test can also give it a name
// that is not LPCM.
EngRef<IEngMediaObj> LpcmObject(const std::filesystem::path& path) {
    EngRef<IEngMediaObj> object;
    EXPECT_EQ(CreateEngObject<LPCMFileObj>(object.Put()), S_OK);
    EXPECT_EQ(object->SetSrcLoc(path.c_str()), S_OK);
    return object;
}

// Creates the file empty and then extends it, so a size of several seconds needs no buffer in
// memory. The added bytes read as zeros.
std::filesystem::path SizedFile(const std::string& name, std::uintmax_t size) {
    const auto path = testsupport::TempDir() / name;
    testsupport::WriteFile(path, Bytes{});
    std::filesystem::resize_file(path, size);
    return path;
}

// Bytes per sample times rate times channels: 2 * 48000 * 2 = 192000 bytes.
constexpr std::uintmax_t kOneSecond = (16 / 8) * 48000 * 2;

}  // namespace

TEST(LPCMObject, TheNameDecidesAndTheFormatIsFixed) {
    // The handler picks the class by the name alone, whatever the content.
    for (const char* name : {"track.lpcm", "TRACK.LPCM", "Track.LpCm"}) {
        SCOPED_TRACE(name);
        // The content is a real MP3, so only the name can lead to an LPCM result.
        const auto path = WriteTemp(testsupport::ReadFile(AudioFile("mp3-cbr128-44k.mp3")), name);
        EngRef<IEngMediaObj> result = Read(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(AdoType(result.Get()), VTL_ADO_LPCM);
        VTL_AdoInfo info{};
        ASSERT_EQ(Query<IEngAdo>(result.Get())->GetAdoInfo(&info, 0, 0), S_OK);
        EXPECT_EQ(info.dwChannels, 2u);
        EXPECT_EQ(info.dwSamplesPerSec, 48000u);
        EXPECT_EQ(info.dwBitsPerSample, 16u);
        VTL_LPCMInfo r{};
        ASSERT_EQ(Query<IEngLPCM>(result.Get())->GetLPCMInfo(&r, 0, 0), S_OK);
        // 192000 bytes per second * 8 bits.
        EXPECT_EQ(r.dwBitRate, 1536000u);
        EXPECT_EQ(r.dwEmphasis, 0u);
        // The MP3 content must not bring the MPEG audio interface with it.
        EXPECT_FALSE(Query<IEngMPEGAdo>(result.Get()));
    }
    // Another name is no LPCM and reports no format.
    EngRef<IEngMediaObj> other = LpcmObject(SizedFile("track.pcm", kOneSecond));
    EXPECT_EQ(AdoType(other.Get()), VTL_ADO_UNKNOWN);
    VTL_LPCMInfo r{};
    EXPECT_EQ(Query<IEngLPCM>(other.Get())->GetLPCMInfo(&r, 0, 0), E_FAIL);
    // A null output gives no early success here: the name is refused all the same.
    EXPECT_EQ(Query<IEngAdo>(other.Get())->GetAdoInfo(nullptr, 0, 0), E_FAIL);
}

TEST(LPCMObject, ThePlayTimeIsInMillisecondsFromTheSize) {
    // The expected times are size * 1000 / 192000, rounded down. One byte short of a second gives
    // 999, and the 192 extra bytes in the last case add exactly 1 ms. That case has 5760192 bytes;
    // a 32-bit product would wrap and give 7631 instead of 30001.
    struct Case {
        std::uintmax_t size;
        LONGLONG ms;
    };
    // Past 2^32 / 1000 bytes the product of size and 1000 needs 64 bits.
    const Case cases[] = {{kOneSecond, 1000}, {kOneSecond - 1, 999}, {0, 0}, {kOneSecond * 30 + 192, 30001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The file name is reused, but each case gets a new object, so no size kept from the case
        // before can leak in.
        EngRef<IEngMediaObj> object = LpcmObject(SizedFile("a.lpcm", c.size));
        VTL_LPCMInfo r{};
        ASSERT_EQ(Query<IEngLPCM>(object.Get())->GetLPCMInfo(&r, 0, 0), S_OK);
        EXPECT_EQ(r.Duration, c.ms);
    }
}

TEST(LPCMObject, TheSizeIsReadOnceAndANewLocationStartsAgain) {
    const auto path = SizedFile("b.lpcm", kOneSecond);
    EngRef<IEngMediaObj> object = LpcmObject(path);
    EngRef<IEngLPCM> lpcm = Query<IEngLPCM>(object.Get());
    // The null output still makes the object read the size. This call must come before the resize
    // below, or the test would not show that the first size is kept.
    ASSERT_EQ(lpcm->GetLPCMInfo(nullptr, 0, 0), S_OK);
    std::filesystem::resize_file(path, kOneSecond * 2);
    VTL_LPCMInfo r{};
    ASSERT_EQ(lpcm->GetLPCMInfo(&r, 0, 0), S_OK);
    // Still the first size, although the file is now two seconds long.
    EXPECT_EQ(r.Duration, 1000);
    EXPECT_EQ(lpcm->SetLPCMInfo(r, 0, 0), E_NOTIMPL);
    // Setting the same path again is enough to drop the kept size.
    ASSERT_EQ(object->SetSrcLoc(path.c_str()), S_OK);
    ASSERT_EQ(lpcm->GetLPCMInfo(&r, 0, 0), S_OK);
    EXPECT_EQ(r.Duration, 2000);

    // A file that cannot be read has no play time to report.
    std::filesystem::remove(path);
    // The location must be set again after the removal, otherwise the size already read would
    // still answer.
    ASSERT_EQ(object->SetSrcLoc(path.c_str()), S_OK);
    EXPECT_EQ(lpcm->GetLPCMInfo(&r, 0, 0), E_FAIL);
    // The type comes from the name, so it holds even without a file.
    EXPECT_EQ(AdoType(object.Get()), VTL_ADO_LPCM);
}
