/*
 * Gives the CDDB tests loopback peers with known behaviour: a scripted server, a port that refuses
 * connections and one that leaves them unanswered. The server thread takes one connection at a
 * time and hands it to the line handler or the HTTP handler, as chosen at construction. Replies
 * and the record of received text are shared with the test's thread under one mutex; the stop flag
 * and the connection count are atomic. A reply has to be set before the client sends the command
 * it answers.
 */
#include "test_server.h"

#include <chrono>

#include "platform/sync.h"

namespace ws = winsock;

namespace {

ws::SOCKET Listen(int backlog, std::uint16_t* port) {
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ws::sockaddr_in a{};
    a.sin_family = ws::AF_INET;
    a.sin_addr.s_addr = ws::htonl(ws::INADDR_LOOPBACK);
    ws::bind(s, reinterpret_cast<ws::sockaddr*>(&a), sizeof a);
    ws::listen(s, backlog);
    int len = sizeof a;
    // The port was left at 0 for the system to choose, so the real number is known only after
    // bind.
    ws::getsockname(s, reinterpret_cast<ws::sockaddr*>(&a), &len);
    *port = ws::ntohs(a.sin_port);
    return s;
}

bool Readable(ws::SOCKET s, int ms) {
    ws::fd_set set;
    ws::FD_ZERO(&set);
    ws::FD_SET(s, &set);
    // The whole wait goes into the microseconds field, so ms has to stay below 1000; the callers'
    // 20 gives 20000.
    ws::timeval tv{0, ms * 1000};
    return ws::select(0, &set, nullptr, nullptr, &tv) > 0;
}

}  // namespace

TestCddbServer::TestCddbServer(Form form) : form_(form) {
    ws::WSADATA data;
    ws::WSAStartup(0x0101, &data);
    listener_ = Listen(8, &port_);
    // Started last, because Run uses the listener at once.
    thread_ = std::thread([this] { Run(); });
}

TestCddbServer::~TestCddbServer() {
    stop_ = true;
    // Join before closing: until Run returns, it may still be waiting on the listener. Its waits
    // last 20 ms at a time, so it sees the stop flag soon.
    thread_.join();
    ws::closesocket(listener_);
    ws::WSACleanup();
}

void TestCddbServer::Answer(const std::string& command, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[command] = reply;
}

void TestCddbServer::SetGreeting(const std::string& greeting) {
    std::lock_guard<std::mutex> lock(mutex_);
    greeting_ = greeting;
}

void TestCddbServer::SetRawResponse(const std::string& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    rawResponse_ = response;
    // A separate flag lets an empty raw response count as set. From then on the answers table is
    // not used for HTTP.
    raw_ = true;
}

std::vector<std::string> TestCddbServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::string TestCddbServer::Reply(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = answers_.find(command);
    return it != answers_.end() ? it->second : "500 Unrecognized command.\r\n";
}

void TestCddbServer::Run() {
    while (!stop_) {
        if (!Readable(listener_, 20)) continue;
        ws::SOCKET c = ws::accept(listener_, nullptr, nullptr);
        if (c == ws::INVALID_SOCKET) continue;
        // Counted before any data is read, so a client that connects and sends nothing shows up
        // too.
        ++connections_;
        if (form_ == Form::Cddbp)
            ServeCddbp(c);
        else
            ServeHttp(c);
        ws::closesocket(c);
    }
}

bool TestCddbServer::SendAll(ws::SOCKET c, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // send may take only part of the text, so the loop goes on from what was accepted.
        int n = ws::send(c, text.data() + done, static_cast<int>(text.size() - done), 0);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int TestCddbServer::RecvSome(ws::SOCKET c, char* buffer, int size) {
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps. Stopping and the 20 second
    // limit both return 0, the same as a closed peer, so callers simply end the connection.
    while (!stop_ && GetTickCount() - start < 20000)
        if (Readable(c, 20)) return ws::recv(c, buffer, size, 0);
    return 0;
}

void TestCddbServer::ServeCddbp(ws::SOCKET c) {
    std::string greeting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        greeting = greeting_;
    }
    if (!SendAll(c, greeting)) return;
    std::string pending;
    char buf[4096];
    for (;;) {
        // One read may bring half a line or several. Only a complete line is taken out, and the
        // rest stays in pending for the next round.
        const std::size_t eol = pending.find("\r\n");
        if (eol == std::string::npos) {
            int n = RecvSome(c, buf, sizeof buf);
            if (n <= 0) return;
            pending.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        const std::string line = pending.substr(0, eol);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the reply is sent, so a client that has its reply can rely on
            // finding the line in Received.
            received_.push_back(pending.substr(0, eol + 2));
        }
        pending.erase(0, eol + 2);
        if (line == "quit") {
            SendAll(c, "230 test Closing connection.  Goodbye.\r\n");
            return;
        }
        if (!SendAll(c, Reply(line))) return;
    }
}

void TestCddbServer::ServeHttp(ws::SOCKET c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        int n = RecvSome(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    if (request.empty()) return;  // a connection that only proves the server is there
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(request);
    }
    std::string response;
    bool raw;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        response = rawResponse_;
        raw = raw_;
    }
    if (!raw) {
        std::string cmd;
        const std::size_t at = request.find("cmd=");
        if (at != std::string::npos) {
            const std::size_t end = request.find_first_of("& ", at + 4);
            // The value ends at the next parameter or at the space before the HTTP version: in
            // "cmd=a+b&x" at is 0 and end is 7, which leaves three characters, "a+b".
            cmd = request.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
        }
        response = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + Reply(cmd);
    }
    SendAll(c, response);
    // The built response carries no length, so the end of the stream is what tells the client it
    // is complete.
    ws::shutdown(c, ws::SD_SEND);
}

UnansweredPort::UnansweredPort() {
    ws::WSADATA data;
    ws::WSAStartup(0x0101, &data);
    listener_ = Listen(0, &port_);
    // Fill the accept queue: later attempts get no answer at all.
    ws::sockaddr_in a{};
    a.sin_family = ws::AF_INET;
    a.sin_port = ws::htons(port_);
    a.sin_addr.s_addr = ws::htonl(ws::INADDR_LOOPBACK);
    // Non-blocking, so that an attempt left unanswered by the full queue does not hang the
    // constructor. The sockets are kept open until destruction to hold their places.
    for (int i = 0; i < 3; ++i) {
        ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
        ws::u_long on = 1;
        ws::ioctlsocket(s, ws::FIONBIO, &on);
        ws::connect(s, reinterpret_cast<ws::sockaddr*>(&a), sizeof a);
        fillers_.push_back(s);
    }
}

UnansweredPort::~UnansweredPort() {
    for (ws::SOCKET s : fillers_) ws::closesocket(s);
    ws::closesocket(listener_);
    ws::WSACleanup();
}

// Binds a port to learn a free number, then gives it up. Its own startup and cleanup pair lets it
// run with or without one held by the caller.
std::uint16_t ClosedPort() {
    ws::WSADATA data;
    ws::WSAStartup(0x0101, &data);
    std::uint16_t port = 0;
    ws::SOCKET s = Listen(1, &port);
    ws::closesocket(s);
    ws::WSACleanup();
    return port;
}
