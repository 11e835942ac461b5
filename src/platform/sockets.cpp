/*
 * Answers the Windows socket calls with BSD ones: arguments are checked against the Windows
 * values, addresses and option values are converted, and errno becomes a WSA code kept per thread.
 * Calls that take a SOCKET first pass it through Fd, which checks the startup count and looks the
 * number up in a mutex-guarded set of open descriptors. socket and accept add to that set,
 * closesocket removes from it. WSAStartup has to come first, and WSAGetLastError has to run on the
 * thread whose call failed.
 */
#include "platform/sockets.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The Windows values, taken before the BSD headers turn these names into
// macros with other values.
namespace {
// From the BSD includes onward the plain names mean the host's values, so caller arguments are
// compared with these copies. A caller's SOL_SOCKET is 0xFFFF and must match kWinSolSocket, while
// ::getsockopt is given the host's macro.
constexpr int kWinAfInet = winsock::AF_INET;
constexpr int kWinSockStream = winsock::SOCK_STREAM;
constexpr int kWinIpprotoTcp = winsock::IPPROTO_TCP;
constexpr int kWinSolSocket = winsock::SOL_SOCKET;
constexpr int kWinSoError = winsock::SO_ERROR;
constexpr long kWinFionbio = winsock::FIONBIO;
constexpr int kWinSdReceive = winsock::SD_RECEIVE;
constexpr int kWinSdSend = winsock::SD_SEND;
constexpr winsock::u_long kWinInaddrNone = winsock::INADDR_NONE;
}  // namespace

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using winsock::SOCKET;

// WSAStartup calls not yet matched by a WSACleanup; Started() passes while this is above zero.
std::atomic<int> g_started{0};
// Written on failure and by WSASetLastError; a successful call leaves the previous code in place.
thread_local int t_lastError = 0;

// Held around each use of OpenSockets(), but not across the BSD calls, so a blocked recv does not
// stop other threads.
std::mutex g_socketsMutex;
// Built on first use, so a call made from another file's static initialiser still finds a
// constructed set.
std::set<int>& OpenSockets() {
    static std::set<int> s;
    return s;
}

// Several errno values share one WSA code, and a value without a case becomes WSAEINVAL. That
// includes zero, so callers must pass a real error.
int WsaFromErrno(int err) {
    switch (err) {
        case EINTR:
            return winsock::WSAEINTR;
        case EBADF:
            return winsock::WSAENOTSOCK;
        case EACCES:
        case EPERM:
            return winsock::WSAEACCES;
        case EFAULT:
            return winsock::WSAEFAULT;
        case EINVAL:
            return winsock::WSAEINVAL;
        case EMFILE:
        case ENFILE:
            return winsock::WSAEMFILE;
        // EWOULDBLOCK has no label of its own: on Linux it equals EAGAIN, and a duplicate case
        // would not compile.
        case EAGAIN:
        case EINPROGRESS:
            return winsock::WSAEWOULDBLOCK;
        case EALREADY:
            return winsock::WSAEALREADY;
        case ENOTSOCK:
            return winsock::WSAENOTSOCK;
        case EMSGSIZE:
            return winsock::WSAEMSGSIZE;
        case ENOPROTOOPT:
            return winsock::WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return winsock::WSAEPROTONOSUPPORT;
        case EOPNOTSUPP:
            return winsock::WSAEOPNOTSUPP;
        case EAFNOSUPPORT:
            return winsock::WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return winsock::WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return winsock::WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return winsock::WSAENETDOWN;
        case ENETUNREACH:
            return winsock::WSAENETUNREACH;
        case ENETRESET:
            return winsock::WSAENETRESET;
        case ECONNABORTED:
            return winsock::WSAECONNABORTED;
        case ECONNRESET:
        // EPIPE comes from send, where MSG_NOSIGNAL suppresses the signal and leaves only this
        // error to report.
        case EPIPE:
            return winsock::WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return winsock::WSAENOBUFS;
        case EISCONN:
            return winsock::WSAEISCONN;
        case ENOTCONN:
            return winsock::WSAENOTCONN;
        case ESHUTDOWN:
            return winsock::WSAESHUTDOWN;
        case ETIMEDOUT:
            return winsock::WSAETIMEDOUT;
        case ECONNREFUSED:
            return winsock::WSAECONNREFUSED;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return winsock::WSAEHOSTUNREACH;
        default:
            return winsock::WSAEINVAL;
    }
}

// Returns SOCKET_ERROR so that a caller can record the code and leave in one statement. Functions
// that answer a SOCKET drop the result and return INVALID_SOCKET themselves.
int Fail(int wsaError) {
    t_lastError = wsaError;
    return winsock::SOCKET_ERROR;
}
// Reads errno, so it must run straight after the failed call, before another library call can
// change it.
int FailErrno() { return Fail(WsaFromErrno(errno)); }

bool Started() {
    if (g_started.load() > 0) return true;
    t_lastError = winsock::WSANOTINITIALISED;
    return false;
}

// The descriptor of a socket this layer opened, or -1 (error set).
int Fd(SOCKET s) {
    if (!Started()) return -1;
    // SOCKET is pointer-sized, so the cast below could drop high bits: on a 64-bit build
    // 0x100000005 would become descriptor 5. INVALID_SOCKET is stopped here as well.
    if (s > static_cast<SOCKET>(0x7FFFFFFF)) {
        t_lastError = winsock::WSAENOTSOCK;
        return -1;
    }
    const int fd = static_cast<int>(s);
    std::lock_guard<std::mutex> lock(g_socketsMutex);
    if (!OpenSockets().count(fd)) {
        t_lastError = winsock::WSAENOTSOCK;
        return -1;
    }
    return fd;
}

// Callers hand over a descriptor they have just opened; from here on closesocket is what closes
// it.
SOCKET Register(int fd) {
    std::lock_guard<std::mutex> lock(g_socketsMutex);
    OpenSockets().insert(fd);
    return static_cast<SOCKET>(fd);
}

// Fills *out only on success; on failure the error is already set and *out is untouched.
bool ToBsd(const winsock::sockaddr* address, int length, ::sockaddr_in* out) {
    if (!address || length < static_cast<int>(sizeof(winsock::sockaddr_in))) {
        t_lastError = winsock::WSAEFAULT;
        return false;
    }
    winsock::sockaddr_in in;
    // Copied rather than cast, so the caller's buffer needs no particular alignment and is not
    // read through an unrelated type.
    std::memcpy(&in, address, sizeof in);
    if (in.sin_family != kWinAfInet) {
        t_lastError = winsock::WSAEAFNOSUPPORT;
        return false;
    }
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    // Port and address are in network byte order in both layouts, so they are copied without
    // swapping.
    out->sin_port = in.sin_port;
    out->sin_addr.s_addr = in.sin_addr.s_addr;
    return true;
}

// The length is in and out: at least 16 on entry, exactly 16 on return. getsockname relies on the
// null checks here and makes none of its own.
int FromBsd(const ::sockaddr_in& in, winsock::sockaddr* address, int* length) {
    if (!address || !length || *length < static_cast<int>(sizeof(winsock::sockaddr_in)))
        return Fail(winsock::WSAEFAULT);
    winsock::sockaddr_in out{};
    out.sin_family = static_cast<short>(kWinAfInet);
    out.sin_port = in.sin_port;
    out.sin_addr.s_addr = in.sin_addr.s_addr;
    std::memcpy(address, &out, sizeof out);
    *length = sizeof out;
    return 0;
}

}  // namespace

namespace winsock {

int WSAStartup(WORD version, WSADATA* data) {
    // The low byte is the major version. 0x0101 has 1 there and passes, and wVersion then answers
    // 0x0101. A refusal returns the code directly, without touching the count or the last error,
    // so it needs no WSACleanup.
    if ((version & 0xFF) < 1) return WSAVERNOTSUPPORTED;
    if (data) {
        // Clearing the record first leaves the fields not set below, iMaxUdpDg and lpVendorInfo,
        // at zero and null.
        std::memset(data, 0, sizeof *data);
        data->wVersion = std::min<WORD>(version, 0x0202);
        data->wHighVersion = 0x0202;
        std::strcpy(data->szDescription, "BSD sockets");
        std::strcpy(data->szSystemStatus, "Running");
        data->iMaxSockets = 0xFFFF;
    }
    g_started.fetch_add(1);
    return 0;
}

int WSACleanup() {
    // A failed exchange reloads n, so the loop tests the fresh count each time. Two threads racing
    // on a count of 1 cannot take it to -1: one succeeds, the other sees 0 and fails.
    int n = g_started.load();
    while (n > 0 && !g_started.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) return Fail(WSANOTINITIALISED);
    return 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

SOCKET socket(int af, int type, int protocol) {
    if (!Started()) return INVALID_SOCKET;
    if (af != kWinAfInet) {
        t_lastError = WSAEAFNOSUPPORT;
        return INVALID_SOCKET;
    }
    // Protocol 0 and TCP mean the same for a stream socket, so both are accepted and the kernel is
    // passed 0.
    if (type != kWinSockStream || (protocol != 0 && protocol != kWinIpprotoTcp)) {
        t_lastError = WSAEPROTONOSUPPORT;
        return INVALID_SOCKET;
    }
    // SOCK_CLOEXEC keeps the descriptor from leaking into a program the process later executes.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FailErrno();
        return INVALID_SOCKET;
    }
    return Register(fd);
}

int closesocket(SOCKET s) {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    {
        // The entry goes before the descriptor is closed. Once closed, the number can be reused by
        // another thread's socket or accept, and a late erase would remove that new socket's
        // registration.
        std::lock_guard<std::mutex> lock(g_socketsMutex);
        OpenSockets().erase(fd);
    }
    ::close(fd);
    return 0;
}

int bind(SOCKET s, const sockaddr* address, int length) {
    int fd = Fd(s);
    ::sockaddr_in in;
    // The test on fd comes first so that ToBsd is skipped on a bad socket and cannot replace the
    // error Fd has set.
    if (fd < 0 || !ToBsd(address, length, &in)) return SOCKET_ERROR;
    if (::bind(fd, reinterpret_cast<::sockaddr*>(&in), sizeof in) != 0) return FailErrno();
    return 0;
}

int listen(SOCKET s, int backlog) {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    if (::listen(fd, backlog) != 0) return FailErrno();
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* length) {
    int fd = Fd(s);
    if (fd < 0) return INVALID_SOCKET;
    ::sockaddr_in in{};
    socklen_t len = sizeof in;
    int c;
    // A signal that interrupts the wait is hidden from the caller by waiting again.
    do {
        c = ::accept4(fd, reinterpret_cast<::sockaddr*>(&in), &len, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    if (c < 0) {
        FailErrno();
        return INVALID_SOCKET;
    }
    // A null address means the caller does not want the peer. If the peer cannot be stored, the
    // new connection is closed, since it is not registered yet and nobody else could close it.
    if (address && FromBsd(in, address, length) != 0) {
        ::close(c);
        return INVALID_SOCKET;
    }
    return Register(c);
}

int connect(SOCKET s, const sockaddr* address, int length) {
    int fd = Fd(s);
    ::sockaddr_in in;
    if (fd < 0 || !ToBsd(address, length, &in)) return SOCKET_ERROR;
    if (::connect(fd, reinterpret_cast<::sockaddr*>(&in), sizeof in) != 0) return FailErrno();
    return 0;
}

int getsockname(SOCKET s, sockaddr* address, int* length) {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    ::sockaddr_in in{};
    socklen_t len = sizeof in;
    if (::getsockname(fd, reinterpret_cast<::sockaddr*>(&in), &len) != 0) return FailErrno();
    return FromBsd(in, address, length);
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    // The pending socket error is the single option supported, typically read after a non-blocking
    // connect.
    if (level != kWinSolSocket || name != kWinSoError) return Fail(WSAENOPROTOOPT);
    if (!value || !length || *length < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it in the kernel, so a second query answers 0 unless a new
    // error has occurred.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return FailErrno();
    // Zero has to bypass the mapping, whose default case would report a healthy socket as
    // WSAEINVAL.
    int wsa = err == 0 ? 0 : WsaFromErrno(err);
    std::memcpy(value, &wsa, sizeof wsa);
    *length = sizeof wsa;
    return 0;
}

int shutdown(SOCKET s, int how) {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    // Any value other than SD_RECEIVE and SD_SEND shuts both directions.
    int bsd = how == kWinSdReceive ? SHUT_RD : how == kWinSdSend ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(fd, bsd) != 0) return FailErrno();
    return 0;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    // A null buffer is accepted with length 0. A negative length must stop here, as the cast to
    // size_t would make it enormous.
    if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
    if (flags != 0) return Fail(WSAEOPNOTSUPP);
    ssize_t n;
    do {
        n = ::send(fd, buffer, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FailErrno();
    // May be less than length, so the caller has to send the rest itself.
    return static_cast<int>(n);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
    if (flags != 0) return Fail(WSAEOPNOTSUPP);
    ssize_t n;
    do {
        n = ::recv(fd, buffer, static_cast<std::size_t>(length), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FailErrno();
    // Zero means the peer closed its side in order, or that length was 0.
    return static_cast<int>(n);
}

// Flattens the sets into one poll array, in the order read, write, except, then walks the results
// in the same order to rebuild each set. A socket in two sets gets two entries and counts twice in
// the result.
int select(int, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout) {
    if (!Started()) return SOCKET_ERROR;
    struct Entry {
        SOCKET s;
        int fd;
    };
    std::vector<::pollfd> polls;
    std::vector<Entry> entries;
    auto add = [&](fd_set* set, short events) -> bool {
        if (!set) return true;
        // fd_count is the caller's to fill, so it is checked before it bounds the reads of
        // fd_array.
        if (set->fd_count > FD_SETSIZE) {
            t_lastError = WSAEINVAL;
            return false;
        }
        for (u_int i = 0; i < set->fd_count; ++i) {
            int fd = Fd(set->fd_array[i]);
            if (fd < 0) return false;
            polls.push_back(::pollfd{fd, events, 0});
            entries.push_back(Entry{set->fd_array[i], fd});
        }
        return true;
    };
    if (!add(readSet, POLLIN) || !add(writeSet, POLLOUT) || !add(exceptSet, POLLPRI)) return SOCKET_ERROR;
    if (polls.empty()) return Fail(WSAEINVAL);
    int ms = -1;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Fail(WSAEINVAL);
        // Microseconds round up, so a short wait does not turn into a poll that returns at once: 0
        // s and 1 us gives 1 ms, 1 s and 500 us gives 1001 ms. The sum is 64-bit because tv_sec *
        // 1000 can exceed 32 bits; the next line caps it at what poll's int holds.
        std::int64_t total = std::int64_t{timeout->tv_sec} * 1000 + (timeout->tv_usec + 999) / 1000;
        ms = static_cast<int>(std::min<std::int64_t>(total, 0x7FFFFFFF));
    }
    int rc;
    do {
        rc = ::poll(polls.data(), polls.size(), ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return FailErrno();

    // Index into polls shared by the three collect calls; it matches only while they run in the
    // order of the add calls. A null set added no entries and moves k by none.
    std::size_t k = 0;
    int ready = 0;
    auto collect = [&](fd_set* set, auto isReady) {
        if (!set) return;
        // Built aside because fd_count of the original still bounds the loop; the caller's set is
        // replaced afterwards.
        fd_set out{};
        for (u_int i = 0; i < set->fd_count; ++i, ++k)
            if (isReady(polls[k].revents)) {
                winsock::FD_SET(entries[k].s, &out);
                ++ready;
            }
        *set = out;
    };
    // Windows reports a closed or reset connection as readable (recv then
    // tells which), a failed connection attempt as an exception only.
    collect(readSet, [](short r) { return (r & (POLLIN | POLLHUP | POLLERR)) != 0; });
    // poll reports POLLERR even when it was not asked for, often along with POLLOUT, so a failed
    // connect has to be filtered out here.
    collect(writeSet, [](short r) { return (r & POLLOUT) != 0 && (r & POLLERR) == 0; });
    collect(exceptSet, [](short r) { return (r & (POLLPRI | POLLERR)) != 0; });
    return ready;
}

int ioctlsocket(SOCKET s, long command, u_long* argp) {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    if (command != kWinFionbio) return Fail(WSAEINVAL);
    if (!argp) return Fail(WSAEFAULT);
    // The current flags are read first so that only O_NONBLOCK changes and the others survive.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return FailErrno();
    flags = *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(fd, F_SETFL, flags) != 0) return FailErrno();
    return 0;
}

hostent* gethostbyname(const char* name) {
    if (!Started()) return nullptr;
    if (!name) {
        t_lastError = WSAEFAULT;
        return nullptr;
    }
    // The returned hostent points into this record, so it is kept per thread and overwritten by
    // that thread's next successful lookup.
    struct Storage {
        std::string name;
        std::vector<u_long> addresses;
        std::vector<char*> list;
        char* aliases[1] = {nullptr};
        hostent entry{};
    };
    thread_local Storage st;
    ::addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ::addrinfo* res = nullptr;
    int rc = ::getaddrinfo(name, nullptr, &hints, &res);
    if (rc != 0 || !res) {
        t_lastError = rc == EAI_AGAIN ? WSATRY_AGAIN : WSAHOST_NOT_FOUND;
        if (res) ::freeaddrinfo(res);
        return nullptr;
    }
    st.addresses.clear();
    st.name = res->ai_canonname ? res->ai_canonname : name;
    // At most 16 distinct addresses are kept, in the resolver's order.
    for (::addrinfo* a = res; a && st.addresses.size() < 16; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(::sockaddr_in)) continue;
        u_long addr = reinterpret_cast<const ::sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        if (std::find(st.addresses.begin(), st.addresses.end(), addr) == st.addresses.end())
            st.addresses.push_back(addr);
    }
    ::freeaddrinfo(res);
    if (st.addresses.empty()) {
        t_lastError = WSANO_DATA;
        return nullptr;
    }
    st.list.clear();
    // The list holds pointers into st.addresses, so it is built only after that vector is
    // complete; a later push_back could move the elements and leave them dangling.
    for (u_long& a : st.addresses) st.list.push_back(reinterpret_cast<char*>(&a));
    st.list.push_back(nullptr);
    st.entry.h_name = st.name.data();
    st.entry.h_aliases = st.aliases;
    st.entry.h_addrtype = static_cast<short>(kWinAfInet);
    st.entry.h_length = sizeof(u_long);
    st.entry.h_addr_list = st.list.data();
    return &st.entry;
}

u_long inet_addr(const char* text) {
    if (!text || !*text) return kWinInaddrNone;
    // Up to four parts, each decimal, octal (leading 0) or hex (0x); the
    // last part fills the remaining bytes, as BSD's inet_aton reads it.
    std::uint64_t parts[4];
    int count = 0;
    const char* p = text;
    for (;;) {
        // Reached with count 4 only after a fourth dot, so "1.2.3.4.5" and "1.2.3.4." are refused.
        if (count == 4) return kWinInaddrNone;
        int base = 10;
        if (*p == '0') {
            base = 8;
            if (p[1] == 'x' || p[1] == 'X') {
                base = 16;
                p += 2;
            }
        }
        std::uint64_t v = 0;
        int digits = 0;
        for (;; ++p, ++digits) {
            int d;
            if (*p >= '0' && *p <= '9')
                d = *p - '0';
            else if (base == 16 && *p >= 'a' && *p <= 'f')
                d = *p - 'a' + 10;
            else if (base == 16 && *p >= 'A' && *p <= 'F')
                d = *p - 'A' + 10;
            else
                break;
            // Catches 8 and 9 in an octal part, as in "08".
            if (d >= base) return kWinInaddrNone;
            v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            // Tested after each digit, so v stays far below the 64-bit limit however long the text
            // is.
            if (v > 0xFFFFFFFFu) return kWinInaddrNone;
        }
        // Refuses an empty part ("1..2") and a bare "0x". Base 8 needs no test, because its
        // leading 0 was counted as a digit.
        if (digits == 0 && base != 8) return kWinInaddrNone;
        parts[count++] = v;
        if (*p == '.') {
            ++p;
            continue;
        }
        if (*p != 0) return kWinInaddrNone;
        break;
    }
    std::uint64_t value;
    // The last part covers the bytes the others leave: "127.1" gives 127 << 24 | 1 = 0x7F000001,
    // and "10.1.2" gives 0x0A010002.
    switch (count) {
        case 1:
            value = parts[0];
            break;
        case 2:
            if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return kWinInaddrNone;
            value = parts[0] << 24 | parts[1];
            break;
        case 3:
            if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return kWinInaddrNone;
            value = parts[0] << 24 | parts[1] << 16 | parts[2];
            break;
        default:
            for (int i = 0; i < 4; ++i)
                if (parts[i] > 0xFF) return kWinInaddrNone;
            value = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
            break;
    }
    return htonl(static_cast<u_long>(value));
}

}  // namespace winsock
