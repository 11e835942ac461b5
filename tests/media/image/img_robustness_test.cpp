// Cut and damaged copies of every picture fixture through the engine: a
// result, when one stands, answers consistently (a record only with a
// picture size, a picture only of the requested size) and nothing reads
// out of bounds (the sanitizer builds check that).
#include <gtest/gtest.h>

#include <filesystem>

#include "media/image/img_test_util.h"

using namespace mediatest;
using namespace imgtest;

namespace {

// Asks everything a client may ask; failures are fine, wrong successes not.
void Exercise(IEngMediaObj* result) {
    EngRef<IEngIMG> img = Query<IEngIMG>(result);
    ASSERT_TRUE(img);
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    img->GetImgType(&type);
    ImgInfoRecord info;
    if (SUCCEEDED(img->GetImgInfo(&info))) {
        EXPECT_TRUE(info.dwWidth > 0 && info.dwHeight > 0);
    }
    if (auto j = Query<IEngJPEG>(result)) {
        JPEGInfoRecord r;
        j->GetJPEGInfo(&r);
    }
    if (auto g = Query<IEngGIF>(result)) {
        GIFInfoRecord r;
        if (SUCCEEDED(g->GetGIFInfo(&r)) && r.Screen) {
            EXPECT_LE(r.Screen->ColorTable.size(), 1024u);
        }
    }
    if (auto p = Query<IEngPCX>(result)) {
        PCXInfoRecord r;
        p->GetPCXInfo(&r);
    }
    if (auto t = Query<IEngTGA>(result)) {
        TGAInfoRecord r;
        t->GetTGAInfo(&r);
    }
    if (Query<IEngMediaSeg>(result)) {
        for (DWORD block : {40u, 300u}) {
            Request r;
            r.height = 96;
            r.blockSize = block;
            HRESULT hr = E_FAIL;
            EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(result);
            seg->SetSegType(FormatOf(r));
            VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
            hr = seg->GetSegData(&data);
            EngRef<IVTLMediaBuf> buffer(data.pBuffer);
            if (SUCCEEDED(hr)) {
                EXPECT_EQ(BufferBytes(buffer.Get()).size(), 160u * 96 * 4);
            } else {
                EXPECT_EQ(data.pBuffer, nullptr);
            }
        }
    }
}

}  // namespace

TEST(ImageRobustness, CutAndDamagedCopiesOfEveryFixture) {
    int results = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ResultFile(""))) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (name.find(".r160.") != std::string::npos || ext == ".gz" || ext == ".sh") continue;
        const Bytes whole = testsupport::ReadFile(entry.path());
        std::vector<Bytes> copies;
        for (std::size_t n : {std::size_t{0}, std::size_t{8}, std::size_t{20}, std::size_t{60},
                              whole.size() / 3, whole.size() / 2, whole.size() - 1})
            if (n < whole.size())
                copies.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        // Damage: runs of 0xFF and of 0x00 over the header and the data.
        for (std::size_t at : {std::size_t{4}, std::size_t{12}, std::size_t{26}, whole.size() / 2}) {
            for (std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
                Bytes b = whole;
                for (std::size_t i = at; i < std::min(b.size(), at + 6); ++i) b[i] = fill;
                copies.push_back(std::move(b));
            }
        }
        for (std::size_t i = 0; i < copies.size(); ++i) {
            SCOPED_TRACE(name + " copy " + std::to_string(i));
            const auto path = WriteTemp(copies[i], "damaged" + ext);
            EngRef<IEngMediaObj> result;
            if (SUCCEEDED(ReadThroughEngine(path.string(), &result)) && result) {
                ++results;
                Exercise(result.Get());
            }
        }
    }
    EXPECT_GT(results, 0);
}

// The reduced-size JPEG decode on cut and damaged copies: at each DCT scale
// a copy either gives a picture of the requested size or fails; a copy cut
// in its entropy data still decodes (the library's filler stands in for
// what is missing).
TEST(ImageRobustness, CutAndDamagedJpegsAtEveryDctScale) {
    const Bytes whole = testsupport::ReadFile(ResultFile("jpeg-big.jpg"));
    std::vector<Bytes> copies;
    for (std::size_t eighths = 1; eighths < 8; ++eighths)
        copies.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * eighths / 8));
    std::uint32_t x = 5;
    for (int round = 0; round < 12; ++round) {
        Bytes b = whole;
        for (int k = 0; k < 6; ++k) {
            x = x * 1664525u + 1013904223u;
            b[(x >> 8) % b.size()] = static_cast<std::uint8_t>(x >> 24);
        }
        copies.push_back(std::move(b));
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE("copy " + std::to_string(i));
        EngRef<IEngMediaObj> result;
        if (FAILED(ReadThroughEngine(WriteTemp(copies[i], "cut.jpg").string(), &result)) || !result) continue;
        for (std::int32_t w : {160, 80, 40, 20}) {
            Request r;
            r.width = w;
            r.height = -w * 3 / 4;
            HRESULT hr = E_FAIL;
            const Picture got = Deliver(result.Get(), r, &hr);
            if (i < 7 && copies[i].size() > whole.size() / 2) {
                EXPECT_EQ(hr, S_OK) << w;
            }
            if (SUCCEEDED(hr)) EXPECT_EQ(got.pixels.size(), static_cast<std::size_t>(w) * (w * 3 / 4) * 4);
        }
    }
}
