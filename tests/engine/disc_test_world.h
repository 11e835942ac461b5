// The drives of the disc-result tests: one registration store per process
// with a letter for each disc kind (tests/data/disc/results/), the settings
// the results read, and a fresh data folder (title caches) per test.
//
// The drive table of a process is built by its first drive object and kept,
// so every letter is mapped before that, once; a fixture only points the
// environment at the world again and gives the test its own data folder.
// The CDDB server setting points at a closed loopback port, so a lookup
// that reaches the server side never leaves this machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "disc/optical_drive.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "platform/sockets.h"
#include "support/test_support.h"

namespace disctests {

inline constexpr char kAudioCd = 'D';
inline constexpr char kVideoCd = 'V';
inline constexpr char kDvdVideo = 'W';
inline constexpr char kDvdAudio = 'X';
inline constexpr char kDataCd = 'Y';
inline constexpr char kNoDisc = 'Z';
inline constexpr char kUnmapped = 'Q';

// Lookups fail fast in tests: the client's limits come from these settings.
inline constexpr DWORD kTestTimeoutMs = 1000;
inline constexpr DWORD kTestConnectTimeoutMs = 500;

inline std::string Loc(char letter) { return std::string(1, letter) + ":"; }

// A loopback port nobody listens on (connections are refused at once).
inline std::uint16_t ClosedLoopbackPort() {
    namespace ws = winsock;
    ws::WSADATA data;
    ws::WSAStartup(0x0101, &data);
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ws::sockaddr_in a{};
    a.sin_family = ws::AF_INET;
    a.sin_addr.s_addr = ws::htonl(ws::INADDR_LOOPBACK);
    ws::bind(s, reinterpret_cast<ws::sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    ws::getsockname(s, reinterpret_cast<ws::sockaddr*>(&a), &len);
    const std::uint16_t port = ws::ntohs(a.sin_port);
    ws::closesocket(s);
    ws::WSACleanup();
    return port;
}

inline void SetStoreText(HKEY root, const char* keyPath, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(key);
}

inline void SetStoreNumber(HKEY root, const char* keyPath, const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(key);
}

inline constexpr const char kSettingsKey[] = "Software\\Vantrel\\Dromvi";

// A program setting under the settings key of the current store.
inline void SetSetting(const char* name, const std::string& value) {
    SetStoreText(HKEY_CURRENT_USER, kSettingsKey, name, value);
}
inline void SetSetting(const char* name, DWORD value) {
    SetStoreNumber(HKEY_CURRENT_USER, kSettingsKey, name, value);
}

class DiscWorld {
public:
    static DiscWorld& Get() {
        static DiscWorld* world = new DiscWorld();
        return *world;
    }

    const std::string& Store() const { return store_; }
    std::uint16_t ClosedPort() const { return closedPort_; }

    // The title-cache fixtures of the audio CD (serial 0x014f1e20, so
    // cache key 14f1e20; 13 tracks).
    static std::filesystem::path CddbData() { return testsupport::DataDir() / "cddb"; }

    // The server settings every test starts from: a closed loopback port.
    void ResetServerSettings() const {
        SetSetting("CDDBServer", std::string("127.0.0.1"));
        SetSetting("CDDBPort", static_cast<DWORD>(closedPort_));
        SetSetting("CDDBTimeout", kTestTimeoutMs);
        SetSetting("CDDBConnectTimeout", kTestConnectTimeoutMs);
    }

private:
    DiscWorld() {
        const std::filesystem::path root = testsupport::TempDir();
        store_ = (root / "discs.reg").string();
        closedPort_ = ClosedLoopbackPort();
        const char* saved = std::getenv("VTLQRO_REGISTRY");
        const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("VTLQRO_REGISTRY", store_.c_str(), 1);

        const std::filesystem::path results = testsupport::DataDir() / "disc" / "results";
        const struct {
            char letter;
            std::filesystem::path desc;
        } drives[] = {
            {kAudioCd, results / "audio_cd.desc"},   {kVideoCd, results / "vcd.desc"},
            {kDvdVideo, results / "dvd_video.desc"}, {kDvdAudio, results / "dvd_audio.desc"},
            {kDataCd, results / "data_cd.desc"},     {kNoDisc, results / "empty.desc"},
        };
        for (const auto& d : drives)
            SetStoreText(HKEY_LOCAL_MACHINE, "Software\\VTLQRO\\Drives", std::string(1, d.letter).c_str(),
                         "emulated:" + d.desc.string());
        SetSetting("DVDAUDIO", static_cast<DWORD>(1));
        ResetServerSettings();
        platform::ReloadDriveMap();
        // The first drive object of the process builds the drive table now,
        // with every letter above in it.
        { OpticalDrive first; }

        if (old)
            ::setenv("VTLQRO_REGISTRY", old->c_str(), 1);
        else
            ::unsetenv("VTLQRO_REGISTRY");
        platform::ReloadDriveMap();
    }

    std::string store_;
    std::uint16_t closedPort_ = 0;
};

// A test inside the world: its store is the world's, its data folder (the
// "Windows directory" of the title caches) its own and empty.
class DiscWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        DiscWorld& world = DiscWorld::Get();
        Save("VTLQRO_REGISTRY", &savedStore_);
        Save("VTLQRO_DATA_DIR", &savedData_);
        dataDir_ = testsupport::TempDir() / "data";
        std::filesystem::create_directories(dataDir_);
        ::setenv("VTLQRO_REGISTRY", world.Store().c_str(), 1);
        ::setenv("VTLQRO_DATA_DIR", dataDir_.c_str(), 1);
        platform::ReloadDriveMap();
        world.ResetServerSettings();
    }
    void TearDown() override {
        Restore("VTLQRO_REGISTRY", savedStore_);
        Restore("VTLQRO_DATA_DIR", savedData_);
        platform::ReloadDriveMap();
    }

    const std::filesystem::path& DataDir() const { return dataDir_; }
    // Copies a title-cache fixture of the audio CD into the data folder.
    void UseCacheFixture(const char* name) const {
        std::filesystem::copy_file(DiscWorld::CddbData() / name, dataDir_ / name);
    }

private:
    static void Save(const char* name, std::optional<std::string>* out) {
        if (const char* v = std::getenv(name)) *out = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::filesystem::path dataDir_;
    std::optional<std::string> savedStore_, savedData_;
};

}  // namespace disctests
