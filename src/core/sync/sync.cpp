#include "core/sync/sync.h"

#include <QCoroSignal>
#include <QObject>

namespace velloria {

namespace {

// A run never lets the server's copy replace a row the user changed while it waited: the row it
// sent must still be there, unchanged, or the user's newer save stays, dirty, for the next run.
void storeConfirmed(LocalDb& db, const Entry& sent, const Entry& confirmed)
{
    if (db.entryById(sent.id) == sent) db.upsertEntry(confirmed.copyWith(false));
}

// The server's copy replaces the local row, unless that row holds changes the server has not
// confirmed yet: those go out with the next push.
void storePulled(LocalDb& db, const Entry& pulled)
{
    if (const auto local = db.entryById(pulled.id); local && local->dirty) return;
    db.upsertEntry(pulled.copyWith(false));
}

// A refusal of this one entry (a malformed or unacceptable entry, a conflict, one too large),
// not of the request as a whole, the account or the connection: the other entries still go.
bool refusesTheEntry(int status)
{
    switch (status) {
    case 400: // bad request
    case 404: // an entry the server will not hold under this id
    case 409: // conflict
    case 410: // gone
    case 413: // too large
    case 415: // unsupported
    case 422: // unprocessable
        return true;
    default:
        return false;
    }
}

// The status and the server's own words when its error reply has them ({"error": "..."}), else
// the reply: "422 text too long".
QString reasonOf(const ApiError& e)
{
    QString reason = e.body.trimmed();
    try {
        const Json body = Json::parse(e.body.toStdString());
        if (body.is_object() && body.contains("error") && body.at("error").is_string())
            reason = QString::fromStdString(body.at("error").get<std::string>());
    } catch (const Json::exception&) {
    }
    reason = reason.simplified();
    if (reason.size() > 200) reason = reason.left(199) + QChar(u'…');
    return (QString::number(e.status) + QChar(u' ') + reason).trimmed();
}

// Tells the callers sharing a run that it has ended.
class RunEnd : public QObject {
    Q_OBJECT
signals:
    void ended();
};

} // namespace

struct SyncQueue::Batch {
    Run run;
    bool shared = true;
    bool ended = false;
    std::exception_ptr error;
    RunEnd end;
};

QCoro::Task<> SyncQueue::request(Run run)
{
    if (m_waiting.empty() || !m_waiting.back()->shared)
        m_waiting.push_back(std::make_shared<Batch>());
    m_waiting.back()->run = std::move(run);
    return wait(m_waiting.back());
}

QCoro::Task<> SyncQueue::requestAlone(Run run)
{
    auto batch = std::make_shared<Batch>();
    batch->run = std::move(run);
    batch->shared = false;
    m_waiting.push_back(batch);
    return wait(std::move(batch));
}

QCoro::Task<> SyncQueue::wait(std::shared_ptr<Batch> batch)
{
    auto self = shared_from_this();
    if (!m_driving) {
        m_driving = true;
        QCoro::Task<> driving = drive(); // runs on by itself until the queue is empty
        Q_UNUSED(driving);
    }
    if (!batch->ended) co_await qCoro(&batch->end, &RunEnd::ended);
    if (batch->error) std::rethrow_exception(batch->error);
}

QCoro::Task<> SyncQueue::drive()
{
    auto self = shared_from_this();
    while (!m_waiting.empty()) {
        const std::shared_ptr<Batch> batch = m_waiting.front();
        m_waiting.pop_front();
        try {
            co_await batch->run();
        } catch (...) {
            batch->error = std::current_exception();
        }
        batch->ended = true;
        // A caller woken here may ask again at once: that lands in m_waiting and this loop runs it.
        emit batch->end.ended();
    }
    m_driving = false;
}

SyncService::SyncService(std::shared_ptr<LocalDb> db, std::shared_ptr<ApiClient> api,
                         std::shared_ptr<SyncQueue> queue)
    : m_db(std::move(db)), m_api(std::move(api)), m_queue(std::move(queue))
{}

QCoro::Task<> SyncService::syncNow()
{
    auto self = shared_from_this();
    // Built in its own statement: g++ 12 destroys a capturing temporary in a co_await
    // expression twice.
    SyncQueue::Run run = [self] { return self->run(); };
    co_await m_queue->request(std::move(run));
}

QCoro::Task<> SyncService::run()
{
    auto self = shared_from_this();

    // What is waiting to go out.
    const QList<Entry> dirty = m_db->dirtyEntries();

    // Push them one at a time, each as it stands now: the user may have changed or deleted it
    // again while earlier uploads were under way. An entry the server refuses stays dirty, with
    // the server's reason, and the others still go.
    for (const Entry& listed : dirty) {
        const std::optional<Entry> current = m_db->entryById(listed.id);
        if (!current || !current->dirty) continue;
        const Entry entry = *current;
        std::optional<QString> refused;
        try {
            if (entry.deleted) {
                try {
                    co_await m_api->deleteEntry(entry.id);
                } catch (const ApiError& e) {
                    if (e.status != 404) // the server never had it: nothing to delete
                        throw;
                }
                storeConfirmed(*m_db, entry, entry);
            } else {
                const Entry stored = co_await m_api->putEntry(entry);
                storeConfirmed(*m_db, entry, stored);
            }
        } catch (const ApiError& e) {
            if (!refusesTheEntry(e.status)) throw;
            refused = reasonOf(e);
        }
        if (refused && m_db->entryById(entry.id) == entry) m_db->setRefusal(entry.id, *refused);
    }

    // Where the last pull ended, read after the push.
    const qint64 since = m_db->cursor();

    // Everything that changed on the server since then, stored in the order given.
    const SyncResult result = co_await m_api->sync(since);
    for (const Entry& entry : result.entries)
        storePulled(*m_db, entry);
    for (const Summary& summary : result.summaries)
        m_db->upsertSummary(summary);

    // Last: the cursor covers only records that are stored.
    m_db->setCursor(result.cursor);
}

} // namespace velloria

#include "sync.moc"
