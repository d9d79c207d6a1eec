#pragma once

#include "core/api.h"
#include "core/db.h"

#include <QCoroTask>

#include <memory>

namespace velloria {

// One run brings the local database and the server into step: push every dirty entry, then pull
// what changed on the server since the stored cursor. It keeps no state between runs: the dirty
// flags and the cursor in the database are the progress.
class SyncService : public std::enable_shared_from_this<SyncService> {
public:
    // Both are the store's; a run holds them until it ends.
    SyncService(std::shared_ptr<LocalDb> db, std::shared_ptr<ApiClient> api);

    // One run. Fails with the first error met; what was stored before it stays stored and the
    // cursor moves only when the run completes.
    QCoro::Task<> syncNow();

private:
    std::shared_ptr<LocalDb> m_db;
    std::shared_ptr<ApiClient> m_api;
};

} // namespace velloria
