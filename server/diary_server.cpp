/*
 * Serves the diary API over HTTP with JSON answers, and can be told to misbehave on chosen
 * requests. A request first passes preRoute, which records it and may answer it with a queued
 * fault; otherwise it goes to the route set up in routes(), in most cases through authed, which
 * turns its token into an account. The handlers check the input's shape and leave the diary itself
 * to ServerDb. Handlers run on the HTTP library's threads, so the faults and the recorded
 * requests, headers and uploads share one lock, m_faultLock. A port has to be bound before
 * listening, by start() on a thread of its own or by serve() on the caller's.
 */
#include "diary_server.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace velloria::server {

namespace {

// Checked in jsonBody, with a strict comparison: a body of exactly 1,048,576 bytes still passes.
constexpr size_t kJsonBodyLimit = 1 << 20; // 1 MiB for an entry
// Given to the HTTP library as the cap for every request, so it has to be the larger of the two
// limits.
constexpr size_t kUploadLimit = 32 << 20;  // 32 MiB for a recording

void reply(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Being void, it can stand in a handler's return statement, which answers and leaves in one step.
void error(httplib::Response& res, int status, const std::string& message)
{
    reply(res, status, Json{{"error", message}});
}

// The request's JSON object, or an answered 400/413.
std::optional<Json> jsonBody(const httplib::Request& req, httplib::Response& res)
{
    // Measured before parsing, so an oversized body costs no parse.
    if (req.body.size() > kJsonBodyLimit) {
        error(res, 413, "body too large");
        return std::nullopt;
    }
    try {
        Json body = Json::parse(req.body);
        // An array, a number or a bare string is valid JSON too; turning them away here lets
        // callers look up keys without checking again.
        if (body.is_object()) return body;
        error(res, 400, "body must be a JSON object");
    } catch (const Json::exception&) {
        error(res, 400, "body is not valid JSON");
    }
    return std::nullopt;
}

// The string under `key`, or an answered 400.
std::optional<QString> stringField(const Json& body, const char* key, httplib::Response& res)
{
    const auto it = body.find(key);
    // A missing key, a null and a number all get the same 400. An empty string passes.
    if (it == body.end() || !it->is_string()) {
        error(res, 400, std::string("\"") + key + "\" must be a string");
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

bool matches(const Fault& f, const httplib::Request& req)
{
    if (!f.method.empty() && f.method != req.method) return false;
    if (!f.path.empty() && f.path.back() == '*')
        return req.path.compare(0, f.path.size() - 1, f.path, 0, f.path.size() - 1) == 0;
    return req.path == f.path;
}

} // namespace

// The database is built from m_options because the parameter has already been moved from. Members
// are initialised in the order the class declares them, so m_options must stay declared before
// m_db.
DiaryServer::DiaryServer(ServerOptions options)
    : m_options(std::move(options)),
      m_db(std::make_unique<ServerDb>(m_options.dataPath, m_options.bcryptCost)),
      m_http(std::make_unique<httplib::Server>())
{
    // Called anew at each sync, so a server left running past midnight moves on to the new day. A
    // caller can supply a fixed date instead.
    if (!m_options.today) m_options.today = [] { return QDate::currentDate(); };
    routes();
}

// Destroying a thread that is still joinable ends the process, so the listener is joined before
// the members go.
DiaryServer::~DiaryServer()
{
    stop();
}

// Holds a usable port only after bind() has succeeded.
std::string DiaryServer::url() const
{
    return "http://" + m_options.host + ":" + std::to_string(m_port);
}

bool DiaryServer::bind(int port)
{
    // Port 0 asks the system for a free port and gets its number back; a given port only yields
    // success or failure. Both are brought to one form here: the port in use, or -1.
    m_port = port == 0 ? m_http->bind_to_any_port(m_options.host)
                       : (m_http->bind_to_port(m_options.host, port) ? port : -1);
    return m_port > 0;
}

int DiaryServer::start(int port)
{
    // Bound on the caller's thread, so a port already taken is thrown to the caller rather than
    // lost in the listening thread.
    if (!bind(port))
        throw std::runtime_error("cannot listen on " + m_options.host + ":" + std::to_string(port));
    m_thread = std::thread([this] { m_http->listen_after_bind(); });
    // Running before it is handed out: a stop() before the thread has begun to listen would find
    // nothing to stop, and the thread would listen on for ever (its join never returning).
    for (int waited = 0; !m_http->is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_port;
}

// Blocks until the server is stopped. `listening` gets the real port, which matters when 0 was
// asked for, and must return before any request is handled. False also means the port could not be
// bound.
bool DiaryServer::serve(int port, const std::function<void(int)>& listening)
{
    if (!bind(port)) return false;
    listening(m_port);
    return m_http->listen_after_bind();
}

void DiaryServer::stop()
{
    // This makes listen_after_bind return, which ends the thread; joining first would wait for
    // ever. After serve(), or on a second call, there is no thread to join.
    m_http->stop();
    if (m_thread.joinable()) m_thread.join();
}

void DiaryServer::addFault(Fault fault)
{
    // Faults are tried in the order they were added, so an earlier one that matches hides a later
    // one.
    std::lock_guard guard(m_faultLock);
    m_faults.push_back(std::move(fault));
}

void DiaryServer::clearFaults()
{
    std::lock_guard guard(m_faultLock);
    m_faults.clear();
}

// A copy made under the lock, so the caller can read it while requests keep arriving.
// clearFaults() leaves this record alone.
std::vector<std::string> DiaryServer::requests()
{
    std::lock_guard guard(m_faultLock);
    return m_requests;
}

std::vector<std::pair<std::string, std::string>> DiaryServer::uploads()
{
    std::lock_guard guard(m_faultLock);
    return m_uploads;
}

std::vector<std::pair<std::string, std::string>> DiaryServer::lastHeaders(const std::string& prefix)
{
    std::lock_guard guard(m_faultLock);
    // Searched from the newest back. The prefix is held against method and target, so "GET
    // /api/sync" finds "GET /api/sync?since=0".
    for (auto it = m_headers.rbegin(); it != m_headers.rend(); ++it)
        if (it->first.rfind(prefix, 0) == 0) return it->second;
    return {};
}

// Every request is recorded, then faults get the first word.
httplib::Server::HandlerResponse DiaryServer::preRoute(const httplib::Request& req,
                                                       httplib::Response& res)
{
    // The same object as `req`, so the changes below are seen by the checks that follow and by the
    // routing after this handler.
    auto& request = const_cast<httplib::Request&>(req);
    // No compression: on loopback it only costs time, and cpp-httplib's brotli runs at its
    // slowest quality (seconds for a large pull).
    request.headers.erase("Accept-Encoding");
    // HTTP/1.1: a request without a length or chunks has no body. Said here, before the server
    // would wait for the connection to close instead.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
        request.headers.emplace("Content-Length", "0");
    // Like common servers, "//api/…" (an address kept with its trailing slash) is "/api/…".
    while (req.path.rfind("//", 0) == 0)
        request.path.erase(0, 1);

    // Copied out so that the lock is released before the fault is acted on; a delay slept under
    // the lock would hold up every other request.
    std::optional<Fault> fault;
    {
        std::lock_guard guard(m_faultLock);
        // The target keeps its query and any doubled slash as sent, while faults are matched
        // against the trimmed path.
        const std::string line = req.method + " " + req.target;
        m_requests.push_back(line);
        m_headers.emplace_back(line, std::vector<std::pair<std::string, std::string>>(
                                         req.headers.begin(), req.headers.end()));
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            if (!matches(*it, req)) continue;
            fault = *it;
            // A count of 2 drops to 1 and stays, then drops to 0 and is removed. A count of 0 or
            // less still fires once. The break must follow, since erasing invalidates the
            // iterator.
            if (--it->count <= 0) m_faults.erase(it);
            break;
        }
    }
    if (!fault) return httplib::Server::HandlerResponse::Unhandled;
    switch (fault->kind) {
    case Fault::Kind::Delay:
        // Only this request's thread sleeps; the real handler then answers as usual.
        std::this_thread::sleep_for(fault->delay);
        return httplib::Server::HandlerResponse::Unhandled;
    case Fault::Kind::Status:
        // A status of 0 stands for "not given".
        res.status = fault->status ? fault->status : 500;
        res.set_content(fault->body, "application/json");
        break;
    case Fault::Kind::Empty:
        res.status = fault->status ? fault->status : 200;
        res.set_content("", "application/json");
        break;
    case Fault::Kind::NonUtf8:
        res.status = fault->status ? fault->status : 200;
        // Written by hand, since these bytes never occur in UTF-8 and the JSON library's dump()
        // would throw on them.
        res.set_content(std::string("{\"text\":\"\xff\xfe\xfd\"}"), "application/json");
        break;
    case Fault::Kind::Drop:
        res.status = 200;
        // Promise 4096 bytes, send a few, then give up: the client sees the connection close.
        res.set_content_provider(4096, "application/json",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write("{\"entr", 6);
                                     return false;
                                 });
        break;
    }
    return httplib::Server::HandlerResponse::Handled;
}

// The handler behind a live token: the account it names is the only one the request can touch.
httplib::Server::Handler DiaryServer::authed(AccountHandler handler)
{
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
        const std::string header = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        std::optional<std::string> phone;
        // `phone` stays empty without the prefix, so a missing header, another scheme and an
        // unknown token all end in the same 401.
        if (header.rfind(prefix, 0) == 0) phone = m_db->accountOf(header.substr(prefix.size()));
        if (!phone) return error(res, 401, "sign in first");
        (this->*handler)(req, res, {*phone, header.substr(prefix.size())});
    };
}

void DiaryServer::login(const httplib::Request& req, httplib::Response& res)
{
    const auto body = jsonBody(req, res);
    // The helper has already written the error; going on would overwrite it.
    if (!body) return;
    const auto phone = stringField(*body, "phone", res);
    if (!phone) return;
    const auto password = stringField(*body, "password", res);
    if (!password) return;
    const auto token = m_db->signIn(phone->toStdString(), password->toStdString());
    if (!token) return error(res, 401, "wrong phone number or password");
    reply(res, 200, Json{{"token", *token}, {"phone", phone->toStdString()}});
}

void DiaryServer::logout(const httplib::Request&, httplib::Response& res, const Account& account)
{
    m_db->revoke(account.token);
    reply(res, 200, {{"ok", true}});
}

void DiaryServer::sync(const httplib::Request& req, httplib::Response& res, const Account& account)
{
    const std::string since = req.get_param_value("since");
    qint64 cursor = 0;
    try {
        size_t used = 0;
        cursor = std::stoll(since, &used);
        // stoll stops at the first character it cannot use: "12abc" gives 12 with 2 of 5
        // characters used, and is refused. A missing parameter arrives as an empty string, on
        // which stoll throws, so a first sync has to send since=0.
        if (used != since.size() || cursor < 0) throw std::invalid_argument(since);
    } catch (const std::exception&) {
        return error(res, 400, "\"since\" must be a non-negative integer");
    }
    reply(res, 200, m_db->changesSince(account.phone, cursor, m_options.today()));
}

void DiaryServer::putEntry(const httplib::Request& req, httplib::Response& res,
                           const Account& account)
{
    const auto body = jsonBody(req, res);
    if (!body) return;
    const auto date = stringField(*body, "entry_date", res);
    if (!date) return;
    const auto text = stringField(*body, "text", res);
    if (!text) return;
    const auto updatedAt = stringField(*body, "updated_at", res);
    if (!updatedAt) return;
    // The id comes from the address; one in the body is ignored.
    const QString id = QString::fromStdString(req.matches[1]);
    reply(res, 200, m_db->putEntry(account.phone, id, *date, *text, *updatedAt));
}

void DiaryServer::deleteEntry(const httplib::Request& req, httplib::Response& res,
                              const Account& account)
{
    if (!m_db->deleteEntry(account.phone, QString::fromStdString(req.matches[1])))
        return error(res, 404, "no such entry");
    reply(res, 200, {{"ok", true}});
}

void DiaryServer::polish(const httplib::Request& req, httplib::Response& res,
                         const Account& account)
{
    const auto entry = m_db->polish(account.phone, QString::fromStdString(req.matches[1]));
    if (!entry) return error(res, 404, "no such entry");
    reply(res, 200, *entry);
}

void DiaryServer::summary(const httplib::Request& req, httplib::Response& res,
                          const Account& account)
{
    answerSummary(req, res, account, false);
}

void DiaryServer::regenerateSummary(const httplib::Request& req, httplib::Response& res,
                                    const Account& account)
{
    answerSummary(req, res, account, true);
}

void DiaryServer::answerSummary(const httplib::Request& req, httplib::Response& res,
                                const Account& account, bool regenerate)
{
    // The two groups captured by summaryPath. A period that cannot be parsed is a 400, one without
    // a summary a 404.
    const auto period =
        parsePeriod(QString::fromStdString(req.matches[1]), QString::fromStdString(req.matches[2]));
    if (!period) return error(res, 400, "unknown period");
    const auto s = m_db->summary(account.phone, *period, regenerate);
    if (!s) return error(res, 404, "no entries in this period");
    reply(res, 200, *s);
}

// No speech is recognised: the text is made from the file's name and size, so the same upload
// gives the same answer. The account is unused, but the route still needs a token.
void DiaryServer::transcribe(const httplib::Request& req, httplib::Response& res, const Account&)
{
    if (!req.is_multipart_form_data() || !req.has_file("file"))
        return error(res, 400, "a multipart part named \"file\" is required");
    const auto file = req.get_file_value("file");
    {
        std::lock_guard guard(m_faultLock);
        // The whole recording is kept in memory for uploads() to hand back.
        m_uploads.emplace_back(file.filename, file.content);
    }
    reply(res, 200,
          {{"text", "今天的语音记录，录音 " + file.filename + "，共 " +
                        std::to_string(file.content.size()) + " 字节。"}});
}

void DiaryServer::addFaultOverHttp(const httplib::Request& req, httplib::Response& res)
{
    const auto body = jsonBody(req, res);
    if (!body) return;
    static const std::map<std::string, Fault::Kind> kinds{{"status", Fault::Kind::Status},
                                                          {"delay", Fault::Kind::Delay},
                                                          {"empty", Fault::Kind::Empty},
                                                          {"non_utf8", Fault::Kind::NonUtf8},
                                                          {"drop", Fault::Kind::Drop}};
    // at() throws on a missing path or unknown kind, value() on a wrong type; all become one 400,
    // before anything is queued. {"path": "/api/sync"} alone gives a status fault for any method
    // that fires once with 500.
    try {
        Fault f;
        f.path = body->at("path").get<std::string>();
        f.kind = kinds.at(body->value("kind", "status"));
        f.count = body->value("count", 1);
        f.method = body->value("method", "");
        f.status = body->value("status", 0);
        f.body = body->value("body", "");
        f.delay = std::chrono::milliseconds(body->value("delay_ms", 0));
        addFault(std::move(f));
        reply(res, 200, {{"ok", true}});
    } catch (const std::exception&) {
        error(res, 400, "a fault needs \"path\" and a known \"kind\"");
    }
}

void DiaryServer::routes()
{
    using httplib::Request;
    using httplib::Response;
    auto& http = *m_http;
    http.set_payload_max_length(kUploadLimit);
    http.set_keep_alive_max_count(1000);
    http.set_tcp_nodelay(true); // head and body go out as separate writes
    http.set_pre_routing_handler(
        [this](const Request& req, Response& res) { return preRoute(req, res); });

    // A group takes one path segment and reaches the handler as req.matches[1]. The pattern must
    // fit the whole path, so "/api/entries/42/polish" needs its own route.
    const std::string entry = R"(/api/entries/([^/]+))";
    const std::string summaryPath = R"(/api/summaries/([^/]+)/([^/]+))";
    http.Get("/healthz", [](const Request&, Response& res) { reply(res, 200, {{"ok", true}}); });
    http.Post("/api/auth/login", [this](const Request& req, Response& res) { login(req, res); });
    http.Post("/api/auth/logout", authed(&DiaryServer::logout));
    http.Get("/api/sync", authed(&DiaryServer::sync));
    http.Put(entry, authed(&DiaryServer::putEntry));
    http.Delete(entry, authed(&DiaryServer::deleteEntry));
    http.Post(entry + "/polish", authed(&DiaryServer::polish));
    http.Get(summaryPath, authed(&DiaryServer::summary));
    http.Post(summaryPath + "/regenerate", authed(&DiaryServer::regenerateSummary));
    http.Post("/api/voice/transcribe", authed(&DiaryServer::transcribe));

    // Without this option the path has no route and gets the 404 below.
    if (m_options.faults) {
        http.Post("/_faults",
                  [this](const Request& req, Response& res) { addFaultOverHttp(req, res); });
        http.Delete("/_faults", [this](const Request&, Response& res) {
            clearFaults();
            reply(res, 200, {{"ok", true}});
        });
    }

    // Runs for every status of 400 and above, also after a handler has answered, so a body already
    // set is kept. An unknown path arrives empty and gets its JSON here.
    http.set_error_handler([](const Request&, Response& res) {
        if (res.body.empty())
            error(res, res.status, res.status == 404 ? "not found" : "bad request");
    });
    // Whatever a handler lets escape ends here; the client learns nothing of the exception's own
    // message.
    http.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        error(res, 500, "internal error");
    });
}

} // namespace velloria::server
