// The MPEG-4 video session over both sources: stream information from the
// layer headers, the seconds counted from GOV time codes and VOP times,
// the VOP walks, and the target I-VOP as YUY2, compared with the decoder's
// own decode of the same stream. The frame-rate, duration and target
// figures follow the system's rules (each case says which); pictures are
// the decoder's, whose agreement with ffmpeg is proven in
// decode_quality_test.cpp.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "mp4/mp4_test_support.h"
#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoded_pictures.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/fixtures.h"
#include "mpeg4/m4v_file_source.h"
#include "mpeg4/mp4_files.h"
#include "mpeg4/mp4_track_source.h"
#include "mpeg4/mpeg4_harness.h"
#include "mpeg4/mpeg4_video_session.h"
#include "mpeg4/stream_builder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace mpeg4test;

fs::path Temp(const std::string& name, const Bytes& bytes) {
    const fs::path p = testsupport::TempDir() / name;
    testsupport::WriteFile(p, bytes);
    return p;
}

fs::path VideoFixture(const std::string& name) { return testsupport::DataDir() / "video" / "mp4" / name; }

// A source of either kind and a session on it, over one file.
template <class Source>
struct SessionOn {
    // Must stay declared before session, which holds on to it: the session is then destroyed
    // first.
    Source source;
    MPEG4VideoSession session;
    int open = -1;
    // open keeps its -1 when the source cannot open the file; otherwise it is what the session
    // returned, with 0 for success. The constructor does not fail, so each test checks open before
    // it goes on.
    explicit SessionOn(const fs::path& path) {
        if (source.Open(path.string().c_str()) == S_OK) open = session.Open(&source);
    }
};
struct RawSession : SessionOn<M4VFileSource> {
    using SessionOn::SessionOn;
    // The source opens files by path, so a generated stream is first written to a temporary one.
    // The inherited constructor takes the path of an existing file.
    explicit RawSession(const Bytes& stream) : SessionOn(Temp("stream.m4v", stream)) {}
};
using TrackSession = SessionOn<MP4TrackSource>;

// ---------------------------------------------------------------------------
// Generated streams: GOV headers and VOPs of a 32 x 32 layer.

void WriteGov(BitWriter& w, int hours, int minutes, int seconds) {
    // The fields go out in the standard's order: hours, minutes, a marker bit that must be 1,
    // seconds, closed_gov and broken_link. The stuffing then brings the next start code to a byte
    // boundary.
    StartCode(w, 0xB3);
    w.put(static_cast<std::uint32_t>(hours), 5);
    w.put(static_cast<std::uint32_t>(minutes), 6);
    w.put(1, 1);
    w.put(static_cast<std::uint32_t>(seconds), 6);
    w.put(0, 1);
    w.put(0, 1);
    Stuffing(w);
}

// An I-VOP of flat macroblocks (luma DC differential dc on the first) or a
// P-VOP of skipped ones.
void WriteVop(BitWriter& w, const VolOptions& vol, int type, int modulo, int increment, int dc = 0) {
    VopOptions v;
    v.type = type;
    v.modulo = modulo;
    v.increment = increment;
    WriteVopHeader(w, vol, v);
    // Rounds up to whole macroblocks: 32 x 32 gives 2 x 2 = 4, and 40 x 24 would give 3 x 2 = 6.
    // The VOP needs exactly this number.
    const int mbs = ((vol.width + 15) / 16) * ((vol.height + 15) / 16);
    for (int m = 0; m < mbs; ++m) {
        if (type == 0) {
            // DC values are predicted from neighbouring blocks, so a difference on the first
            // macroblock carries over to the others, whose own differences are 0. That keeps the
            // whole picture flat.
            const int d[6] = {m == 0 ? dc : 0, 0, 0, 0, 0, 0};
            WriteIntraMb(w, d);
        } else {
            WriteSkippedMb(w);
        }
    }
    Stuffing(w);
}

// Seconds of VOPs at resolution 25: times 0, 0.4 and 0.84 in each, so each
// second is counted once (seen below 0.2, then above 0.8).
void WriteSeconds(BitWriter& w, const VolOptions& vol, int seconds) {
    for (int s = 0; s < seconds; ++s) {
        // Increments 0, 10 and 21 at resolution 25 are 0, 0.4 and 0.84 seconds. modulo stays 0
        // even from one second to the next, so the coded times start over at 0 and the count rests
        // on the low and high marks being passed in turn.
        WriteVop(w, vol, 0, 0, 0);
        WriteVop(w, vol, 1, 0, 10);
        WriteVop(w, vol, 1, 0, 21);
    }
}

Bytes SessionPicture(MPEG4VideoSession& session, HRESULT* hr) {
    // Sized by the session itself, so the call gets exactly the room it asks for. The buffer comes
    // back on failure too, so callers look at hr before the bytes.
    Bytes out(session.PictureBytes());
    *hr = session.DecodeVOPToYUY2(out.data(), out.size());
    return out;
}

// ---------------------------------------------------------------------------

TEST(VideoSession, FrameRateSizeProfileAndAspectFromTheLayer) {
    const struct {
        int resolution;
        bool fixed;
        int increment;
        double preset;  // the record's dFPS before the call
        double fps;
        const char* rule;
    } rates[] = {
        {25, true, 1, 0, 25.0, "fixed: resolution / increment"},
        {30000, true, 1001, 0, 29.0, "fixed: the integer quotient of 30000 / 1001"},
        {30000, false, 1, 0, 29.97, "variable at 30000"},
        {60000, false, 1, 0, 59.94, "variable at 60000"},
        {1000, false, 1, 0, 15.0, "variable at any other resolution"},
        {25, false, 1, 0, 15.0, "variable at 25"},
        {25, true, 1, 23.976, 23.976, "a rate already in the record is kept"},
    };
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rule);
        VolOptions vol;
        vol.resolution = r.resolution;
        vol.fixed_rate = r.fixed;
        vol.fixed_increment = r.increment;
        // 40 x 24 is not a whole number of macroblocks, so the coded size of 48 x 32 expected
        // below can be told from the layer's own.
        vol.width = 40;
        vol.height = 24;
        vol.profile = 3;
        RawSession s(FlatIntraStream(vol, 2));
        ASSERT_EQ(s.open, 0);
        VTL_MPEGVdoInfo info{};
        // A rate other than 0 survives the call: the last row keeps 23.976 although its layer
        // alone would give 25 / 1 = 25.
        info.dFPS = r.preset;
        // An arbitrary mark, which must still be there after the call.
        info.nLevel = 77;
        ASSERT_EQ(s.session.GetVideoInfo(&info), S_OK);
        EXPECT_EQ(info.dFPS, r.fps);
        EXPECT_EQ(info.Width, 48u) << "the coded size, in whole macroblocks";
        EXPECT_EQ(info.Height, 32u);
        EXPECT_EQ(info.nProfile, 3u) << "profile_and_level_indication";
        EXPECT_EQ(info.nAspectRatio, 1u);
        EXPECT_EQ(info.nLevel, 77u) << "not written for MPEG-4 visual";
        EXPECT_EQ(s.session.IsFixedVOPRate(), r.fixed);
        EXPECT_FALSE(s.session.IsShortHeader());
    }
    for (int aspect : {2, 3, 4, 5, 15}) {
        VolOptions vol;
        // 15 is the code with which par_width and par_height are written to the stream. The record
        // gets the code itself in every case, not the 12:11 ratio.
        vol.aspect_ratio_info = aspect;
        vol.par_width = 12;
        vol.par_height = 11;
        vol.sequence_headers = false;
        RawSession s(FlatIntraStream(vol, 1));
        ASSERT_EQ(s.open, 0);
        VTL_MPEGVdoInfo info{};
        ASSERT_EQ(s.session.GetVideoInfo(&info), S_OK);
        EXPECT_EQ(info.nAspectRatio, static_cast<DWORD>(aspect));
        EXPECT_EQ(info.nProfile, 0u) << "no sequence header, no indication";
    }
}

TEST(VideoSession, AShortHeaderStreamHasLevel10AspectCode1AndNoVopWalks) {
    BitWriter w;
    for (int tr = 0; tr < 3; ++tr) {
        // The default source format is sub-QCIF, which gives the 128 x 96 expected below.
        ShortPicture p;
        p.temporal_reference = tr;
        WriteShortPicture(w, p);
    }
    RawSession s(w.build());
    ASSERT_EQ(s.open, 0);
    EXPECT_TRUE(s.session.IsShortHeader());
    EXPECT_FALSE(s.session.IsFixedVOPRate());
    VTL_MPEGVdoInfo info{};
    ASSERT_EQ(s.session.GetVideoInfo(&info), S_OK);
    EXPECT_EQ(info.Width, 128u);
    EXPECT_EQ(info.Height, 96u);
    EXPECT_EQ(info.nLevel, 10u);
    EXPECT_EQ(info.nAspectRatio, 1u);
    EXPECT_EQ(info.nProfile, 0u);
    EXPECT_EQ(info.dFPS, 29.97) << "the short header's time resolution is 30000";
    // The walks look for VOPs, so they find nothing to count here although three pictures are
    // present: the scan fails and the skip returns 0. The duration call still succeeds, with 0
    // seconds.
    EXPECT_EQ(s.session.ScanVOPSeconds(), E_FAIL);
    EXPECT_EQ(s.session.SkipVOPs(10), 0);
    std::int64_t seconds = -1;
    EXPECT_EQ(s.session.GetDurationSeconds(&seconds), S_OK);
    EXPECT_EQ(seconds, 0);
}

TEST(VideoSession, SecondsFromTheLastTimeCodeAndTheVopTimesAfterIt) {
    VolOptions vol;
    const struct {
        const char* name;
        // The total is the last time code plus the seconds counted since: 70 + 3 = 73, and 7 + 1 =
        // 8 once the second code has restarted the count. 01:00:00 has the same minutes and
        // seconds as the starting state, so it does not restart it: 3600 plus the second before it
        // and the one after it gives 3602.
        std::vector<std::pair<std::array<int, 3>, int>> govs;  // time code, seconds of VOPs after it
        std::int64_t seconds;
    } rows[] = {
        {"00:01:10 then three boundaries", {{{0, 1, 10}, 3}}, 73},
        {"a time code of 00:00:00 gives 0 whatever the count", {{{0, 0, 0}, 4}}, 0},
        {"a new time code restarts the count", {{{0, 0, 5}, 2}, {{0, 0, 7}, 1}}, 8},
        {"only minutes and seconds are compared: 01:00:00 after none goes on counting",
         {{{1, 0, 0}, 1}},
         3602},
        {"no GOV at all", {}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        BitWriter w;
        WriteVol(w, vol);
        // One second of VOPs ahead of any GOV. A code that restarts the count drops it, which is
        // why the first row gives 73 and not 74; the 01:00:00 row keeps it.
        WriteSeconds(w, vol, 1);
        for (const auto& [code, seconds] : r.govs) {
            WriteGov(w, code[0], code[1], code[2]);
            WriteSeconds(w, vol, seconds);
        }
        RawSession s(w.build());
        ASSERT_EQ(s.open, 0);
        std::int64_t before = -1;
        ASSERT_EQ(s.session.GetDurationSeconds(&before), S_OK);
        // Opening the session reads the layer but no GOV, so the duration is 0 until
        // ScanVOPSeconds() has walked the stream.
        EXPECT_EQ(before, 0) << "no time code read yet";
        ASSERT_EQ(s.session.ScanVOPSeconds(), S_OK);
        std::int64_t seconds = -1;
        ASSERT_EQ(s.session.GetDurationSeconds(&seconds), S_OK);
        EXPECT_EQ(seconds, r.seconds);
    }
}

TEST(VideoSession, SkipVopsCountsAtMostWhatItIsAskedFor) {
    VolOptions vol;
    RawSession s(FlatIntraStream(vol, 12));
    ASSERT_EQ(s.open, 0);
    EXPECT_EQ(s.session.SkipVOPs(0), 0);
    // Each call goes on where the last one stopped: 5 and then 7 make up the 12 VOPs. That also
    // shows that Open() used up none of them and that asking for 0 moves nothing.
    EXPECT_EQ(s.session.SkipVOPs(5), 5);
    EXPECT_EQ(s.session.SkipVOPs(100), 7) << "the rest of the stream";
    EXPECT_EQ(s.session.SkipVOPs(1), 0);
}

// User data of n bytes: skipped by every walk.
Bytes Filler(std::size_t n) {
    // A user data start code and then bytes of 0xA7. With no zero among them the filling cannot
    // form a start code of its own. n counts the four code bytes too, so it must be at least 4.
    Bytes b = {0x00, 0x00, 0x01, 0xB2};
    b.resize(n, 0xA7);
    return b;
}

// I-VOPs (flat pictures of luma differential dc) and P-VOPs, each I-VOP
// followed by `gap` bytes of user data: the walk passes 400 bytes after an
// I-VOP that is not its target.
Bytes IntraAndPredicted(const std::vector<int>& dcs, std::size_t gap) {
    VolOptions vol;
    BitWriter w;
    WriteVol(w, vol);
    Bytes out = w.build();
    int t = 0;
    for (int dc : dcs) {
        BitWriter v;
        // Increments go up by one per VOP and wrap at 25, the resolution, so that they stay in
        // range. Three entries in dcs use 0 to 5.
        WriteVop(v, vol, 0, 0, t++ % 25, dc);
        WriteVop(v, vol, 1, 0, t++ % 25);
        out = mp4test::Cat({out, v.build(), gap ? Filler(gap) : Bytes{}});
    }
    return out;
}

TEST(VideoSession, TheTargetIsTheSecondIntraVop) {
    const Bytes stream = IntraAndPredicted({4, -6, 9}, 500);
    RawSession s(stream);
    ASSERT_EQ(s.open, 0);
    // The order is I P I P I P, so the second I-VOP is picture 2 counted from 0.
    EXPECT_EQ(s.session.Target(), 2);
    HRESULT hr = E_UNEXPECTED;
    const Bytes picture = SessionPicture(s.session, &hr);
    ASSERT_EQ(hr, S_OK);
    // YUY2 takes two bytes per pixel: 32 x 2 x 32 = 2048.
    EXPECT_EQ(picture.size(), 32u * 2 * 32);
    EXPECT_TRUE(picture == DecoderPicture(stream, 2));
    // The first two I-VOPs have differentials 4 and -6, so their pictures differ and this proves
    // that the first one was not returned.
    EXPECT_FALSE(picture == DecoderPicture(stream, 0));

    // Without the gap the next I-VOP lies within the 400 bytes passed.
    const Bytes close = IntraAndPredicted({4, -6, 9}, 0);
    // These flat VOPs are so small that the 400 bytes passed after the first I-VOP take in the
    // later ones as well. The walk reaches the end without a target.
    RawSession c(close);
    ASSERT_EQ(c.open, 0);
    SessionPicture(c.session, &hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(VideoSession, OneIntraVopGivesNoPicture) {
    VolOptions vol;
    BitWriter w;
    WriteVol(w, vol);
    WriteVop(w, vol, 0, 0, 0);
    // Increments 1 to 19 stay below the resolution of 25, so the times rise without any modulo
    // step.
    for (int i = 1; i < 20; ++i) WriteVop(w, vol, 1, 0, i);
    RawSession s(w.build());
    ASSERT_EQ(s.open, 0);
    HRESULT hr = S_OK;
    SessionPicture(s.session, &hr);
    EXPECT_EQ(hr, E_FAIL) << "the end of the stream before a second I-VOP";

    TrackSession t(VideoFixture("one-ivop.mp4"));
    ASSERT_EQ(t.open, 0);
    SessionPicture(t.session, &hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(VideoSession, APictureNeverPassesItsBuffer) {
    RawSession s(IntraAndPredicted({1, 2}, 500));
    ASSERT_EQ(s.open, 0);
    const std::size_t need = s.session.PictureBytes();
    ASSERT_EQ(need, 32u * 2 * 32);
    // Filled with a known value, so that a single byte written by the refused call would show.
    Bytes buffer(need, 0xEE);
    EXPECT_EQ(s.session.DecodeVOPToYUY2(buffer.data(), need - 1), E_FAIL);
    EXPECT_EQ(buffer, Bytes(need, 0xEE)) << "nothing written";
    EXPECT_EQ(s.session.DecodeVOPToYUY2(nullptr, need), E_FAIL);
    // The two refused calls have not moved the stream on: the same session still finds its second
    // I-VOP.
    EXPECT_EQ(s.session.DecodeVOPToYUY2(buffer.data(), need), S_OK);

    // A session that was never opened answers every call without a source: the calls that return a
    // status fail, and the counts are 0.
    MPEG4VideoSession closed;
    EXPECT_EQ(closed.DecodeVOPToYUY2(buffer.data(), need), E_FAIL);
    VTL_MPEGVdoInfo info{};
    EXPECT_EQ(closed.GetVideoInfo(&info), E_FAIL);
    std::int64_t seconds = 0;
    EXPECT_EQ(closed.GetDurationSeconds(&seconds), E_FAIL);
    EXPECT_EQ(closed.ScanVOPSeconds(), E_FAIL);
    EXPECT_EQ(closed.SkipVOPs(4), 0);
    EXPECT_EQ(closed.PictureBytes(), 0u);
}

struct PictureRow {
    const char* file;
    bool track;  // through the MP4 track source
    int codedWidth, codedHeight;
};

class TargetPictures : public ::testing::TestWithParam<PictureRow> {};

TEST_P(TargetPictures, EqualTheDecodersPicture25AtTheCodedSize) {
    const PictureRow& r = GetParam();
    const fs::path path = VideoFixture(r.file);
    Bytes stream;
    if (r.track) {
        // A source of its own, used to pull the elementary stream out of the track. The session
        // below opens the file afresh and so starts at its beginning.
        auto t = std::make_unique<MP4TrackSource>();
        ASSERT_EQ(t->Open(path.string().c_str()), S_OK);
        stream = SourceStream(*t);
    } else {
        stream = testsupport::ReadFile(path);
    }
    int type = -1;
    const Bytes expected = DecoderPicture(stream, 25, &type);
    ASSERT_EQ(type, 0) << "picture 25 is the second I picture at -g 25";
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(r.codedWidth) * 2 * r.codedHeight);

    HRESULT hr = E_UNEXPECTED;
    Bytes picture;
    if (r.track) {
        TrackSession s(path);
        ASSERT_EQ(s.open, 0);
        picture = SessionPicture(s.session, &hr);
    } else {
        RawSession s(path);
        ASSERT_EQ(s.open, 0);
        picture = SessionPicture(s.session, &hr);
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_TRUE(picture == expected);
}

const PictureRow kPictures[] = {
    {"mpeg4.m4v", false, 160, 128},        {"xvid.m4v", false, 160, 128},
    {"h263.m4v", false, 176, 144},         {"mpeg4-aac.mp4", true, 160, 128},
    {"mpeg4-180x150.mp4", true, 192, 160}, {"h263-aac.3gp", true, 176, 144},
};

// googletest accepts only letters, digits and underscores in a case name, while these file names
// have dots and dashes, so they go through CaseName().
INSTANTIATE_TEST_SUITE_P(Files, TargetPictures, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return testsupport::CaseName(info.param.file); });

// ---------------------------------------------------------------------------
// VOPs larger than what the FIFO holds when the walk meets them

struct Split {
    Bytes headers, vop;
};

// i720.m4v: the stream headers and one 720 x 576 I-VOP of about 19 KB.
Split SplitI720() {
    // Cuts at the first VOP start code, 00 00 01 B6. Everything before it is headers, and
    // everything from it to the end of the file is the VOP. Both parts are empty when no code is
    // found, which the size check in the first test below catches.
    const Bytes s = Fixture("i720.m4v");
    for (std::size_t i = 0; i + 4 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB6)
            return {Bytes(s.begin(), s.begin() + static_cast<long>(i)),
                    Bytes(s.begin() + static_cast<long>(i), s.end())};
    return {};
}

TEST(LargeVops, TheTargetVopDecodesWholeAcrossTheFifosEnd) {
    // The second I-VOP starts with about 10 KB left in the FIFO (more than
    // the 4096 that make a walk refill) and is twice as long.
    const Split i720 = SplitI720();
    ASSERT_GT(i720.vop.size(), 15000u);
    // Both VOPs in the streams below are copies of this one, so decoding it alone gives the
    // picture expected of the second.
    const Bytes expected = DecoderPicture(mp4test::Cat({i720.headers, i720.vop}), 0);
    ASSERT_EQ(expected.size(), 720u * 2 * 576);
    // Chosen so that headers, first VOP and filling come to 70000 bytes, which is where the second
    // VOP begins.
    const std::size_t fill = 70000 - i720.headers.size() - i720.vop.size();
    const Bytes raw = mp4test::Cat({i720.headers, i720.vop, Filler(fill), i720.vop});
    // The two checks pin the layout to the FIFO's size. At the second VOP more than 4096 bytes are
    // still held, so the walk does not refill beforehand, yet the VOP runs past what one fill can
    // hold. A change to kFifoBytes that undoes this fails here.
    ASSERT_LT(raw.size() - i720.vop.size() + 4096, std::size_t{MPEG4Source::kFifoBytes});
    ASSERT_GT(raw.size(), std::size_t{MPEG4Source::kFifoBytes});
    {
        RawSession s(raw);
        ASSERT_EQ(s.open, 0);
        HRESULT hr = E_UNEXPECTED;
        const Bytes picture = SessionPicture(s.session, &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_TRUE(picture == expected) << "raw stream";
    }
    {
        Mp4Spec spec;
        spec.width = 720;
        spec.height = 576;
        // In the MP4 file the headers travel as the track's decoder information, not in a sample,
        // so the samples start with the VOP itself. The filling is a sample of its own.
        spec.videoInfo = i720.headers;
        spec.videoSamples = {i720.vop, Filler(fill), i720.vop};
        TrackSession s(Temp("large.mp4", BuildMp4(spec)));
        ASSERT_EQ(s.open, 0);
        HRESULT hr = E_UNEXPECTED;
        const Bytes picture = SessionPicture(s.session, &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_TRUE(picture == expected) << "MP4 track";
    }
}

TEST(LargeVops, WalksCountEveryVop) {
    // Eight 19 KB VOPs after 10 KB of user data, twice the FIFO: the
    // fourth VOP begins with about 11 KB left and ends past the first fill.
    const Split i720 = SplitI720();
    Bytes raw = mp4test::Cat({i720.headers, Filler(10000)});
    Mp4Spec spec;
    spec.width = 720;
    spec.height = 576;
    spec.videoInfo = i720.headers;
    // The same order as in the raw stream: user data first, then the eight VOPs as one sample
    // each.
    spec.videoSamples.push_back(Filler(10000));
    for (int i = 0; i < 8; ++i) {
        raw.insert(raw.end(), i720.vop.begin(), i720.vop.end());
        spec.videoSamples.push_back(i720.vop);
    }
    RawSession raws(raw);
    ASSERT_EQ(raws.open, 0);
    // The limit is far above 8, so the end of the stream stops the walk and not the limit. A VOP
    // lost where the FIFO is refilled would lower the count.
    EXPECT_EQ(raws.session.SkipVOPs(1000), 8);
    TrackSession tracks(Temp("eight.mp4", BuildMp4(spec)));
    ASSERT_EQ(tracks.open, 0);
    EXPECT_EQ(tracks.session.SkipVOPs(1000), 8);
    std::int64_t position = 0;
    ASSERT_EQ(raws.source.GetPosition(&position), S_OK);
    EXPECT_EQ(position, static_cast<std::int64_t>(raw.size())) << "read to the end";
}

TEST(VideoSession, TheHeaderSearchStaysWithinTheFirstFill) {
    // A layer that begins after the first fill is not looked for: a file
    // that is no MPEG-4 stream costs one fill, not a read of the whole.
    VolOptions vol;
    const Bytes stream = mp4test::Cat({Filler(100000), FlatIntraStream(vol, 3)});
    RawSession s(stream);
    EXPECT_LT(s.open, 0);
    // The source was not asked for a second fill, so the search gave up on what the first one
    // held.
    EXPECT_EQ(s.source.RefillsOnEmpty(), 0u);
    // The same filling, but short enough for the layer to lie within the first fill. The refusal
    // above therefore comes from the distance and not from the user data.
    RawSession near(mp4test::Cat({Filler(60000), FlatIntraStream(vol, 3)}));
    EXPECT_EQ(near.open, 0);
}

TEST(VideoSession, ReopeningStartsAfreshAndCloseLetsTheSourceGo) {
    VolOptions vol;
    const fs::path path = Temp("reopen.m4v", FlatIntraStream(vol, 6));
    M4VFileSource source;
    ASSERT_EQ(source.Open(path.string().c_str()), S_OK);
    MPEG4VideoSession session;
    ASSERT_EQ(session.Open(&source), 0);
    EXPECT_EQ(session.SkipVOPs(100), 6);
    // The first walk has used up the source, so it is set back to the start before the session
    // opens it again.
    ASSERT_EQ(source.Seek(0), S_OK);
    ASSERT_EQ(session.Open(&source), 0);
    // Six once more: nothing of the first walk's position or end-of-stream state is left in the
    // session.
    EXPECT_EQ(session.SkipVOPs(100), 6);
    session.Close();
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(session.Open(nullptr), -1);
}

}  // namespace
