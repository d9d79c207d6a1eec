#pragma once

#include "core/vault/data_key.h"

#include <QString>

#include <memory>

namespace velloria {

class CredentialStore;
class DiaryApp;
class DiaryStore;
class DraftStore;
class LocalDb;
class PrivacyControls;

// The diary's own files, opened with its key: the database and the drafts beside it.
struct DiaryFiles {
    std::shared_ptr<LocalDb> db;
    std::shared_ptr<DraftStore> drafts;
};

// The diary open in this process: its database, drafts, search index and backups, opened with
// the key they are encrypted with (or none), the store loaded from them, and the window that
// shows it. Made at start and at each unlock; destroyed at each lock, which keeps every page's
// typing as its draft and closes every connection. The page left open comes back with the next
// one, as after a restart.
class OpenDiary {
public:
    // Opens the database and the drafts of the diary at `path` with `key`, on any thread (the
    // start opens them on a worker while the interface gets ready). Throws what opening throws
    // (DbError, StorageError).
    static DiaryFiles openFiles(const QString& path, const DataKeyPtr& key);

    // Opens the diary at `path` and loads its store, which keeps the sign-in token in
    // `credentials`; the window is made, not shown. Throws what opening throws (DbError,
    // StorageError, CredentialError).
    OpenDiary(const QString& path, DataKeyPtr key, std::shared_ptr<CredentialStore> credentials,
              PrivacyControls* privacy = nullptr);
    // The same with its files opened already (openFiles).
    OpenDiary(const QString& path, DataKeyPtr key, DiaryFiles files,
              std::shared_ptr<CredentialStore> credentials, PrivacyControls* privacy = nullptr);
    // The window closed as the user closes it (drafts and its place kept), then the store and
    // every connection.
    ~OpenDiary();
    OpenDiary(const OpenDiary&) = delete;
    OpenDiary& operator=(const OpenDiary&) = delete;

    DiaryApp& window() const { return *m_window; }
    DiaryStore& store() const { return *m_store; }

private:
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<DiaryApp> m_window;
};

} // namespace velloria
