#include "core/store/local_encryption.h"

#include "core/archive/backup.h"
#include "core/search/search.h"
#include "core/search/search_index.h"
#include "core/storage/drafts.h"
#include "core/storage/sqlite_file.h"

#include <QFile>
#include <QFileInfo>

namespace velloria {

LocalEncryption::LocalEncryption(QString diaryPath) : m_diaryPath(std::move(diaryPath)) {}

QString LocalEncryption::keyPath() const
{
    return KeyFile::pathBeside(m_diaryPath);
}

QStringList LocalEncryption::files() const
{
    QStringList files;
    for (const QString& path :
         {m_diaryPath, DraftStore::pathBeside(m_diaryPath), DiarySearch::pathBeside(m_diaryPath)})
        if (QFileInfo::exists(path)) files.append(path);
    return files + DiaryBackups::everyCopy(m_diaryPath);
}

bool LocalEncryption::keyNeeded() const
{
    if (!QFileInfo::exists(keyPath())) return false;
    try {
        if (KeyFile::read(keyPath()).goal() != KeyFile::Goal::Plain) return true;
    } catch (const KeyFileError&) {
        return true; // said on the lock page
    }
    for (const QString& file : files())
        if (sqliteFormOf(file) == SqliteForm::Encrypted) return true;
    return !QFile::remove(keyPath());
}

void LocalEncryption::convertAll(SqliteForm to, const DataKey& key, const Progress& progress) const
{
    const QStringList all = files();
    const QString index = DiarySearch::pathBeside(m_diaryPath);
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (progress) progress(int(i), int(all.size()));
        const QString& file = all.at(i);
        // The index's check reads its full-text table, which needs the index's tokenizer.
        convertSqliteFile(file, to, key,
                          file == index ? &SearchIndex::prepare
                                        : std::function<void(SQLite::Database&)>());
    }
    if (progress) progress(int(all.size()), int(all.size()));
}

std::pair<KeyFile, DataKeyPtr> LocalEncryption::turnOn(const QString& account,
                                                       const QString& passcode,
                                                       const Progress& progress,
                                                       PasscodeHashing hashing)
{
    // The key file first: from here on a file found plain is one still to convert.
    auto [keyFile, key] = KeyFile::create(keyPath(), account, passcode, hashing);
    convertAll(SqliteForm::Encrypted, *key, progress);
    return {std::move(keyFile), std::move(key)};
}

void LocalEncryption::turnOff(KeyFile& keyFile, const DataKey& key, const Progress& progress)
{
    // The goal first: a turn-off stopped half-way is finished the same way, not undone.
    keyFile.setGoal(KeyFile::Goal::Plain);
    convertAll(SqliteForm::Plain, key, progress);
    if (!QFile::remove(keyFile.path()) && QFileInfo::exists(keyFile.path()))
        throw StorageError("cannot remove the key file " + keyFile.path().toStdString(),
                           StorageError::Kind::Unwritable);
}

DataKeyPtr LocalEncryption::finish(KeyFile& keyFile, const DataKeyPtr& key,
                                   const Progress& progress)
{
    if (keyFile.goal() == KeyFile::Goal::Plain) {
        turnOff(keyFile, *key, progress);
        return nullptr;
    }
    convertAll(SqliteForm::Encrypted, *key, progress);
    return key;
}

void LocalEncryption::forget()
{
    // The files first, the key file last: stopped half-way, the lock page still shows, and
    // "忘记密码？" goes on from there.
    for (const QString& file : files())
        for (const char* suffix : {"", "-wal", "-shm", "-journal", ".converting"})
            QFile::remove(file + QLatin1String(suffix));
    QFile::remove(keyPath());
}

} // namespace velloria
