// The CDDB client's configuration: values under the program's settings key
// in the registration store (current user first, then the local machine,
// as every setting of the system is read). Each has a built-in default:
//
//   "CDDBServer"         text   "gnudb.gnudb.org"  server host
//   "CDDBPort"           dword  80                 server port
//   "CDDBHelloUser"      text   "user"             hello identity: user
//   "CDDBHelloHost"      text   "localhost"        hello identity: host
//   "CDDBTimeout"        dword  5000               greeting, send, receive (ms)
//   "CDDBConnectTimeout" dword  2500               connection wait (ms)
//   "CDDBProxyHost"      text   ""                 HTTP proxy; empty = none
//   "CDDBProxyPort"      dword  8080               proxy port
//   "CDDBProxyUser"      text   ""                 proxy credentials; sent only
//   "CDDBProxyPassword"  text   ""                 when both are set
#pragma once

#include <cstdint>
#include <string>

#include <vtlqro/vtlbase.h>

inline constexpr const char* kCddbDefaultServer = "gnudb.gnudb.org";
inline constexpr DWORD kCddbDefaultPort = 80;
inline constexpr const char* kCddbDefaultHelloUser = "user";
inline constexpr const char* kCddbDefaultHelloHost = "localhost";
inline constexpr DWORD kCddbDefaultTimeoutMs = 5000;
inline constexpr DWORD kCddbDefaultConnectTimeoutMs = 2500;
inline constexpr DWORD kCddbDefaultProxyPort = 8080;

// A text value (at most 1023 bytes; longer values count as absent).
std::string CddbSettingText(const char* name, const char* defaultValue);
DWORD CddbSettingNumber(const char* name, DWORD defaultValue);

// The server the audio-CD result hands the client when its location is set.
std::string CddbDefaultServer();
std::int32_t CddbDefaultPort();
