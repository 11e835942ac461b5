/*
 * Gives each test process its own set of drives. SetUpProcess creates a scratch folder, points the
 * registry store at a file in it, writes a description file and a drive map entry for each
 * emulated letter, and then has the platform layer reload the map. InsertMedium and
 * DescriptionPath build their paths from the same folder, so they need SetUpProcess to have run.
 * Later a test changes a medium by rewriting the description, without touching the map.
 * IsoinfoEntry stands apart and reads expected file positions from committed listings.
 */
#include "disc/support/disc_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "disc/support/udf_writer.h"
#include "platform/disc_security.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace disctest {

namespace {

fs::path gProcessDir;

void SetString(HKEY root, const char* keyPath, const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create registry key");
    // The size counts the terminating zero, as the registry API asks for REG_SZ.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

void WriteText(const fs::path& p, const std::string& text) {
    // Written beside the target and renamed over it once the stream is closed, so a drive that
    // reads the file meanwhile gets the old text or the new one, never a part.
    const fs::path tmp = p.string() + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(tmp, p);
}

std::string Emulated(char letter, const std::string& text) {
    const fs::path p = gProcessDir / (std::string(1, letter) + ".desc");
    WriteText(p, text);
    return "emulated:" + p.string();
}

std::string Image(const char* name) { return (DiscData() / name).string(); }
std::string Tree(const char* name) { return (DiscData() / "trees" / name).string(); }

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

fs::path DiscData() { return testsupport::DataDir() / "disc"; }
fs::path ProcessDir() { return gProcessDir; }
std::string DescriptionPath(char letter) {
    return (gProcessDir / (std::string(1, letter) + ".desc")).string();
}

std::string RealDrivePath() {
    // The variable wins without a check that the path exists. Set to an empty text, it turns the
    // real drive off even where /dev/sr0 is present.
    if (const char* p = std::getenv("VTLQRO_TEST_DRIVE")) return p;
    std::error_code ec;
    return fs::exists("/dev/sr0", ec) ? "/dev/sr0" : "";
}

void SetSetting(const char* name, DWORD value) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vantrel\\Dromvi", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Removes the value instead of writing 0, so the code under test finds the setting absent. With no
// settings key there is nothing to remove and it returns quietly.
void ClearSetting(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vantrel\\Dromvi", 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

void InsertMedium(char letter, const std::string& description) {
    WriteText(gProcessDir / (std::string(1, letter) + ".desc"), description);
}

void SetUpProcess(Method method) {
    // Has to come first: the registry path, the description files and the generated image below
    // are all built from it.
    gProcessDir = testsupport::TempDir();
    // A private store: parallel test processes must not see each other's settings.
    ::setenv("VTLQRO_REGISTRY", (gProcessDir / "registry.reg").string().c_str(), 1);

    const char* drives = "Software\\VTLQRO\\Drives";
    auto map = [&](char letter, const std::string& value) {
        SetString(HKEY_LOCAL_MACHINE, drives, std::string(1, letter).c_str(), value);
    };
    auto disc = [&](char letter, const char* medium, const char* image, const char* tree,
                    const std::string& extra = "") {
        // For kNeverReady this gives a medium line, an image line, a folder line and then "ready
        // no"; a null image or tree leaves its line out.
        std::string text = "medium " + std::string(medium) + "\n";
        if (image) text += "image " + Quote(Image(image)) + "\n";
        if (tree) text += "folder " + Quote(Tree(tree)) + "\n";
        map(letter, Emulated(letter, text + extra));
    };
    disc(kDvdVideo, "dvd-rom", "dvdvideo.img", "dvdvideo");
    // The tracks follow each other without a gap: 4350 + 15650 = 20000, and the last one ends at
    // 30000.
    map(kAudioCd, Emulated(kAudioCd,
                           "medium cd-rom\n"
                           "serial 0x2A05BC03\n"
                           "track 1 audio start 0 size 4350\n"
                           "track 2 audio start 4350 size 15650\n"
                           "track 3 audio start 20000 size 10000\n"));
    disc(kDataCd, "cd-rom", "mixed.img", "mixed");
    disc(kVideoTsOnCd, "cd-rom", "dvdvideo_udf.img", "dvdvideo");
    disc(kDvdAudio, "dvd-rom", "dvdaudio.img", "dvdaudio");
    disc(kBdmv, "bd-rom", "bdmv.img", "bdmv");
    disc(kHdDvd, "hddvd-rom", "hvdvd.img", "hvdvd");
    disc(kAdvObj, "hddvd-rom", "advobj.img", "advobj");
    disc(kNeverReady, "dvd-rom", "dvdvideo.img", "dvdvideo", "ready no\n");
    disc(kVideoCd, "cd-rom", "vcd.img", "vcd");
    disc(kDvdVr, "dvd-ram", "dvdvr.img", "dvdvr");
    disc(kBdav, "bd-r", "bdav.img", "bdav");
    map(kHardDisk, "folder:" + Tree("dvdvideo"));
    for (char s : {kScratch1, kScratch2, kScratch3}) map(s, Emulated(s, "medium cd-rom\ncapacity 1000\n"));
    // A drive listing DVD, BD and HD DVD profiles.
    map(kScratch4, Emulated(kScratch4, "drive dvd-rom bd-rom hddvd-rom\nmedium dvd-rom\ncapacity 1000\n"));
    disc(kUdfDvd, "dvd-rom", "udf_dvd.img", nullptr);
    disc(kUdfDvdRw, "dvd-rw-restricted", "udf_dvdrw.img", nullptr);
    disc(kUdfCdRw, "cd-rw", "udf_cdrw.img", nullptr);
    // The CD-R's recorded area ends at 299 (the VAT); the track is open.
    disc(kUdfCdR, "cd-r", "udf_cdr.img", nullptr, "track 1 data start 0 size 400 nwa 300 free 100 packet\n");
    disc(kUdf102, "dvd-rom", "udf102.img", nullptr);
    {
        const fs::path image = gProcessDir / "udf250.img";
        WriteUdf250Sample(image);
        map(kUdf250, Emulated(kUdf250, "medium bd-rom\nimage " + Quote(image.string()) + "\n"));
    }
    const std::string real = RealDrivePath();
    if (!real.empty()) map(kRealDrive, "device:" + real);
    // Called after the last map entry, since the drive table is built from the entries present at
    // this point.
    platform::ReloadDriveMap();

    // StorageControls has no branch here: it runs with the settings and the system version as they
    // are.
    if (method == Method::PassThrough) {
        SetSetting("IOCTLFIRST", 1);
        platform::SetAdministratorOverrideForTesting(1);
    } else if (method == Method::Aspi) {
        // Windows 98: the systems that only had ASPI.
        OSVERSIONINFOEXA v = {};
        v.dwOSVersionInfoSize = sizeof v;
        v.dwMajorVersion = 4;
        v.dwMinorVersion = 10;
        v.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        platform::SetVersionOverrideForTesting(&v);
    }
}

bool IsoinfoEntry(const std::string& listing, const std::string& dir, const std::string& name, DWORD* lba,
                  DWORD* size) {
    // Lines look like: "----------   0    0    0   12288 Dec 27 2026 [    284 00]  VIDEO_TS.IFO;1 "
    std::ifstream in(DiscData() / listing);
    const std::string heading = "Directory listing of ";
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind(heading, 0) == 0) {
            current = line.substr(heading.size());
            continue;
        }
        const std::size_t open = line.find('['), close = line.find(']');
        if (current != dir || open == std::string::npos || close == std::string::npos || close < open)
            continue;
        // Only spaces are trimmed and the version is kept, so a caller has to ask for
        // "VIDEO_TS.IFO;1".
        std::string entry = line.substr(close + 1);
        entry.erase(0, entry.find_first_not_of(' '));
        entry.erase(entry.find_last_not_of(' ') + 1);
        if (entry != name) continue;
        // The fifth word before the bracket is the size, and reading the number after the bracket
        // stops at the space. The sample line gives size 12288 and block 284.
        std::istringstream fields(line.substr(0, open));
        std::string word;
        for (int i = 0; i < 5 && fields >> word; ++i) {
        }
        *size = static_cast<DWORD>(std::stoul(word));
        *lba = static_cast<DWORD>(std::stoul(line.substr(open + 1)));
        return true;
    }
    // Also reached when the listing can't be opened; lba and size are left as they were.
    return false;
}

}  // namespace disctest
