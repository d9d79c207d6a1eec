#pragma once

#include "core/vault/data_key.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace velloria {

// A key file that cannot be used, in words for the user: "密钥文件不完整……". Nothing was changed
// or deleted.
class KeyFileError : public std::runtime_error {
public:
    enum class Kind {
        Missing,      // no file where it should be
        Truncated,    // shorter than its own header says
        Garbage,      // not a key file, or damaged inside
        Newer,        // written by a newer version
        OtherAccount, // wraps another account's key
    };
    KeyFileError(Kind kind, const QString& message);
    Kind kind;
    QString message;
};

// What Argon2id costs to turn a passcode into the key that wraps the data key.
struct PasscodeHashing {
    unsigned long long ops = 0;
    std::size_t memory = 0; // bytes

    // About `target` of work on this machine, measured now.
    static PasscodeHashing
    calibrated(std::chrono::milliseconds target = std::chrono::milliseconds(500));
    // The least libsodium takes: for tests, where the cost is not what is tested.
    static PasscodeHashing cheapest();
};

// The data key kept wrapped in a small file beside the diary, readable by its user alone:
// - by the passcode: XChaCha20-Poly1305 under an Argon2id hash of it (its cost and salt stored
//   beside), with the account as associated data, so that a wrap moved to another account's
//   file does not open;
// - optionally by a random secret kept in the system keychain ("用系统钥匙串解锁");
// - with the count of wrong passcodes in a row and when the last one was tried, so that the wait
//   they earn survives a restart;
// - with the goal of this computer's copy: encrypted, or being made plain (a turn-off that
//   was stopped half-way and is finished at the next unlock).
// The file is versioned and written whole (a new file renamed over the old one).
class KeyFile {
public:
    static constexpr int kVersion = 1;
    static constexpr int kMinPasscodeLength = 6; // characters
    // Wrong tries in a row after which each next try waits: 1 s, 2 s, 4 s … at most 30 s.
    static constexpr int kFreeTries = 4;
    static constexpr std::chrono::milliseconds kLongestWait{30000};

    // "diary_local.key" beside "diary_local.db".
    static QString pathBeside(const QString& diaryPath);
    // Why `passcode` cannot be one ("密码至少需要 6 个字符"), or empty text when it can.
    static QString passcodeProblem(const QString& passcode);

    // Reads the file at `path`. When `account` is given, a file of another account is refused.
    // Throws KeyFileError.
    static KeyFile read(const QString& path, const QString& account = {});
    // A new random data key for `account`, wrapped by `passcode`, written to `path` with the
    // goal Encrypted. Throws std::invalid_argument (a passcode too short) or WriteError.
    static std::pair<KeyFile, DataKeyPtr>
    create(const QString& path, const QString& account, const QString& passcode,
           PasscodeHashing hashing = PasscodeHashing::calibrated());

    const QString& path() const { return m_path; }
    const QString& account() const { return m_account; }

    enum class Goal { Encrypted, Plain };
    Goal goal() const { return m_goal; }
    // Writes the goal at once. Throws WriteError.
    void setGoal(Goal goal);

    // One try of a passcode. A try while a wait is running is refused unchecked; every other try
    // is counted before Argon2id runs (a try cut short by a kill counts as wrong) and the count
    // is cleared when it opens.
    struct Try {
        enum class Outcome { Opened, Wrong, TooSoon };
        Outcome outcome = Outcome::Wrong;
        DataKeyPtr key;                   // when Opened
        std::chrono::milliseconds wait{}; // before the next try may be made
    };
    Try unlock(const QString& passcode);
    // Wrong passcodes in a row, and the time still to wait before the next try.
    int wrongTries() const { return m_wrongTries; }
    std::chrono::milliseconds waitLeft() const;
    // The wait that `wrongTries` wrong tries in a row earn.
    static std::chrono::milliseconds waitAfter(int wrongTries);

    // Whether `key` is the one this file wraps.
    bool holds(const DataKey& key) const;
    // Wraps `key` by a new passcode; nothing else changes. Throws std::invalid_argument (a
    // passcode too short, or a key this file does not hold) or WriteError.
    void changePasscode(const DataKey& key, const QString& passcode,
                        PasscodeHashing hashing = PasscodeHashing::calibrated());

    // The system keychain's item for the second wrap: its name in the credential store.
    static const QString kKeychainItem;
    bool hasKeychainWrap() const { return !m_keychainWrap.isEmpty(); }
    // Wraps `key` by a new random secret and returns the secret, for the caller to keep in the
    // credential store under kKeychainItem. Throws std::invalid_argument (a key this file does
    // not hold) or WriteError.
    QString addKeychainWrap(const DataKey& key);
    // Drops the keychain's wrap from the file (the caller removes the keychain's item).
    void removeKeychainWrap();
    // The data key opened by the keychain's secret; null when the secret does not open it.
    DataKeyPtr unlockWithKeychain(const QString& secret) const;

private:
    KeyFile() = default;
    QByteArray encoded() const;
    void write() const;
    QString m_path;
    QString m_account;
    Goal m_goal = Goal::Encrypted;
    PasscodeHashing m_hashing;
    QByteArray m_salt;
    QByteArray m_passcodeWrap; // nonce, then the wrapped key
    QByteArray m_keychainWrap; // nonce, then the wrapped key; empty when none
    QByteArray m_keyCheck;     // a MAC under the data key: tells the right key without a passcode
    int m_wrongTries = 0;
    qint64 m_lastWrongAt = 0; // milliseconds since the epoch
};

} // namespace velloria
