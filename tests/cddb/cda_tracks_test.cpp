// The TrackNN.cda records the file layer shows for audio CDs.

#include <gtest/gtest.h>

#include "cddb_fixture.h"
#include "platform/disc_description.h"
#include "platform/disc_ioctl.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// Checks the 44-byte track records at three stages: the bytes built from a table of contents, the
// parsing of a raw drive reply into such a table, and the same records read back through
// CreateFileA and ReadFile on emulated drives. TocReply builds the raw replies, good and broken,
// and Le32 joins a record's little-endian fields whatever the host's byte order. The emulated test
// rewrites one description file several times, and each later open has to reflect the new text.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::vector<std::uint8_t> ReadThroughFileLayer(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    // The buffer is larger than a 44-byte record, so a file that is too long shows up as extra
    // bytes and is not cut to the right size.
    std::vector<std::uint8_t> bytes(100);
    DWORD got = 0;
    ReadFile(h, bytes.data(), 100, &got, nullptr);
    CloseHandle(h);
    // A failed read leaves got at 0, so it gives the same empty result as a failed open.
    bytes.resize(got);
    return bytes;
}

// An IOCTL_CDROM_READ_TOC reply: (track, control, minute, second, frame).
std::vector<std::uint8_t> TocReply(const std::vector<std::array<int, 5>>& entries) {
    std::vector<std::uint8_t> r(4);
    for (const auto& e : entries) {
        // The second byte has 1 in its high half and the control bits in the low half: control 4,
        // a data track, gives 0x14. The address is in minute, second, frame form behind a zero
        // byte.
        const std::uint8_t d[8] = {0,
                                   static_cast<std::uint8_t>(0x10 | e[1]),
                                   static_cast<std::uint8_t>(e[0]),
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(e[2]),
                                   static_cast<std::uint8_t>(e[3]),
                                   static_cast<std::uint8_t>(e[4])};
        r.insert(r.end(), d, d + 8);
    }
    // The length is big-endian and does not count its own two bytes: three tracks and a lead-out
    // make 4 + 4 * 8 = 36 bytes, so it says 34.
    const std::size_t length = r.size() - 2;
    r[0] = static_cast<std::uint8_t>(length >> 8);
    r[1] = static_cast<std::uint8_t>(length);
    r[2] = 1;
    // The last entry is the lead-out and not a track, so four entries give a last track of 3.
    r[3] = static_cast<std::uint8_t>(entries.size() - 1);
    return r;
}

}  // namespace

TEST(CdaTracks, RecordLayout) {
    platform::CdToc toc;
    // Starts are counted without the 150-frame lead-in. Track 3 is a data track in a second
    // session, which is what shortens track 2 below.
    toc.tracks = {{1, true, 0, 0, 1}, {2, true, 16000, 0, 1}, {3, false, 40000, 0, 2}};
    toc.leadOut = 50000;
    const auto files = platform::MakeCdaTrackFiles(toc, 0x12345678);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "Track01.cda");
    EXPECT_EQ(files[2].name, "Track03.cda") << "a data track has its record too";
    const std::uint8_t* r = files[1].record.data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r), 4), "RIFF");
    EXPECT_EQ(Le32(r + 4), 36u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 8), 8), "CDDAfmt ");
    EXPECT_EQ(Le32(r + 16), 24u);
    EXPECT_EQ(r[20] | r[21] << 8, 1);
    EXPECT_EQ(r[22] | r[23] << 8, 2);
    EXPECT_EQ(Le32(r + 24), 0x12345678u);
    EXPECT_EQ(Le32(r + 28), 16150u) << "absolute address, lead-in included";
    // Track 2 runs to the data track of the next session less the session gap.
    const std::uint32_t length = 40000 - 11400 - 16000 - 1;
    // 12599 frames: the next start 40000, less the gap 11400, less the own start 16000, less 1.
    EXPECT_EQ(Le32(r + 32), length);
    // The same address again as frame, second, minute: 16150 = 215 * 75 + 25, so the bytes are 25,
    // 35, 3.
    EXPECT_EQ((r[38] * 60 + r[37]) * 75 + r[36], 16150);
    // 12599 = 167 * 75 + 74, stored as 74, 47, 2.
    EXPECT_EQ((r[42] * 60 + r[41]) * 75 + r[40], static_cast<int>(length));
    const std::uint8_t* last = files[2].record.data();
    // The last track starts at 40150 and has length 9999; one more frame reaches 50150, which is
    // leadOut plus 150.
    EXPECT_EQ(Le32(last + 28) + Le32(last + 32) + 1, 50150u) << "start + length + 1 frame is the lead-out";

    platform::CdToc data;
    data.tracks = {{1, false, 0, 0, 1}};
    data.leadOut = 1000;
    EXPECT_TRUE(platform::MakeCdaTrackFiles(data, 1).empty()) << "no audio track, no track files";
    // Fewer than three tracks add the disc's length to the serial number.
    platform::CdToc two;
    two.tracks = {{1, true, 0, 0, 1}, {2, true, 7350, 0, 1}};
    two.leadOut = 20000;
    // Each start is packed as minute, second, frame with the lead-in added: 0 becomes 0:02.00 or
    // 512, and 7350 becomes 1:40.00 or 75776. With the length 20000 the serial is 96288.
    EXPECT_EQ(platform::AudioCdSerial(two), ((0u << 16 | 2 << 8 | 0) + (1u << 16 | 40 << 8 | 0) + 20000));
}

TEST(CdaTracks, ParsesTheDriveTocAndRefusesBrokenOnes) {
    const auto good = TocReply({{1, 0, 0, 2, 0}, {2, 0, 3, 30, 45}, {3, 4, 50, 0, 0}, {0xAA, 4, 60, 1, 2}});
    platform::CdToc toc;
    ASSERT_TRUE(platform::ParseCdromToc(good.data(), static_cast<std::uint32_t>(good.size()), &toc));
    ASSERT_EQ(toc.tracks.size(), 3u);
    // 3:30.45 is 210 * 75 + 45 = 15795 absolute, so the parsed start is 15645.
    EXPECT_EQ(toc.tracks[1].start, (3u * 60 + 30) * 75 + 45 - 150);
    EXPECT_TRUE(toc.tracks[1].audio);
    EXPECT_FALSE(toc.tracks[2].audio);
    EXPECT_EQ(toc.leadOut, (60u * 60 + 1) * 75 + 2 - 150);
    // Tries every cut from 0 to 35 bytes. Even the longest lacks the last byte of the lead-out's
    // address, so none may pass.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(platform::ParseCdromToc(good.data(), static_cast<std::uint32_t>(n), &toc)) << n;
    const std::vector<std::vector<std::uint8_t>> bad = {
        TocReply({{1, 0, 0, 2, 0}, {0xAA, 0, 1, 60, 0}}),                  // second 60
        TocReply({{1, 0, 0, 2, 75}, {0xAA, 0, 1, 0, 0}}),                  // frame 75
        TocReply({{2, 0, 0, 2, 0}, {1, 0, 1, 0, 0}, {0xAA, 0, 2, 0, 0}}),  // numbers going down
        TocReply({{0, 0, 0, 2, 0}, {0xAA, 0, 2, 0, 0}}),                   // track 0
        TocReply({{1, 0, 5, 0, 0}, {0xAA, 0, 2, 0, 0}}),                   // lead-out before the track
        TocReply({{1, 0, 0, 1, 0}, {0xAA, 0, 2, 0, 0}}),                   // inside the lead-in
        TocReply({{0xAA, 0, 2, 0, 0}}),                                    // no track
    };
    for (const auto& b : bad)
        EXPECT_FALSE(platform::ParseCdromToc(b.data(), static_cast<std::uint32_t>(b.size()), &toc));
    // A length field larger than the reply is cut at the reply.
    auto longer = good;
    // The stated length becomes 0x7F22, or 32546, while the reply still has 36 bytes.
    longer[0] = 0x7F;
    EXPECT_TRUE(platform::ParseCdromToc(longer.data(), static_cast<std::uint32_t>(longer.size()), &toc));
}

TEST(CdaTracks, EmulatedAudioCdShowsItsTrackFiles) {
    CddbTestEnv env;
    const fs::path desc = testsupport::DataDir() / "cddb" / "bloc.desc";
    env.MapDrive('D', "emulated:" + desc.string());
    platform::DiscDescription d;
    std::string error;
    ASSERT_TRUE(platform::LoadDiscDescription(desc.string(), &d, &error)) << error;
    const platform::CdToc toc = platform::CdTocFromDescription(d);
    const auto files = platform::MakeCdaTrackFiles(toc, platform::AudioCdSerial(toc));
    ASSERT_EQ(files.size(), 13u);
    for (const auto& f : files) {
        // The drive was mapped as 'D' and is opened as 'd', so letters must match without regard
        // to case.
        const std::string path = "d:\\" + f.name;
        EXPECT_EQ(ReadThroughFileLayer(path.c_str()),
                  std::vector<std::uint8_t>(f.record.begin(), f.record.end()))
            << f.name;
    }
    EXPECT_TRUE(ReadThroughFileLayer("D:\\Track14.cda").empty());
    EXPECT_EQ(Le32(files[0].record.data() + 24), 0x14f1e20u);

    // A serial the description gives wins; a new description is a new disc.
    const fs::path own = env.Root() / "own.desc";
    testsupport::WriteFile(own,
                           "medium cd-rom\nserial 0x1234\ntrack 1 audio start 0 size 9000\n"
                           "track 2 data start 9000 size 1000\n");
    env.MapDrive('E', "emulated:" + own.string());
    // Track 2 is a data track and the name is in capitals; it must still be found, because track 1
    // is audio.
    auto rec = ReadThroughFileLayer("E:\\TRACK02.CDA");
    ASSERT_EQ(rec.size(), 44u);
    EXPECT_EQ(Le32(rec.data() + 24), 0x1234u);
    // 9000 + 150 for the start; the length below is the lead-out 10000 less 9000 less 1.
    EXPECT_EQ(Le32(rec.data() + 28), 9150u);
    EXPECT_EQ(Le32(rec.data() + 32), 999u);

    // A data CD, or a description that shows its own folder, has no track files.
    const fs::path folder = testsupport::TempDir();
    testsupport::WriteFile(folder / "README.TXT", std::string("x"));
    // The drive is not mapped again here, so the change has to be noticed from the description
    // file itself.
    testsupport::WriteFile(
        own, "medium cd-rom\nfolder " + folder.string() + "\ntrack 1 audio start 0 size 9000\n");
    EXPECT_TRUE(ReadThroughFileLayer("E:\\Track01.cda").empty());
    EXPECT_EQ(ReadThroughFileLayer("E:\\README.TXT").size(), 1u);
    testsupport::WriteFile(own, "medium cd-rom\ntrack 1 data start 0 size 9000\n");
    EXPECT_TRUE(ReadThroughFileLayer("E:\\Track01.cda").empty());

    // A Linux device that is not there shows no files.
    env.MapDrive('G', "device:/dev/vtlqro-no-such-drive");
    // Cleared first, so that the code checked below can only come from this open.
    SetLastError(0);
    EXPECT_EQ(CreateFileA("G:\\Track01.cda", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
