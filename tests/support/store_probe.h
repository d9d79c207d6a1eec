#pragma once

#include "core/store/store.h"

namespace velloria {

// The store's parts, for tests that check how it wires them; the screens get none of them.
struct StoreProbe {
    static const std::shared_ptr<LocalDb>& db(const DiaryStore& store) { return store.m_db; }
    static const std::shared_ptr<ApiClient>& api(const DiaryStore& store)
    {
        return store.m_session->api();
    }
    static const std::shared_ptr<SyncService>& sync(const DiaryStore& store)
    {
        return store.m_sync;
    }
};

} // namespace velloria
