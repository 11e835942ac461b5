// The image kind handler: content first, then the name; one class per
// file, accepted only when it answers its type and image information; and
// the file handler's road to it through the module's table.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "com/handler_table.h"
#include "engine/eng_ref.h"
#include "engine/eng_result_interfaces.h"
#include "engine/engine_doubles.h"
#include "engine/image_handler.h"
#include "engine/media_agent.h"
#include "media/image_classes.h"

namespace fs = std::filesystem;

namespace {

fs::path Picture(const std::string& name) { return testsupport::DataDir() / "image" / "results" / name; }

fs::path Copy(const fs::path& from, const std::string& name) {
    const fs::path to = testsupport::TempDir() / name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
}

IEngMediaObj* Untouched() { return reinterpret_cast<IEngMediaObj*>(static_cast<std::uintptr_t>(0x5A5A5A50)); }

HRESULT HandleImage(const fs::path& path, EngRef<IEngMediaObj>* result, EngCmd command = ENG_CMD_READ) {
    EngRef<IEngMediaAgent> handler;
    EXPECT_EQ(CreateEngObject<ImageHandler>(handler.Put(), &ImageResultClasses()), S_OK);
    EngRef<IEngMediaObj> request = MakeRequest(command, ENG_OP_SYNC, path.string());
    return handler->Handle(request.Get(), result->Put());
}

template <class I>
bool Answers(IEngMediaObj* object) {
    EngRef<I> itf;
    return object && SUCCEEDED(EngQuery(object, itf.Put()));
}

}  // namespace

TEST(ImageHandler, KindFromTheEndOfTheName) {
    const struct {
        const char* name;
        VTL_ImgType kind;
    } cases[] = {
        {"a.jpg", VTL_IMG_JPG},
        {"a.JPE", VTL_IMG_JPG},
        {"a.jpeg", VTL_IMG_JPG},
        {"x.Bmp", VTL_IMG_BMP},
        {"x.pcx", VTL_IMG_PCX},
        {"x.png", VTL_IMG_PNG},
        {"x.GIF", VTL_IMG_GIF},
        {"x.tga", VTL_IMG_TGA},
        {"x.tif", VTL_IMG_TIF},
        {"x.tiff", VTL_IMG_UNKNOWN},
        {"x.jp", VTL_IMG_UNKNOWN},
        // The end of the name decides, with or without a dot.
        {"picturejpg", VTL_IMG_JPG},
        {"gif", VTL_IMG_GIF},
        {"", VTL_IMG_UNKNOWN},
    };
    for (const auto& c : cases) {
        VTL_ImgType kind = VTL_IMG_BMP;
        const HRESULT hr = ImageHandler::KindFromExtension(c.name, &kind);
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(hr, c.kind ? S_OK : E_FAIL) << c.name;
    }
    EXPECT_EQ(ImageHandler::KindFromExtension("a.png", nullptr), E_POINTER);
}

TEST(ImageHandler, ContentDecidesThenTheName) {
    const struct {
        fs::path path;
        HRESULT answer;
        bool png, jpeg, tif;
    } cases[] = {
        // A PNG named .jpg is a PNG result.
        {Copy(Picture("png-rgb8.png"), "picture.jpg"), S_OK, true, false, false},
        // A TIFF named .tiff is found by its content.
        {Copy(Picture("tiff-le.tif"), "scan.tiff"), S_OK, false, false, true},
        // Text named .gif: no content type, the name gives GIF, whose class
        // refuses it; no second class is tried.
        {[] {
             const fs::path p = testsupport::TempDir() / "notes.gif";
             testsupport::WriteFile(p, std::string("not a picture"));
             return p;
         }(),
         E_FAIL, false, false, false},
        // A missing file named .gif: the same.
        {testsupport::TempDir() / "missing.gif", E_FAIL, false, false, false},
        // Damaged TIFF named .tiff: nothing from the content or the name.
        {[] {
             const fs::path p = testsupport::TempDir() / "damaged.tiff";
             testsupport::WriteFile(p, std::string("II+\0garbage", 11));
             return p;
         }(),
         E_FAIL, false, false, false},
        // A TIFF header with a damaged directory: the TIFF class refuses.
        {[] {
             const fs::path p = testsupport::TempDir() / "empty.tif";
             testsupport::WriteFile(p, std::string("II*\0\x08\0\0\0\0\0", 10));
             return p;
         }(),
         E_FAIL, false, false, false},
        // 1-bit PNGs are refused by the PNG class.
        {Picture("png-pal1.png"), E_FAIL, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(HandleImage(c.path, &result), c.answer);
        EXPECT_EQ(static_cast<bool>(result), c.answer == S_OK);
        EXPECT_EQ(Answers<IEngPNG>(result.Get()), c.png);
        EXPECT_EQ(Answers<IEngJPEG>(result.Get()), c.jpeg);
        EXPECT_EQ(Answers<IEngTIF>(result.Get()), c.tif);
        if (!result) continue;
        // An accepted result has parsed already and holds one reference.
        EXPECT_EQ(RefCount(result.Get()), 1u);
        EngineString loc;
        result->GetSrcLoc(loc);
        EXPECT_EQ(loc.str(), c.path.string());
    }
}

TEST(ImageHandler, CreatorsAcceptOnlyTheirFormat) {
    // The creators are the handler's own operations.
    ImageHandler* handler = new ImageHandler(nullptr, &ImageResultClasses());
    handler->NonDelegatingAddRef();
    struct Releaser {
        ImageHandler* p;
        ~Releaser() { p->NonDelegatingRelease(); }
    } release{handler};

    const EngineString png = Picture("png-rgb8.png").string().c_str();
    VTL_ImgType accepted = VTL_IMG_UNKNOWN;
    ImgInfoRecord info;
    IEngMediaObj* out = nullptr;
    EXPECT_EQ(handler->CreatePNGObj(png, &accepted, &info, &out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(accepted, VTL_IMG_PNG);
    EXPECT_EQ(info.dwWidth, 64u);
    EXPECT_EQ(info.dwBitCount, 24u);
    out->Release();

    out = Untouched();
    accepted = VTL_IMG_UNKNOWN;
    // The GIF class's type getter takes any type from BMP to TGA, so the
    // type is recorded before its information refuses the file.
    EXPECT_EQ(handler->CreateGIFObj(png, &accepted, &info, &out), E_FAIL);
    EXPECT_EQ(out, Untouched());
    EXPECT_EQ(accepted, VTL_IMG_PNG);
    EXPECT_EQ(handler->CreateTIFObj(png, &accepted, &info, &out), E_FAIL);
    EXPECT_EQ(out, Untouched());
    EXPECT_EQ(handler->CreateJPEGObj(png, nullptr, &info, &out), E_POINTER);
    EXPECT_EQ(handler->CreateBMPObj(png, &accepted, nullptr, &out), E_POINTER);
    EXPECT_EQ(handler->CreateTGAObj(png, &accepted, &info, nullptr), E_POINTER);

    const EngineString tif = Picture("tiff-be.tif").string().c_str();
    EXPECT_EQ(handler->CreateTIFObj(tif, &accepted, &info, &out), S_OK);
    ASSERT_NE(out, Untouched());
    EXPECT_EQ(accepted, VTL_IMG_TIF);
    EXPECT_EQ(info.dwWidth, 64u);
    out->Release();
}

TEST(ImageHandler, CommandFrame) {
    const fs::path png = Picture("png-rgb8.png");
    EngRef<IEngMediaAgent> handler;
    ASSERT_EQ(CreateEngObject<ImageHandler>(handler.Put(), &ImageResultClasses()), S_OK);
    const struct {
        EngCmd command;
        HRESULT answer;
    } cases[] = {{ENG_CMD_WRITE, E_NOTIMPL}, {ENG_CMD_EXECUTE, E_NOTIMPL}, {ENG_CMD_NONE, E_FAIL}};
    for (const auto& c : cases) {
        EngRef<IEngMediaObj> request = MakeRequest(c.command, ENG_OP_SYNC, png.string());
        IEngMediaObj* out = Untouched();
        EXPECT_EQ(handler->Handle(request.Get(), &out), c.answer) << c.command;
        EXPECT_EQ(out, Untouched());
    }
    EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, png.string());
    EXPECT_EQ(handler->Handle(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(handler->Handle(request.Get(), nullptr), E_POINTER);
}

TEST(ImageHandler, TheFileHandlerReachesItForImageFiles) {
    // Through the module's own table: an image extension tries the image
    // handler first; a PNG with a video name still ends as a PNG result,
    // found by the image handler after the others refuse.
    for (const auto& [fixture, name] :
         {std::pair{"png-rgb8.png", "photo.png"}, std::pair{"gif87a.gif", "clip.mpg"}}) {
        SCOPED_TRACE(name);
        const fs::path path = Copy(Picture(fixture), name);
        EngRef<IEngMediaAgent> agent;
        ASSERT_EQ(CreateMediaAgent(agent.Put(), &ModuleHandlerCreators()), S_OK);
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, path.string());
        EngRef<IEngMediaObj> result;
        ASSERT_EQ(agent->Handle(request.Get(), result.Put()), S_OK);
        EXPECT_TRUE(Answers<IEngIMG>(result.Get()));
        EXPECT_TRUE(Answers<IEngMediaSeg>(result.Get()));
    }
}
