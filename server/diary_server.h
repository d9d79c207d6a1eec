#pragma once

#include "server_db.h"

#include <QDate>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace velloria::server {

// A misbehaviour to show on the next `count` requests whose path matches `path` (exactly, or by
// prefix when `path` ends in '*') and, when set, whose method is `method`.
struct Fault {
    enum class Kind {
        Status,  // answer `status` with `body` instead of handling the request
        Delay,   // wait `delay`, then handle the request as usual
        Empty,   // answer `status` (200 unless set) with an empty body
        NonUtf8, // answer `status` (200 unless set) with bytes that are not UTF-8
        Drop,    // start an answer, then close the connection halfway
    };
    std::string path = {};
    Kind kind = Kind::Status;
    int count = 1;
    std::string method = {};
    int status = 0;
    std::string body = {};
    std::chrono::milliseconds delay{0};
};

struct ServerOptions {
    std::string dataPath; // SQLite file of the server's own data
    std::string host = "127.0.0.1";
    int bcryptCost = 10;
    bool faults = false; // accept faults over HTTP ("/_faults"); tests only
    // The server's "today", which decides which periods are past; the real date unless set.
    std::function<QDate()> today;
};

// The diary server stand-in over HTTP. start() serves on a thread of its own until stop().
class DiaryServer {
public:
    explicit DiaryServer(ServerOptions options);
    ~DiaryServer();

    // Binds `port` (0: any free port) and serves in the background. Returns the port.
    int start(int port = 0);
    // Binds `port` (0: any free port), tells `listening` the port, and serves on the calling
    // thread until stop(). False when the port cannot be bound.
    bool serve(int port, const std::function<void(int)>& listening);
    void stop();

    int port() const { return m_port; }
    std::string url() const;
    ServerDb& db() { return *m_db; }

    void addFault(Fault fault);
    void clearFaults();
    // Requests seen so far, as "METHOD path" (tests check what a client sent).
    std::vector<std::string> requests();
    // Recordings received for transcription: file name and bytes, oldest first.
    std::vector<std::pair<std::string, std::string>> uploads();
    // Headers of the last request whose "METHOD path" starts with `prefix`.
    std::vector<std::pair<std::string, std::string>> lastHeaders(const std::string& prefix);

private:
    // The signed-in account a request acts for.
    struct Account {
        std::string phone;
        std::string token;
    };
    using AccountHandler = void (DiaryServer::*)(const httplib::Request&, httplib::Response&,
                                                 const Account&);

    void routes();
    bool bind(int port);
    httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res);
    httplib::Server::Handler authed(AccountHandler handler);

    // One handler per endpoint.
    void login(const httplib::Request& req, httplib::Response& res);
    void logout(const httplib::Request& req, httplib::Response& res, const Account& account);
    void sync(const httplib::Request& req, httplib::Response& res, const Account& account);
    void putEntry(const httplib::Request& req, httplib::Response& res, const Account& account);
    void deleteEntry(const httplib::Request& req, httplib::Response& res, const Account& account);
    void polish(const httplib::Request& req, httplib::Response& res, const Account& account);
    void summary(const httplib::Request& req, httplib::Response& res, const Account& account);
    void regenerateSummary(const httplib::Request& req, httplib::Response& res,
                           const Account& account);
    void answerSummary(const httplib::Request& req, httplib::Response& res, const Account& account,
                       bool regenerate);
    void transcribe(const httplib::Request& req, httplib::Response& res, const Account& account);
    void addFaultOverHttp(const httplib::Request& req, httplib::Response& res);

    ServerOptions m_options;
    std::unique_ptr<ServerDb> m_db;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_thread;
    int m_port = 0;

    std::mutex m_faultLock;
    std::vector<Fault> m_faults;
    std::vector<std::string> m_requests;
    std::vector<std::pair<std::string, std::string>> m_uploads;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> m_headers;
};

} // namespace velloria::server
