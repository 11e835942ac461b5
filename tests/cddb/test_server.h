// A small CDDB server on a thread of the test process, on 127.0.0.1 and an
// ephemeral port: the cddbp form (greeting, one line per command, "quit"
// closes) or the HTTP/1.0 form (one request per connection, the command in
// "cmd="). It records what it receives so tests can compare the wire text.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"

class TestCddbServer {
public:
    enum class Form { Cddbp, Http };
    explicit TestCddbServer(Form form);
    ~TestCddbServer();
    TestCddbServer(const TestCddbServer&) = delete;
    TestCddbServer& operator=(const TestCddbServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // cddbp: the command line without its CR LF; HTTP: the "cmd=" value as
    // sent (spaces as "+").
    void Answer(const std::string& command, const std::string& reply);
    void SetGreeting(const std::string& greeting);
    // HTTP: the whole response to every request (status line included).
    void SetRawResponse(const std::string& response);

    // cddbp: each line as received, CR LF included; HTTP: each request.
    std::vector<std::string> Received() const;
    int Connections() const { return connections_.load(); }

private:
    void Run();
    void ServeCddbp(winsock::SOCKET c);
    void ServeHttp(winsock::SOCKET c);
    bool SendAll(winsock::SOCKET c, const std::string& text);
    // Waits for readable data (in slices, watching the stop flag).
    int RecvSome(winsock::SOCKET c, char* buffer, int size);
    std::string Reply(const std::string& command);

    Form form_;
    winsock::SOCKET listener_ = winsock::INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::string> answers_;
    std::string greeting_ = "201 test CDDBP server v1.5PL0 ready at Sun Dec 27 12:00:00 2026\r\n";
    std::string rawResponse_;
    bool raw_ = false;
    std::vector<std::string> received_;
    std::thread thread_;
};

// A listening socket that never accepts, with its queue full, so a further
// connection attempt is never answered.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    std::uint16_t Port() const { return port_; }

private:
    winsock::SOCKET listener_ = winsock::INVALID_SOCKET;
    std::vector<winsock::SOCKET> fillers_;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 with nothing listening (connections are refused).
std::uint16_t ClosedPort();
