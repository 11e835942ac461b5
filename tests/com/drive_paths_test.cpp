// Files named through drive letters on the public road: a folder letter and
// an emulated drive whose medium shows a folder, with either separator and
// names in another case than on disk. Every record, and the picture of an
// image, must be what the same file gives by its Linux path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com_doubles.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "probe/probe_print.h"
#include "probe/probe_thumb.h"

namespace {

using comtest::Ref;
namespace fs = std::filesystem;

// Reads the same files through drive letters and through their Linux paths and demands identical
// records, and for some images identical thumbnails. The fixture fills one folder, points letter F
// straight at it and letter E at the description of an emulated medium that shows it, then starts
// the public agent. Letters are values in the registration store, so the store must be redirected
// before MapDrive writes to it, and the drive map reloaded after the last write. Describe and
// Thumbnail each read a location through the agent and turn the result into a string, which makes
// two roads to one file directly comparable.
void MapDrive(const char* letter, const std::string& value) {
    HKEY key = nullptr;
    // Creating a key that exists opens it, so repeated calls gather their letters under one key.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\VTLQRO\\Drives", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              static_cast<LONG>(ERROR_SUCCESS));
    // The size of a REG_SZ value counts its terminating null, hence the plus one.
    ASSERT_EQ(RegSetValueExA(key, letter, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(key);
}

// Members are destroyed in reverse order: the agent and its module go first, while the environment
// still names the test's own store.
class DrivePaths : public ::testing::Test {
protected:
    // The order matters: files, then the description that names their folder, then the letters,
    // then the map, and the agent last.
    void SetUp() override {
        // The medium's folder: Media/Extras with a file of each reader.
        media_ = testsupport::TempDir() / "Media";
        fs::create_directories(media_ / "Extras");
        const fs::path data = testsupport::DataDir();
        fs::copy_file(data / "audio" / "pcm-44k-stereo.wav", media_ / "Extras" / "Tone.wav");
        fs::copy_file(data / "image" / "results" / "jpeg-exif.jpg", media_ / "Extras" / "Photo.jpg");
        fs::copy_file(data / "image" / "results" / "tiff-le.tif", media_ / "Extras" / "Scan.tif");
        fs::copy_file(data / "image" / "results" / "bmp-24.bmp", media_ / "Extras" / "Frame.bmp");
        fs::copy_file(data / "video" / "h264" / "baseline-25.264", media_ / "Extras" / "Clip.264");
        fs::copy_file(data / "video" / "avi" / "xvid-pcm.avi", media_ / "Extras" / "Movie.avi");
        fs::copy_file(data / "video" / "real" / "rv10-ac3.rm", media_ / "Extras" / "Show.rm");
        fs::copy_file(data / "video" / "quicktime" / "faststart.mov", media_ / "Extras" / "Trailer.mov");
        const fs::path desc = testsupport::TempDir() / "dvd.desc";
        // The folder path is quoted in the description; E leads to this file, not to the folder
        // itself.
        testsupport::WriteFile(desc, "medium dvd-rom\nfolder \"" + media_.string() + "\"\n");
        MapDrive("F", "folder:" + media_.string());
        MapDrive("E", "emulated:" + desc.string());
        // One reload after both letters are written covers them together.
        platform::ReloadDriveMap();

        agent_.Start();
    }

    // Every getter's answer as JSON, the location written as the Linux path
    // so that two roads to one file compare equal.
    std::string Describe(const std::string& location, const std::string& linuxPath, HRESULT* hr) {
        Ref<IVTLMediaObj> result;
        *hr = agent_.Read(location, &result);
        // A failed read gives an empty string, and the caller learns the reason from hr.
        if (FAILED(*hr)) return {};
        std::string json = DescribeInterfaces(result.get()).ToJson();
        // Both paths are quoted as JSON, so a backslash in a location is searched for in its
        // escaped form and only whole strings match.
        const std::string quoted = JsonQuote(location), wanted = JsonQuote(linuxPath);
        for (std::size_t at = json.find(quoted); at != std::string::npos; at = json.find(quoted, at)) {
            json.replace(at, quoted.size(), wanted);
            // Stepping past the inserted text keeps the loop finite when both paths are equal, as
            // they are for the expected record.
            at += wanted.size();
        }
        return json;
    }

    // Reads the file anew and returns the bytes of the PNG written for it, or an empty string when
    // the read fails.
    std::string Thumbnail(const std::string& location, const std::string& name) {
        Ref<IVTLMediaObj> result;
        if (FAILED(agent_.Read(location, &result))) return {};
        const fs::path png = testsupport::TempDir() / name;
        std::string error, warning;
        // An EXPECT, because a fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(WriteThumbnail(result.get(), ThumbRequest{64, 48}, png.string(), &error, &warning))
            << error;
        const auto bytes = testsupport::ReadFile(png);
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path media_;
    comtest::ScopedStore store_{"drive-paths.reg"};
    comtest::PublicAgent agent_;
};

}  // namespace

TEST_F(DrivePaths, FilesUnderDriveLettersReadAsByTheirLinuxPaths) {
    const struct {
        const char* file;  // below Media/Extras
        // Two spellings through F, then two through E, mixing separators and letter case.
        const char* locations[4];
        bool picture;
    } cases[] = {
        {"Tone.wav",
         {"F:/Extras/Tone.wav", "f:\\EXTRAS\\tone.WAV", "E:\\Extras/Tone.wav", "e:/extras\\TONE.wav"},
         false},
        {"Photo.jpg",
         {"F:\\Extras\\Photo.jpg", "f:/extras/PHOTO.JPG", "E:/Extras/Photo.jpg", "e:\\EXTRAS/photo.jpg"},
         true},
        {"Scan.tif",
         {"F:/Extras/Scan.tif", "F:\\extras\\scan.TIF", "E:\\Extras\\Scan.tif", "e:/Extras/SCAN.tif"},
         false},
        {"Frame.bmp",
         {"F:/Extras/Frame.bmp", "f:\\Extras\\FRAME.bmp", "E:/extras/frame.BMP", "e:\\EXTRAS\\Frame.bmp"},
         true},
        {"Clip.264",
         {"F:/Extras/Clip.264", "f:\\extras\\CLIP.264", "E:\\Extras/Clip.264", "e:/EXTRAS\\clip.264"},
         false},
        {"Movie.avi",
         {"F:\\Extras\\Movie.avi", "f:/EXTRAS/movie.AVI", "E:/Extras/Movie.avi", "e:\\extras/MOVIE.avi"},
         false},
        {"Show.rm",
         {"F:/Extras/Show.rm", "f:\\EXTRAS\\show.RM", "E:\\Extras\\Show.rm", "e:/extras/SHOW.rm"},
         false},
        {"Trailer.mov",
         {"F:\\Extras/Trailer.mov", "f:/extras/TRAILER.MOV", "E:/Extras/Trailer.mov",
          "e:\\EXTRAS\\trailer.mov"},
         false},
    };
    for (const auto& c : cases) {
        const std::string linuxPath = (media_ / "Extras" / c.file).string();
        HRESULT hr = E_FAIL;
        // The reference answer; here the path replacement changes nothing.
        const std::string expected = Describe(linuxPath, linuxPath, &hr);
        ASSERT_EQ(hr, S_OK) << linuxPath;
        const std::string picture = c.picture ? Thumbnail(linuxPath, "linux.png") : std::string();
        for (const char* location : c.locations) {
            SCOPED_TRACE(location);
            EXPECT_EQ(Describe(location, linuxPath, &hr), expected);
            EXPECT_EQ(hr, S_OK);
            if (c.picture) {
                // Two failed reads would both give empty strings and compare equal, so the
                // reference must hold something.
                EXPECT_FALSE(picture.empty());
                // Compared inside EXPECT_TRUE so that a difference does not print the binary
                // picture.
                EXPECT_TRUE(Thumbnail(location, "letter.png") == picture) << "the picture differs";
            }
        }
    }
}

// A name that is not there stays a failure under a letter too, and a letter
// that names no folder has no files.
TEST_F(DrivePaths, MissingNamesAndLettersWithoutFilesFail) {
    // This joins the F and E entries made by SetUp, which stay valid after the reload.
    MapDrive("D", "device:/dev/null");  // not a block device, so never mounted
    platform::ReloadDriveMap();
    // In order: a missing file, a missing folder on the emulated medium, a letter never mapped,
    // and a letter mapped to a device.
    for (const char* location :
         {"F:/Extras/Missing.wav", "E:\\Nowhere\\Tone.wav", "Q:/Extras/Tone.wav", "D:/Extras/Tone.wav"}) {
        SCOPED_TRACE(location);
        // Starts as success, so the E_FAIL below must come from the read.
        HRESULT hr = S_OK;
        EXPECT_TRUE(Describe(location, location, &hr).empty());
        EXPECT_EQ(hr, E_FAIL);
    }
}
