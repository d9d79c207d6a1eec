#pragma once

#include "core/storage/sqlite_file.h"
#include "core/vault/key_file.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace velloria {

// This computer's copy of one diary (the diary, its drafts, its search index and every backup
// copy beside it) with its key file, and the turning of its encryption on and off.
//
// Each file is converted whole or not at all (convertSqliteFile); the key file's goal says which
// way a turn goes, so that one stopped half-way (a kill, a full disk) is finished after the next
// unlock. Nothing may have these files open while a turn runs: the app locks first (every
// connection closed). Every call blocks: run it off the interface thread.
class LocalEncryption {
public:
    explicit LocalEncryption(QString diaryPath);

    const QString& diaryPath() const { return m_diaryPath; }
    // KeyFile::pathBeside the diary.
    QString keyPath() const;
    // The files that hold the diary's words and exist now: the diary, its drafts, its search
    // index, then every backup copy of every account.
    QStringList files() const;

    // Whether start-up needs a key: a key file is there. A turn-off that had made every file
    // plain before it was stopped is finished here (its key file removed), and needs none.
    bool keyNeeded() const;

    // Hears (files done, files in all) as a turn goes.
    using Progress = std::function<void(int, int)>;

    // Sets a passcode: a new data key for `account`, wrapped by `passcode`, then every file
    // encrypted with it. Returns the key file and the key the files open with now. Throws
    // std::invalid_argument (a passcode too short), WriteError, StorageError; a turn that
    // failed part-way is finished by finish() after an unlock.
    std::pair<KeyFile, DataKeyPtr> turnOn(const QString& account, const QString& passcode,
                                          const Progress& progress = {},
                                          PasscodeHashing hashing = PasscodeHashing::calibrated());
    // Removes the passcode: every file made plain, then the key file removed (the caller removes
    // the keychain's item). `key` is the key `keyFile` wraps. Throws WriteError, StorageError.
    void turnOff(KeyFile& keyFile, const DataKey& key, const Progress& progress = {});
    // After an unlock: every file brought to the key file's goal. Returns the key the files open
    // with: `key` while the goal is Encrypted, null once a turn-off is finished. Throws
    // StorageError (Kind::WrongKey: a file encrypted with another key, left as it is).
    DataKeyPtr finish(KeyFile& keyFile, const DataKeyPtr& key, const Progress& progress = {});
    // "忘记密码": this computer's copy and its key file are removed, for a sign-in that fetches
    // the diary from the server again.
    void forget();

private:
    void convertAll(SqliteForm to, const DataKey& key, const Progress& progress) const;
    QString m_diaryPath;
};

} // namespace velloria
