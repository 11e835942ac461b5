// The CDDB client: names the album and tracks of the audio CD in a drive,
// from the local title caches first and a CDDB server second. One client
// lives in each audio-CD result; it runs on its caller's thread and is used
// by one thread at a time.
//
// Owner's use: SetOptions when the source location is set; Lookup (with a
// scratch buffer) and GetAlbums in each album getter; `state` is read
// directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vtlqro/vtl_enums.h>
#include <vtlqro/vtlbase.h>

#include "base/int_ops.h"
#include "cddb/cddb_cache.h"
#include "cddb/cddb_types.h"
#include "platform/sockets.h"

// The first 44 bytes of a CD audio track file, little-endian.
struct CdaTrackRecord {
    std::uint8_t bytes[44] = {};

    std::uint32_t DiscSerial() const { return base::Le32(bytes + 24); }
    std::uint32_t StartSector() const { return base::Le32(bytes + 28); }
    std::uint8_t StartFrame() const { return bytes[36]; }
    std::uint8_t StartSecond() const { return bytes[37]; }
    std::uint8_t StartMinute() const { return bytes[38]; }
    std::uint8_t LengthFrame() const { return bytes[40]; }
    std::uint8_t LengthSecond() const { return bytes[41]; }
    std::uint8_t LengthMinute() const { return bytes[42]; }
};

// Reads up to 44 bytes; a shorter file leaves the rest of the record as it
// was. False when the file cannot be opened.
bool ReadCdaRecord(CdaTrackRecord* record, const char* path);
// "X:\TrackNN.cda" of the drive.
bool ReadTrackRecord(CdaTrackRecord* record, char driveLetter, std::uint32_t track);
// Sum of the decimal digits; 0 below 1.
std::int32_t DigitSum(std::int32_t n);
// The CDDB disc identifier from the drive's track files.
std::uint32_t ComputeDiscId(const std::int32_t* stopFlag, char driveLetter, std::uint32_t trackCount);

class CDDBClient {
public:
    CDDBClient();
    virtual ~CDDBClient();
    CDDBClient(const CDDBClient&) = delete;
    CDDBClient& operator=(const CDDBClient&) = delete;

    // Null changes nothing (S_OK); a match mode other than 0 or 1 is E_FAIL
    // and changes nothing.
    HRESULT SetOptions(const CDDBOptions* options);
    int SetDriveLetter(char letter);
    // Caches first, then the server (unless cacheOnly); the albums found are
    // exported as text into the buffer as far as they fit.
    HRESULT Lookup(char* buffer, std::uint32_t size);
    // Copies the albums; tracks are numbered by position from 0 and carry
    // only their title and length.
    HRESULT GetAlbums(std::vector<CDDBAlbum>& out) const;
    void ExportAlbums(char* buffer, std::uint32_t size) const;

    // Disc identification.
    std::uint32_t CountTracks() const;

    // Title caches.
    bool LookupCaches();
    HRESULT ReadWinampCache(std::uint32_t discId, std::uint32_t trackCount, std::vector<CDDBAlbum>& out);
    HRESULT ReadCdPlayerIni(const std::string& key, std::vector<CDDBAlbum>& out);
    int SaveToCache();

    // Server transport.
    bool Connect(const std::string& host, std::int32_t port);
    int Disconnect();
    bool SendText(const std::string& text);
    bool ReceiveText(std::string& reply);
    std::string& Transact(std::string& reply, const std::string& command);
    bool SendProxyAuthorization();

    // Query exchange.
    HRESULT QueryServer();
    bool ReadGreeting();
    bool SendHello();
    std::string BuildQueryCommand() const;
    bool SendQuery(std::string& reply);
    bool ParseQueryReply(std::string reply, std::vector<std::string>& matches);
    // Empty when the match's category or disc id is not fit to be sent.
    std::string BuildReadCommand(const std::vector<std::string>& matches, std::size_t index);
    bool ParseReadReply(std::string reply, std::size_t albumIndex);
    bool SendQuit();

    // Fields, in their documented order. Only SetOptions changes the
    // options from outside; the hello identity, the time limits and the
    // proxy come from the settings (cddb_settings.h) at construction.
    std::string serverHost;
    std::int32_t serverPort = 80;
    std::string helloUser;
    std::string helloHost;
    std::string clientName = "fdf";
    std::string clientVersion = "2.5";
    std::int32_t cacheOnly = 0;
    std::int32_t stopRequested = 0;
    std::int32_t failOnCacheMiss = 0;
    std::int32_t matchMode = 0;
    std::uint32_t timeoutMs = 5000;
    std::int32_t httpMode = 1;
    std::string httpHelloSuffix;
    std::int32_t proxyEnabled = 0;
    std::string proxyHost;
    std::int32_t proxyPort = 8080;
    std::int32_t proxyAuthEnabled = 0;
    std::string proxyUser;
    std::string proxyPassword;  // never logged or shown
    winsock::SOCKET socketHandle = winsock::INVALID_SOCKET;
    std::string connectHost;
    std::int32_t connectPort = 80;
    char driveLetter = static_cast<char>(0xFF);
    std::uint32_t trackCount = 0;
    std::vector<CDDBAlbum> albums;
    std::unique_ptr<CDDBCache> cache;
    VTL_CDDB_STATE state = VTL_CDDB_NONE;
    std::uint32_t matchCount = 0;
    char* exportBuffer = nullptr;
    std::uint32_t exportSize = 0;
    std::vector<std::uint32_t> trackSeconds;
    std::uint32_t connectTimeoutMs = 2500;

private:
    // The title-file paths in the Windows directory.
    std::string OutsideCachePath(const char* name) const;
    // Collects what arrives until the peer closes, an error, a stop request
    // or timeoutMs; true when anything arrived. *failed: a receive error, or
    // more than kCddbMaxReply bytes (what arrived is then dropped).
    bool ReceiveInto(std::string& reply, bool* failed);
    // Waits up to the deadline for the socket to be ready; false on a stop
    // request, an error or the deadline.
    bool WaitReady(bool forWrite, DWORD start, DWORD limit, bool* failed);
};

// Standard Base64 of the text; the caller's buffer gets it as strncpy would.
int Base64Encode(const char* text, char* out, std::uint32_t size);
// The same without a fixed buffer.
std::string Base64Encode(const std::string& text);
// Percent-encoding of everything but letters, digits and "-._~".
std::string PercentEncode(const std::string& text);
