// Windows Sockets over BSD sockets: the shapes and rules the CDDB client
// relies on, all on the loopback interface.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sockets.h"
#include "platform/sync.h"
#include "test_server.h"

namespace ws = winsock;

namespace {

// Pairs one WSAStartup with one WSACleanup, so a test that an ASSERT ends early still gives its
// startup back. Declare it before the first socket call.
class Wsa {
public:
    Wsa() { EXPECT_EQ(ws::WSAStartup(0x0101, &data_), 0); }
    ~Wsa() { ws::WSACleanup(); }

private:
    ws::WSADATA data_;
};

ws::sockaddr_in Loopback(std::uint16_t port) {
    ws::sockaddr_in a{};
    a.sin_family = ws::AF_INET;
    a.sin_port = ws::htons(port);
    a.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    return a;
}

// Puts s in all three sets but passes on only those asked for; a flag whose set was not asked for
// comes back false. The return value is select's own count, in which a socket ready in two sets
// counts twice.
int Select(ws::SOCKET s, bool read, bool write, bool except, int ms, bool* r, bool* w, bool* e) {
    ws::fd_set rs, wset, es;
    ws::FD_ZERO(&rs);
    ws::FD_ZERO(&wset);
    ws::FD_ZERO(&es);
    ws::FD_SET(s, &rs);
    ws::FD_SET(s, &wset);
    ws::FD_SET(s, &es);
    // Splits milliseconds into seconds and microseconds: 2000 gives 2 and 0, 1500 gives 1 and
    // 500000.
    ws::timeval tv{ms / 1000, ms % 1000 * 1000};
    int n = ws::select(0, read ? &rs : nullptr, write ? &wset : nullptr, except ? &es : nullptr, &tv);
    *r = read && ws::FD_ISSET(s, &rs);
    *w = write && ws::FD_ISSET(s, &wset);
    *e = except && ws::FD_ISSET(s, &es);
    return n;
}

}  // namespace

TEST(Sockets, InetAddrReadsDottedForms) {
    // The last part fills the bytes that are left: in 10.1.515 the 515 is 0x0203 and becomes the
    // final two bytes. A leading 0 means octal, so 012 is 10, while 08 fails because 8 is no octal
    // digit. 4294967294 is one below INADDR_NONE, the highest value that can be told from an
    // error.
    struct Case {
        const char* text;
        ws::u_long hostOrder;
    } cases[] = {
        {"127.0.0.1", 0x7F000001},     {"10.1.2.3", 0x0A010203},       {"0x7f.1", 0x7F000001},
        {"127.1", 0x7F000001},         {"10.1.515", 0x0A010203},       {"012.0.0.1", 0x0A000001},
        {"4294967294", 0xFFFFFFFE},    {"256.0.0.1", ws::INADDR_NONE}, {"1.2.3.4.5", ws::INADDR_NONE},
        {"1..2", ws::INADDR_NONE},     {"08.1.1.1", ws::INADDR_NONE},  {"host.example", ws::INADDR_NONE},
        {"1.2.3.4 ", ws::INADDR_NONE}, {"", ws::INADDR_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(ws::ntohl(ws::inet_addr(c.text)), c.hostOrder) << c.text;
}

TEST(Sockets, StartupAndSocketValuesAreChecked) {
    // These four checks need a process with no startup outstanding, so they come before the Wsa
    // object. The refused version must not count as a startup, which the failing socket and
    // cleanup calls show.
    EXPECT_EQ(ws::WSAStartup(0x0000, nullptr), ws::WSAVERNOTSUPPORTED);
    EXPECT_EQ(ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
    EXPECT_EQ(ws::WSACleanup(), ws::SOCKET_ERROR);
    Wsa wsa;
    // Values this layer did not hand out are never taken as descriptors.
    for (ws::SOCKET s : {ws::SOCKET{0}, ws::SOCKET{1}, ws::SOCKET{2}, ws::INVALID_SOCKET}) {
        EXPECT_EQ(ws::closesocket(s), ws::SOCKET_ERROR);
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
    }
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ASSERT_NE(s, ws::INVALID_SOCKET);
    EXPECT_EQ(ws::closesocket(s), 0);
    EXPECT_EQ(ws::closesocket(s), ws::SOCKET_ERROR);  // closed once only
    ws::fd_set empty;
    ws::FD_ZERO(&empty);
    ws::timeval tv{0, 0};
    // Winsock refuses a select without sockets, where BSD would treat it as a plain wait.
    EXPECT_EQ(ws::select(0, &empty, nullptr, nullptr, &tv), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
    // The set holds each socket once and at most FD_SETSIZE of them.
    ws::fd_set set;
    ws::FD_ZERO(&set);
    // With Winsock's usual FD_SETSIZE of 64, the values 100 to 163 get in and the rest are
    // dropped. Removing 150 then has to leave 163, the last one in, still findable.
    for (ws::SOCKET v = 100; v < 200; ++v) ws::FD_SET(v, &set);
    ws::FD_SET(100, &set);
    EXPECT_EQ(set.fd_count, ws::FD_SETSIZE);
    ws::FD_CLR(150, &set);
    EXPECT_FALSE(ws::FD_ISSET(150, &set));
    EXPECT_TRUE(ws::FD_ISSET(163, &set));
    EXPECT_EQ(set.fd_count, ws::FD_SETSIZE - 1);
}

TEST(Sockets, ConnectionsAsWindowsReportsThem) {
    Wsa wsa;
    // Refused, blocking: the error at once.
    ws::sockaddr_in closed = Loopback(ClosedPort());
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    EXPECT_EQ(ws::connect(s, reinterpret_cast<ws::sockaddr*>(&closed), sizeof closed), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNREFUSED);
    ws::closesocket(s);
    // Refused, non-blocking: WSAEWOULDBLOCK, then the exception set, not the write set.
    s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ws::u_long on = 1;
    EXPECT_EQ(ws::ioctlsocket(s, ws::FIONBIO, &on), 0);
    EXPECT_EQ(ws::connect(s, reinterpret_cast<ws::sockaddr*>(&closed), sizeof closed), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    bool r, w, e;
    // The count of 1 matters: BSD select marks a failed connect as writable, while Winsock reports
    // it in the exception set alone.
    EXPECT_EQ(Select(s, false, true, true, 2000, &r, &w, &e), 1);
    EXPECT_FALSE(w);
    EXPECT_TRUE(e);
    int err = 0, len = sizeof err;
    // The connect call itself said only WSAEWOULDBLOCK, so the real reason has to be fetched from
    // the socket.
    EXPECT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char*>(&err), &len), 0);
    EXPECT_EQ(err, ws::WSAECONNREFUSED);
    ws::closesocket(s);

    // A listener: accept, data both ways, a closed peer reads as readable with 0 bytes.
    ws::SOCKET l = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ws::sockaddr_in any = Loopback(0);
    ASSERT_EQ(ws::bind(l, reinterpret_cast<ws::sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(ws::listen(l, 4), 0);
    int alen = sizeof any;
    // Binding to port 0 lets the system choose; this call writes the chosen port into any, which
    // is then copied as the address to connect to.
    ASSERT_EQ(ws::getsockname(l, reinterpret_cast<ws::sockaddr*>(&any), &alen), 0);
    ws::hostent* h = ws::gethostbyname("127.0.0.1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_length, 4);
    ws::sockaddr_in to = any;
    std::memcpy(&to.sin_addr, h->h_addr_list[0], 4);
    s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ASSERT_EQ(ws::connect(s, reinterpret_cast<ws::sockaddr*>(&to), sizeof to), 0);
    // One thread can play both sides because the system completes the connect from the listen
    // queue before accept is called.
    ws::SOCKET c = ws::accept(l, nullptr, nullptr);
    ASSERT_NE(c, ws::INVALID_SOCKET);
    EXPECT_EQ(Select(s, true, false, false, 0, &r, &w, &e), 0);  // nothing to read yet
    EXPECT_EQ(ws::send(c, "hello", 5, 0), 5);
    EXPECT_EQ(Select(s, true, true, false, 1000, &r, &w, &e), 2);
    EXPECT_TRUE(r && w);
    char buf[16];
    EXPECT_EQ(ws::recv(s, buf, sizeof buf, 0), 5);
    ws::closesocket(c);
    EXPECT_EQ(Select(s, true, false, false, 1000, &r, &w, &e), 1);
    EXPECT_EQ(ws::recv(s, buf, sizeof buf, 0), 0);
    // Sending to a closed peer fails with an error, never a signal.
    for (int i = 0; i < 100 && ws::send(s, "x", 1, 0) == 1;) ++i, Sleep(1);
    // A send just after the peer's close can still succeed, since the reset comes back later. The
    // loop above therefore sends up to 100 single bytes a millisecond apart until one fails, and
    // this send must then fail too.
    EXPECT_EQ(ws::send(s, "x", 1, 0), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
    ws::closesocket(s);
    ws::closesocket(l);
}
