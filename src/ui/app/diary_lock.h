#pragma once

#include "core/util/worker.h"
#include "core/vault/data_key.h"
#include "core/vault/key_file.h"
#include "ui/app/idle_timer.h"
#include "ui/app/open_diary.h"
#include "ui/widgets/privacy_section.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace velloria {

class CredentialStore;
class DailyReminder;
class DesktopNotifier;
class LockPage;
class LockTriggers;

// The diary behind its passcode. Without a passcode it only opens the diary. With one (a key
// file beside the diary) the app starts on the lock page; the right passcode opens the diary
// with the data key it unwraps. Locking (the 立即锁定 command, a quiet spell of the chosen
// length, the session's screen lock, the system going to sleep) keeps every page's typing as its
// draft, shows the lock page in the window's place, closes the diary and drops the key; sync
// stops with the diary and starts again with it. An unlock brings back the page that was open.
class DiaryLock : public QObject, public PrivacyControls {
    Q_OBJECT
public:
    // The quiet time before the diary locks itself, in the app's settings: minutes, 0 for never.
    static inline const QString kIdleMinutesKey = QStringLiteral("lock/idleMinutes");

    // The diary at `diaryPath`, its sign-in token kept in `credentials`, the secret that opens
    // it without the passcode (用系统钥匙串解锁) in `unlockCredentials`, or in `credentials`
    // when none is given.
    DiaryLock(QString diaryPath, std::shared_ptr<CredentialStore> credentials,
              std::shared_ptr<CredentialStore> unlockCredentials = {}, QObject* parent = nullptr);
    ~DiaryLock() override;

    // The diary's files being opened on a worker, for the first open to take.
    using Opening = QFuture<Worked<DiaryFiles>>;
    // Begins opening the files of the diary at `diaryPath` on a worker when it has no passcode
    // (none when it has one): needs no toolkit, so that a start can begin it first of all, once
    // it holds the diary (SingleInstance::hold).
    static std::optional<Opening> beginOpening(const QString& diaryPath);
    // Reads whether a passcode is set and, without one, takes `opening` or begins opening the
    // diary's files, so that the interface gets ready meanwhile. start() does it when it has not
    // run.
    void prepare(std::optional<Opening> opening = std::nullopt);
    // Shows the lock page when a passcode is set; else opens the diary and shows it. Throws what
    // opening a diary without a passcode throws.
    void start();
    // Listens to the system's lock triggers from now on.
    void useTriggers(std::unique_ptr<LockTriggers> triggers);
    // Reminds through `notifier` from now on, as the settings ask (DailyReminder): never while
    // locked, as the diary cannot tell then whether today was written; "写一篇" brings the
    // window forward with a new entry.
    void useNotifier(std::unique_ptr<DesktopNotifier> notifier);
    DailyReminder* reminder() const { return m_reminder.get(); }

    bool hasPasscode() const override { return m_keyFile.has_value() || !m_keyProblem.isEmpty(); }
    bool isLocked() const { return m_open == nullptr; }
    // Locks now; nothing without a passcode or when locked already.
    void lock();
    // The quiet time before a lock: none for never. Kept in the app's settings.
    std::optional<std::chrono::minutes> idleLimit() const override;
    void setIdleLimit(std::optional<std::chrono::minutes> limit) override;
    // The passcode, as the settings set, change and remove it (PrivacyControls).
    void setPasscode(const QString& passcode) override;
    QCoro::Task<QString> changePasscode(QString current, QString next) override;
    QCoro::Task<QString> removePasscode(QString current) override;
    bool keychainUnlock() const override;
    QCoro::Task<QString> setKeychainUnlock(bool on) override;

    // The diary open now, or none while locked.
    OpenDiary* openDiary() const { return m_open.get(); }
    LockPage* lockPage() const;
    // The window shown now: the diary's, or the lock page.
    QWidget* window() const;
    // Brings the window shown now to the front (a second start of the app asks for this).
    void bringForward();

signals:
    // The diary is open and shown (at start, or after an unlock).
    void opened();
    void locked();

private:
    void showLockPage(const QByteArray& geometry);
    void open(DataKeyPtr key, const QByteArray& geometry);
    QCoro::Task<> _unlock(QString passcode);
    QCoro::Task<> _forget();
    // At start: the keychain's wrap opens the diary when it is kept and the keychain gives it.
    QCoro::Task<> _unlockWithKeychain();
    void readKeyFile();
    QCoro::Task<> _turnOn(QString passcode);
    // Shows the lock page saying `doing` in the window's place and closes the diary, for its
    // files to be converted; returns the window's place.
    QByteArray closeFor(const QString& doing);
    // Opens the diary with `key` (none: a plain diary) after an unlock, a conversion or a
    // forgotten passcode, or says on the lock page why it cannot; a passcode set and no key
    // shows the lock page.
    void reopen(DataKeyPtr key, const QByteArray& geometry);
    // What kept the diary from opening, on the lock page.
    void showFailure(const std::exception_ptr& failure);

    const QString m_diaryPath;
    const std::shared_ptr<CredentialStore> m_credentials;
    const std::shared_ptr<CredentialStore> m_unlockCredentials;
    std::unique_ptr<OpenDiary> m_open;
    // The plain diary's files being opened at start (prepare), until the first open takes them.
    std::optional<Opening> m_opening;
    bool m_prepared = false;
    std::unique_ptr<LockTriggers> m_triggers;
    std::unique_ptr<DailyReminder> m_reminder;
    IdleTimer m_idle;
    QPointer<LockPage> m_page;
    std::optional<KeyFile> m_keyFile;
    QString m_keyProblem; // why the key file that is there cannot be read
    bool m_busy = false;  // a passcode is being checked, or the copy removed
    DataKeyPtr m_key;     // while the diary is open with a key
};

} // namespace velloria
