// Windows Sockets 1.1 as the system uses it, over BSD sockets. The names
// live in namespace winsock because the C library already owns ::socket,
// ::select, ::fd_set and ::timeval with other shapes; fd_set and timeval
// here have the Windows layout (a counted array of sockets, 32-bit fields).
// Code outside src/platform uses this header and never the POSIX socket
// headers.
//
// Only IPv4 stream sockets exist. A SOCKET is checked against the sockets
// this layer opened, so a closed or foreign value is WSAENOTSOCK, never a
// random descriptor. Every call but WSAStartup needs an outstanding
// WSAStartup (else WSANOTINITIALISED). send never raises SIGPIPE.
// gethostbyname resolves through getaddrinfo, so it waits as long as the
// system resolver's own time limits (resolv.conf) allow.
#pragma once

#include <cstdint>
#include <cstdlib>  // glibc's FD_* macros arrive here; they are replaced below

#include <vtlqro/vtlbase.h>

#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ZERO
#undef FD_ISSET

namespace winsock {

typedef std::uintptr_t SOCKET;
typedef std::uint16_t u_short;
typedef std::uint32_t u_int;
typedef std::uint32_t u_long;  // Windows' long is 32 bits

inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_ERROR = 0x1007;
inline constexpr long FIONBIO = static_cast<long>(0x8004667Eu);
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;
inline constexpr u_long INADDR_ANY = 0;
inline constexpr u_long INADDR_NONE = 0xFFFFFFFFu;
inline constexpr u_long INADDR_LOOPBACK = 0x7F000001u;

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_DATA = 11004;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    u_short iMaxSockets;
    u_short iMaxUdpDg;
    char* lpVendorInfo;
};

struct in_addr {
    u_long s_addr;  // network byte order
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    u_short sin_port;  // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;  // null-terminated list of h_length-byte addresses
};

inline constexpr u_int FD_SETSIZE = 64;

struct fd_set {
    u_int fd_count;
    SOCKET fd_array[FD_SETSIZE];
};

struct timeval {
    LONG tv_sec;
    LONG tv_usec;
};

inline void FD_ZERO(fd_set* set) { set->fd_count = 0; }
inline void FD_CLR(SOCKET s, fd_set* set) {
    for (u_int i = 0; i < set->fd_count; ++i)
        if (set->fd_array[i] == s) {
            for (u_int j = i + 1; j < set->fd_count; ++j) set->fd_array[j - 1] = set->fd_array[j];
            --set->fd_count;
            return;
        }
}
// Adds the socket unless it is there already or the set is full.
inline void FD_SET(SOCKET s, fd_set* set) {
    for (u_int i = 0; i < set->fd_count; ++i)
        if (set->fd_array[i] == s) return;
    if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
inline bool FD_ISSET(SOCKET s, const fd_set* set) {
    for (u_int i = 0; i < set->fd_count; ++i)
        if (set->fd_array[i] == s) return true;
    return false;
}

inline u_short htons(u_short v) { return static_cast<u_short>((v >> 8) | (v << 8)); }
inline u_short ntohs(u_short v) { return htons(v); }
inline u_long htonl(u_long v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
inline u_long ntohl(u_long v) { return htonl(v); }

// 0, or WSAVERNOTSUPPORTED for a version below 1.0. Counts calls; each
// needs a WSACleanup.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* length);
// A non-blocking socket answers WSAEWOULDBLOCK while the connection is
// being made (the BSD EINPROGRESS).
int connect(SOCKET s, const sockaddr* address, int length);
int getsockname(SOCKET s, sockaddr* address, int* length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);
int shutdown(SOCKET s, int how);
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
// nfds is ignored, as on Windows. The sets are cut down to the sockets that
// are ready; a failed connection attempt shows in the exception set, not
// the write set. Empty sets are WSAEINVAL. A null timeout waits without
// limit.
int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout);
// FIONBIO only: *argp nonzero makes the socket non-blocking.
int ioctlsocket(SOCKET s, long command, u_long* argp);

// IPv4 addresses of a name (dotted text resolves too); the record lives
// until the thread's next call. Null with WSAHOST_NOT_FOUND (or
// WSATRY_AGAIN) when the name does not resolve.
hostent* gethostbyname(const char* name);
// "a.b.c.d" (and the shorter BSD forms, with octal and hex parts) in
// network byte order; INADDR_NONE when the text is not an address.
u_long inet_addr(const char* text);

}  // namespace winsock
