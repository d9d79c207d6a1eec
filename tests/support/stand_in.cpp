/*
 * Runs a diary server on a temporary data file and gives tests a store already signed in to it.
 * signedInStore puts a live token in the memory keychain and the server's address in the local
 * database before it loads the store, so both are in place by then. spinUntil keeps the event loop
 * turning while a test waits for a condition.
 */
#include "support/stand_in.h"

#include "core/store/store.h"
#include "support/memory_credential_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace velloria::test {

StandIn::StandIn(std::function<QDate()> today)
{
    server::ServerOptions options;
    options.dataPath = m_dir.filePath("server.db").toStdString();
    options.bcryptCost = 4; // the lowest bcrypt cost: tests sign in often
    options.today = std::move(today);
    m_server = std::make_unique<server::DiaryServer>(options);
    m_server->start(0);
}

StandIn::~StandIn()
{
    m_server->stop();
}

QString StandIn::signIn(const std::string& phone, const std::string& password)
{
    // An existing account keeps its password: a later call with another one does not reset it.
    if (!db().hasAccount(phone)) db().setAccount(phone, password);
    return QString::fromStdString(db().signIn(phone, password).value());
}

QStringList StandIn::requests() const
{
    QStringList out;
    for (const auto& r : m_server->requests())
        out << QString::fromStdString(r);
    return out;
}

QString StandIn::header(const std::string& prefix, const std::string& name) const
{
    // Header names are compared without regard to case, as HTTP has them.
    for (const auto& [key, value] : m_server->lastHeaders(prefix))
        if (QString::fromStdString(key).compare(QString::fromStdString(name),
                                                Qt::CaseInsensitive) == 0)
            return QString::fromStdString(value);
    return QString();
}

std::unique_ptr<DiaryStore> signedInStore(StandIn& server, const QString& dbPath)
{
    std::shared_ptr<LocalDb> db = LocalDb::open(dbPath);
    auto keychain = std::make_shared<test::MemoryCredentialStore>();
    keychain->items.insert(DiaryStore::kTokenKey, server.signIn());
    db->setSetting(QStringLiteral("server_url"), server.url());
    auto store = std::make_unique<DiaryStore>(db, keychain, server.url());
    awaitTask(store->load());
    return store;
}

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Asked once more, so a condition met in the last round counts even after the deadline.
    return done();
}

} // namespace velloria::test
