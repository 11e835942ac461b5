// Truncated and corrupted copies of every committed audio file, read through
// the engine and asked every getter: a failure code or a partial record,
// never a crash, and never S_OK with a record of zeros.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "media/audio/audio_file_objs.h"
#include "media/media_test_util.h"

using namespace mediatest;

namespace {

// Compares raw bytes, so it works for record types without an equality operator. Both objects are
// cleared first so that bytes the assignment leaves unwritten, such as padding, match.
template <class Record>
bool AllZero(const Record& r) {
    Record zero;
    std::memset(&zero, 0, sizeof zero);
    Record copy;
    std::memset(&copy, 0, sizeof copy);
    copy = r;
    return std::memcmp(&copy, &zero, sizeof copy) == 0;
}

// Asks every getter the result answers.
void AskEverything(IEngMediaObj* result, const std::string& what) {
    SCOPED_TRACE(what);
    if (auto file = Query<IEngFileObj>(result)) {
        FileInfoData info;
        file->GetFileInfo(&info);
    }
    EngRef<IEngAdo> ado = Query<IEngAdo>(result);
    // A failed ASSERT leaves this function but not the caller, so the remaining damaged copies are
    // still tried.
    ASSERT_TRUE(ado);
    VTL_AdoType type = VTL_ADO_UNKNOWN;
    ado->GetAdoType(&type, 0, 0);
    VTL_AdoInfo info{};
    const HRESULT infoResult = ado->GetAdoInfo(&info, 0, 0);
    // The rule runs one way: no type means no basic format, but a known type may still refuse
    // GetAdoInfo.
    if (type == VTL_ADO_UNKNOWN) {
        EXPECT_TRUE(FAILED(infoResult));
    }

    // Each format getter: S_OK only with something in the record.
    const auto check = [&](HRESULT hr, const auto& record) {
        // Failure codes are accepted as they are. The records below start zeroed, so a getter that
        // reports success without writing is caught here.
        if (SUCCEEDED(hr)) {
            EXPECT_FALSE(AllZero(record)) << "S_OK with an empty record";
            EXPECT_NE(type, VTL_ADO_UNKNOWN);
        }
    };
    // A class answers a few of these interfaces; a query that gives null skips its block.
    if (auto i = Query<IEngMPEGAdo>(result)) {
        MPEGAdoInfoRecord r{};
        check(i->GetMPEGAdoInfo(&r, 0, 0), r);
    }
    if (auto i = Query<IEngAAC>(result)) {
        VTL_AACInfo r{};
        check(i->GetAACInfo(&r, 0, 0), r);
    }
    if (auto i = Query<IEngM4A>(result)) {
        M4AInfoRecord r{};
        check(i->GetM4AInfo(&r, 0), r);
    }
    if (auto i = Query<IEngAC3>(result)) {
        VTL_AC3Info r{};
        check(i->GetAC3Info(&r, 0, 0), r);
    }
    if (auto i = Query<IEngWAV>(result)) {
        VTL_WAVInfo r{};
        check(i->GetWAVInfo(&r), r);
    }
    if (auto i = Query<IEngEAC3>(result)) {
        VTL_WAVInfo r{};
        check(i->GetEAC3Info(&r, 0, 0), r);
    }
    if (auto i = Query<IEngDTS>(result)) {
        VTL_AC3Info r{};
        check(i->GetDTSInfo(&r, 0, 0), r);
    }
    if (auto i = Query<IEngAPE>(result)) {
        APEInfoRecord r{};
        check(i->GetAPEInfo(&r, 0, 0), r);
    }
    if (auto i = Query<IEngAMR>(result)) {
        AMRInfoRecord r{};
        check(i->GetAMRInfo(&r), r);
    }
    // The tag's result is left unchecked; the call is made to run the tag reading on damaged
    // bytes.
    if (auto i = Query<IEngID3>(result)) {
        ID3TagRecord tag;
        i->GetID3Tag(&tag);
    }
}

// A read that fails is a valid outcome and ends the check for this copy.
void ReadDamaged(const Bytes& bytes, const std::string& name, const std::string& what) {
    const auto path = WriteTemp(bytes, name);
    EngRef<IEngMediaObj> result;
    if (SUCCEEDED(ReadThroughEngine(path.string(), &result)) && result) AskEverything(result.Get(), what);
}

}  // namespace

TEST(AudioObjectsRobustness, TruncatedAndCorruptedCopiesFailOrAnswerPartly) {
    // The fixed seed repeats the same number sequence on each run. Files draw from it in directory
    // order, so adding or removing one changes the damage done to those after it.
    std::mt19937 random(20240607);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::DataDir() / "audio")) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".md" || ext == ".sh") continue;
        ++files;
        // The extension is kept so that the copy is still named like its original.
        const std::string name = "copy" + ext;
        const Bytes whole = testsupport::ReadFile(entry.path());
        const std::size_t n = whole.size();
        const std::string base = entry.path().filename().string();

        for (std::size_t cut :
             {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{10}, std::size_t{64},
              std::size_t{200}, n / 3, n / 2, n > 129 ? n - 129 : 0, n > 0 ? n - 1 : 0}) {
            // Fixed cuts may exceed a small file: one of 150 bytes skips the cut at 200.
            if (cut > n) continue;
            ReadDamaged(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), name,
                        base + " cut at " + std::to_string(cut));
        }
        // Random bytes over the headers, the middle and the tag area.
        for (int round = 0; round < 6; ++round) {
            Bytes damaged = whole;
            const std::size_t span = std::min<std::size_t>(n, 256);
            std::size_t start = 0;
            // The window is centred in larger files: for 1000 bytes it starts at 500 - 128 = 372.
            // When half the file does not exceed the span, it falls back to the start.
            if (round % 3 == 1) start = n / 2 > span ? n / 2 - span / 2 : 0;
            // The span is at most n, so this cannot wrap below zero, even for an empty file.
            if (round % 3 == 2) start = n - span;
            // About one byte in three is replaced, which leaves enough intact for some parsers to
            // get past their first checks.
            for (std::size_t i = 0; i < span; ++i)
                if (random() % 3 == 0) damaged[start + i] = static_cast<std::uint8_t>(random());
            ReadDamaged(damaged, name, base + " corrupted, round " + std::to_string(round));
        }
    }
    // Guards against a nearly empty data folder, where the loop would pass without testing much.
    EXPECT_GT(files, 20);
}
