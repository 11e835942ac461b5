// The data path over copies of the ASF files damaged inside their data
// packets and cut inside them, in both read modes with video decoded and
// not, with and without a seek: statuses of the reader only, every loop
// ending, no hand-out larger than its room (the request target's replay
// damages only the first 512 bytes).
#include <gtest/gtest.h>

#include <random>

#include "asf_builder.h"
#include "asf_exercise.h"

namespace {

using namespace asftest;

void Exercise(const Bytes& bytes, const std::string& what) {
    const fs::path path = WriteTemp(bytes);
    for (int variant = 0; variant < 8; ++variant) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ExerciseOptions o;
        o.readMode = variant & 1 ? kAsfReadCursor : kAsfReadQueued;
        o.decodeVideo = (variant & 2) != 0;
        o.format = variant & 2 ? kAsfOutputYUY2 : kAsfOutputCompressed;
        o.seekMs = variant & 4 ? 700 : 0;
        o.maxSamples = 300;
        const char* fault = ExerciseReader(f, o);
        std::fclose(f);
        EXPECT_EQ(fault, nullptr) << what << " variant " << variant << ": " << (fault ? fault : "");
    }
    fs::remove(path);
}

TEST(AsfDamagedData, PacketsDamagedAndCutEndInReaderStatuses) {
    const fs::path dirs[] = {testsupport::DataDir() / "video" / "asf", testsupport::DataDir() / "wmv"};
    int files = 0;
    for (const fs::path& dir : dirs) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".wmv" && ext != ".wma" && ext != ".asf" && ext != ".dvr-ms") continue;
            const Bytes original = testsupport::ReadFile(entry.path());
            // The data starts after the Header Object (its size at 16) and
            // the Data Object's 50 bytes.
            std::uint64_t header = 0;
            for (int i = 7; i >= 0; --i) header = header << 8 | original.at(16 + static_cast<std::size_t>(i));
            const std::size_t data = static_cast<std::size_t>(std::min<std::uint64_t>(header + 50, original.size()));
            if (data + 64 >= original.size()) continue;
            ++files;
            std::mt19937 prng(static_cast<unsigned>(original.size()));
            const std::string name = entry.path().filename().string();
            for (int copy = 0; copy < 6; ++copy) {
                Bytes damaged = original;
                const int count = 1 + copy * 4;
                for (int i = 0; i < count; ++i) {
                    const std::size_t at = data + prng() % (original.size() - data);
                    damaged[at] = static_cast<std::uint8_t>(prng() % 3 == 0 ? 0xFF : prng());
                }
                Exercise(damaged, name + " damaged copy " + std::to_string(copy));
            }
            for (const std::size_t cut : {data + 10, data + (original.size() - data) / 3, original.size() - 7})
                Exercise(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut)),
                         name + " cut at " + std::to_string(cut));
        }
    }
    EXPECT_GE(files, 20);
}

}  // namespace
