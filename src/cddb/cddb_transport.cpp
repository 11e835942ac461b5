// The link to a CDDB server: one TCP connection at a time, every wait
// bounded, commands wrapped as cddbp lines or HTTP/1.0 requests.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cddb/cddb_client.h"
#include "platform/sync.h"

namespace ws = winsock;

namespace {

// Readiness is polled in short slices so a stop request is seen promptly.
constexpr DWORD kPollSliceMs = 10;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A host name or dotted address: nothing that could change the request
// line it is written into.
bool IsHostText(const std::string& host) {
    // Colons are refused too, so "host:80" fails; the port travels separately.
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-'))
            return false;
    return true;
}

// Finds CR and LF among others, which would end a header line early. The unsigned cast keeps bytes
// from 0x80 up from comparing as negative and counting as controls.
bool HasControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// Whether this connection is the one the proxy credentials are for.
bool SendsCredentials(const CDDBClient& c) {
    // Both the HTTP form and a connection to exactly the proxy's host and port are required, so a
    // direct link to the server never qualifies.
    return c.proxyAuthEnabled && !c.proxyUser.empty() && !c.proxyPassword.empty() && c.httpMode &&
           c.proxyEnabled && c.connectHost == c.proxyHost && c.connectPort == c.proxyPort;
}

}  // namespace

std::string Base64Encode(const std::string& text) {
    std::string out;
    // Four characters per three bytes, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((text.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const std::uint32_t b0 = static_cast<unsigned char>(text[i]);
        const std::uint32_t b1 = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const std::uint32_t b2 = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        // Three bytes form 24 bits, read back as four 6-bit indexes. "Ma" gives 0x4D6100, indexes
        // 19, 22 and 4, hence "TWE" and one "=" for the absent third byte.
        const std::uint32_t v = b0 << 16 | b1 << 8 | b2;
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += i + 1 < text.size() ? kBase64[v >> 6 & 63] : '=';
        out += i + 2 < text.size() ? kBase64[v & 63] : '=';
    }
    return out;
}

// Fills exactly size bytes: the encoding is cut to fit, or padded with zeros. A terminator is
// present only when size exceeds the encoded length. The result is 0 in every case, so it tells
// the caller nothing about a cut.
int Base64Encode(const char* text, char* out, std::uint32_t size) {
    if (!out) return 0;
    const std::string encoded = Base64Encode(std::string(text ? text : ""));
    const std::size_t n = std::min<std::size_t>(encoded.size(), size);
    std::memcpy(out, encoded.data(), n);
    if (n < size) std::memset(out + n, 0, size - n);
    return 0;
}

std::string PercentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Unsigned, so that b >> 4 stays within 0 to 15 as an index; byte 0xE9 becomes "%E9".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// Waits until the socket can be read or written. The caller supplies start, so several waits can
// share one limit. False means stop, time up or a socket error; only the last sets *failed, which
// is never cleared here.
bool CDDBClient::WaitReady(bool forWrite, DWORD start, DWORD limit, bool* failed) {
    for (;;) {
        if (stopRequested) return false;
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        const DWORD spent = GetTickCount() - start;
        if (spent >= limit) return false;
        const DWORD slice = std::min(kPollSliceMs, limit - spent);
        // select overwrites its sets, so they are built again for each slice.
        ws::fd_set set, errors;
        ws::FD_ZERO(&set);
        ws::FD_ZERO(&errors);
        ws::FD_SET(socketHandle, &set);
        ws::FD_SET(socketHandle, &errors);
        ws::timeval tv{static_cast<LONG>(slice / 1000), static_cast<LONG>(slice % 1000 * 1000)};
        // Winsock ignores the first argument and reports a failed non-blocking connect through the
        // error set, which is why that set is watched even when waiting to write.
        const int n = ws::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &errors, &tv);
        if (n == ws::SOCKET_ERROR || ws::FD_ISSET(socketHandle, &errors)) {
            if (failed) *failed = true;
            return false;
        }
        if (n > 0) return true;
    }
}

// Each successful Connect holds one WSAStartup and one socket, both given back by Disconnect.
// Every failure after the startup goes through fail, which undoes the same two, so the counts stay
// balanced.
bool CDDBClient::Connect(const std::string& host, std::int32_t port) {
    Disconnect();
    ws::WSADATA data;
    if (ws::WSAStartup(0x0101, &data) != 0) return false;
    auto fail = [&](ws::SOCKET s) {
        if (s != ws::INVALID_SOCKET) ws::closesocket(s);
        ws::WSACleanup();
        return false;
    };
    if (port < 1 || port > 65535 || !IsHostText(host)) return fail(ws::INVALID_SOCKET);
    const ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    if (s == ws::INVALID_SOCKET) return fail(s);

    ws::sockaddr_in address{};
    address.sin_family = ws::AF_INET;
    address.sin_port = ws::htons(static_cast<ws::u_short>(port));
    if (ws::hostent* h = ws::gethostbyname(host.c_str()); h && h->h_addr_list && h->h_addr_list[0]) {
        // The address belongs to Winsock's own buffer, so it is copied out, never more than the
        // field holds.
        std::memcpy(&address.sin_addr, h->h_addr_list[0],
                    std::min<std::size_t>(sizeof address.sin_addr,
                                          static_cast<std::size_t>(std::max<short>(h->h_length, 0))));
    } else {
        address.sin_addr.s_addr = ws::inet_addr(host.c_str());
        if (address.sin_addr.s_addr == ws::INADDR_NONE) return fail(s);
    }

    // Non-blocking from the start, so a connection that never completes
    // fails at the connection limit instead of the system's.
    ws::u_long on = 1;
    if (ws::ioctlsocket(s, ws::FIONBIO, &on) != 0) return fail(s);
    const int rc = ws::connect(s, reinterpret_cast<const ws::sockaddr*>(&address), sizeof address);
    // WSAEWOULDBLOCK is the normal answer here: the connection is still under way and is awaited
    // below.
    if (rc != 0 && ws::WSAGetLastError() != ws::WSAEWOULDBLOCK) return fail(s);

    // WaitReady works on the member, so the handle is stored before the connection is known to
    // stand. The failure paths reset it before closing s, or a later Disconnect would close it and
    // call WSACleanup a second time.
    socketHandle = s;
    bool failed = false;
    if (rc != 0 && !WaitReady(true, GetTickCount(), connectTimeoutMs, &failed)) {
        socketHandle = ws::INVALID_SOCKET;
        return fail(s);
    }
    int error = 0;
    int length = sizeof error;
    // The end of the wait does not prove success; the socket's pending error gives the outcome of
    // the connect.
    if (ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 ||
        error != 0 || stopRequested) {
        socketHandle = ws::INVALID_SOCKET;
        return fail(s);
    }
    return true;
}

// May be called repeatedly: the handle marks whether there is anything to release, and 1 is
// returned either way.
int CDDBClient::Disconnect() {
    if (socketHandle != ws::INVALID_SOCKET) {
        ws::closesocket(socketHandle);
        ws::WSACleanup();
        socketHandle = ws::INVALID_SOCKET;
    }
    return 1;
}

bool CDDBClient::SendText(const std::string& text) {
    if (socketHandle == ws::INVALID_SOCKET) return false;
    // Taken once, so timeoutMs bounds the whole text and not each partial send.
    const DWORD start = GetTickCount();
    std::size_t sent = 0;
    // A partial send is continued until the whole text is out or time is up.
    while (sent < text.size()) {
        if (!WaitReady(true, start, timeoutMs, nullptr)) return false;
        const std::size_t chunk = std::min<std::size_t>(text.size() - sent, 0x7FFFFFFF);
        const int n = ws::send(socketHandle, text.data() + sent, static_cast<int>(chunk), 0);
        if (n == ws::SOCKET_ERROR) {
            if (ws::WSAGetLastError() == ws::WSAEWOULDBLOCK) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends to reply until the peer closes, an error occurs, a stop is requested or timeoutMs runs
// out. It looks for no end mark in the text. Data received before such an end is kept, so the
// result can be true while *failed is set too.
bool CDDBClient::ReceiveInto(std::string& reply, bool* failed) {
    *failed = false;
    if (socketHandle == ws::INVALID_SOCKET) {
        *failed = true;
        return false;
    }
    const DWORD start = GetTickCount();
    const std::size_t before = reply.size();
    char buffer[4096];
    for (;;) {
        if (!WaitReady(false, start, timeoutMs, nullptr)) break;
        const int n = ws::recv(socketHandle, buffer, 4095, 0);
        if (n == ws::SOCKET_ERROR) {
            if (ws::WSAGetLastError() == ws::WSAEWOULDBLOCK) continue;
            *failed = true;
            break;
        }
        if (n == 0) break;
        // Within each received block, bytes from the first NUL on are dropped.
        reply.append(buffer, strnlen(buffer, static_cast<std::size_t>(n)));
        if (reply.size() - before > kCddbMaxReply) {
            // Too long a reply is taken back whole, leaving the caller's earlier text as it was.
            reply.resize(before);
            *failed = true;
            return false;
        }
    }
    return reply.size() > before;
}

bool CDDBClient::ReceiveText(std::string& reply) {
    bool failed = false;
    return ReceiveInto(reply, &failed);
}

// In cddbp form the command uses the connection already open; in HTTP form each command opens a
// new one. An empty reply stands for failure in both.
std::string& CDDBClient::Transact(std::string& reply, const std::string& command) {
    reply.clear();
    if (!httpMode) {
        if (SendText(command + "\r\n")) ReceiveText(reply);
        return reply;
    }
    Disconnect();
    if (!Connect(connectHost, connectPort)) return reply;
    std::string cmd = command;
    // A space would end the URL in the request line: "cddb read rock" is sent as "cddb+read+rock".
    std::replace(cmd.begin(), cmd.end(), ' ', '+');
    // Credentials that would break the header refuse the request before
    // anything is sent.
    const bool credentialsFit =
        !SendsCredentials(*this) || (!HasControl(proxyUser) && !HasControl(proxyPassword));
    bool ok = credentialsFit && IsHostText(serverHost) &&
              SendText("GET http://" + serverHost + "/~cddb/cddb.cgi?cmd=" + cmd + httpHelloSuffix +
                       " HTTP/1.0\r\n");
    // Must follow the request line and precede the empty line sent below, which closes the header.
    ok = ok && SendProxyAuthorization();
    if (!ok) {
        std::fputs("send string failed\n", stderr);
        return reply;
    }
    std::string response;
    if (SendText("\r\n")) ReceiveText(response);
    // "HTTP/1.0 " is nine characters long, so the status code starts at index 9. An empty response
    // fails this test as well.
    if (response.find("200") != 9) {
        std::fputs("Invalid Server Response\n\n", stderr);
        return reply;
    }
    const std::size_t body = response.find("\r\n\r\n");
    // Skips the four bytes of the blank line, leaving the body; without one, the whole response is
    // handed on.
    reply = body == std::string::npos || body == 0 ? response : response.substr(body + 4);
    return reply;
}

// Having nothing to send counts as success, so Transact goes on without the header.
bool CDDBClient::SendProxyAuthorization() {
    // Credentials go to the configured proxy only, never to a server.
    if (!SendsCredentials(*this)) return true;
    if (HasControl(proxyUser) || HasControl(proxyPassword)) return false;
    return SendText("Proxy-Authorization: Basic " + Base64Encode(proxyUser + ":" + proxyPassword) + "\r\n");
}
