#pragma once

#include "core/storage/db.h"
#include "core/sync/api.h"

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>

namespace velloria {

// Keeps the sync runs over one database apart: one runs at a time. A run asked for while one is
// under way waits for it and then runs; every request made during the same run shares that one
// follow-up, so a burst of saves costs one more run, not one each.
class SyncQueue : public std::enable_shared_from_this<SyncQueue> {
public:
    using Run = std::function<QCoro::Task<>()>;

    // Completes when a run that began after this call has ended, with that run's outcome. Of the
    // requests that share a run, the last one's `run` is the one carried out.
    QCoro::Task<> request(Run run);
    // Like request(), but `run` is shared with no other request: for work on the whole diary
    // that must not meet a sync run, such as clearing it for another account.
    QCoro::Task<> requestAlone(Run run);

private:
    struct Batch;
    QCoro::Task<> wait(std::shared_ptr<Batch> batch);
    QCoro::Task<> drive();

    std::deque<std::shared_ptr<Batch>> m_waiting; // not begun yet, in order
    bool m_driving = false;
};

// One run brings the local database and the server into step: push every dirty entry, then pull
// what changed on the server since the stored cursor. It keeps no state between runs: the dirty
// flags and the cursor in the database are the progress.
class SyncService : public std::enable_shared_from_this<SyncService> {
public:
    // `db` and `api` are the store's; a run holds them until it ends. Services that share a
    // queue never run at the same time: the store gives every service it makes the same one.
    SyncService(std::shared_ptr<LocalDb> db, std::shared_ptr<ApiClient> api,
                std::shared_ptr<SyncQueue> queue = std::make_shared<SyncQueue>());

    // One run, after any run of the queue already under way. Fails with the first error met;
    // what was stored before it stays stored and the cursor moves only when the run completes.
    // An entry the server refuses on its own (a 400, 409, 413, 422 and the like) does not end
    // the run: it stays dirty with the server's reason (LocalDb::refusal) and the rest goes on.
    QCoro::Task<> syncNow();

private:
    QCoro::Task<> run();

    std::shared_ptr<LocalDb> m_db;
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<SyncQueue> m_queue;
};

} // namespace velloria
