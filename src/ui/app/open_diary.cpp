#include "ui/app/open_diary.h"

#include "core/archive/backup.h"
#include "core/search/search.h"
#include "core/storage/db.h"
#include "core/storage/drafts.h"
#include "core/store/store.h"
#include "core/util/wait.h"
#include "ui/app/diary_app.h"

namespace velloria {

DiaryFiles OpenDiary::openFiles(const QString& path, const DataKeyPtr& key)
{
    std::shared_ptr<LocalDb> db = LocalDb::open(path, key);
    if (db->readOnly())
        throw DbError("cannot write " + path.toStdString(), DbError::Kind::Unwritable);
    // Unsaved typing lives beside the diary.
    return {std::move(db), DraftStore::open(DraftStore::pathBeside(path), key)};
}

OpenDiary::OpenDiary(const QString& path, DataKeyPtr key,
                     std::shared_ptr<CredentialStore> credentials, PrivacyControls* privacy)
    : OpenDiary(path, key, openFiles(path, key), std::move(credentials), privacy)
{}

OpenDiary::OpenDiary(const QString& path, DataKeyPtr key, DiaryFiles files,
                     std::shared_ptr<CredentialStore> credentials, PrivacyControls* privacy)
{
    // The store, loaded before anything is shown; the rest of a large diary, the sign-in
    // token's read from the keychain and the first sync wait for the first paint.
    m_store = std::make_unique<DiaryStore>(std::move(files.db), std::move(credentials));
    m_store->useDrafts(std::move(files.drafts));
    m_store->useSearch(
        std::make_shared<DiarySearch>(DiarySearch::pathBeside(path), SqlitePath(path, key)));
    m_store->useBackups(std::make_shared<DiaryBackups>(SqlitePath(path, key)));
    awaitTask(m_store->load(DiaryStore::Background::OnRequest));
    m_window = std::make_unique<DiaryApp>(*m_store, VoiceButton::RecorderFactory(), privacy);
}

OpenDiary::~OpenDiary()
{
    if (m_window->isVisible())
        m_window->close(); // keeps the drafts and the window's place
    else
        m_window->keepDrafts();
    m_window.reset();
    m_store.reset();
}

} // namespace velloria
