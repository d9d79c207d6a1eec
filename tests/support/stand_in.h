#pragma once

#include "core/util/wait.h"
#include "diary_server.h"

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velloria {
class DiaryStore;
}

namespace velloria::test {

// The diary server stand-in on a free loopback port, with its own data file.
class StandIn {
public:
    explicit StandIn(std::function<QDate()> today = {});
    ~StandIn();

    server::DiaryServer& server() { return *m_server; }
    server::ServerDb& db() { return m_server->db(); }
    QString url() const { return QString::fromStdString(m_server->url()); }

    // Makes sure the account exists and signs it in: a live token.
    QString signIn(const std::string& phone = kPhone, const std::string& password = kPassword);
    void fail(server::Fault fault) { m_server->addFault(std::move(fault)); }
    // Requests received so far, "METHOD target".
    QStringList requests() const;
    // Header `name` of the last request whose line starts with `prefix`; null when absent.
    QString header(const std::string& prefix, const std::string& name) const;

    static constexpr const char* kPhone = "13900000000";
    static constexpr const char* kPassword = "pw-123456";

private:
    QTemporaryDir m_dir;
    std::unique_ptr<server::DiaryServer> m_server;
};

// Runs the task to completion on a nested event loop and gives its result or throws its error.
template <typename T> T await(QCoro::Task<T>&& task)
{
    return velloria::awaitTask(std::move(task));
}

// A store on a new database file at `dbPath`, signed in to `server` and loaded, as a previous
// session of the app would have left it.
std::unique_ptr<DiaryStore> signedInStore(StandIn& server, const QString& dbPath);

// Spins the event loop until `done` or `ms` pass; gives `done()`.
bool spinUntil(const std::function<bool()>& done, int ms = 5000);

} // namespace velloria::test
