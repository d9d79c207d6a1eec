#include "ui/app/diary_lock.h"

#include "core/reminder/daily_reminder.h"
#include "core/store/local_encryption.h"
#include "core/store/store.h"
#include "core/util/worker.h"
#include "platform/lock_triggers.h"
#include "ui/app/diary_app.h"
#include "ui/app/open_diary.h"
#include "ui/app/start_failure.h"
#include "ui/pages/lock_page.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace velloria {

namespace {

// What a passcode's try brings back from the worker: the key file with its count of wrong tries,
// and the outcome.
struct Unlocked {
    KeyFile file;
    KeyFile::Try tried;
};

// What a passcode try says in the settings: nothing when it opened.
QString answerOf(const KeyFile::Try& tried)
{
    using namespace std::chrono;
    switch (tried.outcome) {
    case KeyFile::Try::Outcome::Opened:
        return {};
    case KeyFile::Try::Outcome::Wrong:
        return LockPage::kWrong;
    case KeyFile::Try::Outcome::TooSoon:
        break;
    }
    return QStringLiteral("请 %1 秒后再试").arg(duration_cast<seconds>(tried.wait).count() + 1);
}

// What `failure` says, for a line in the settings.
QString whatOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

// Asks a yes-or-no question with the app's own buttons; true for `yes`.
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& yes)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton* accept = box.addButton(yes, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == accept;
}

} // namespace

DiaryLock::DiaryLock(QString diaryPath, std::shared_ptr<CredentialStore> credentials,
                     std::shared_ptr<CredentialStore> unlockCredentials, QObject* parent)
    : QObject(parent), m_diaryPath(std::move(diaryPath)), m_credentials(std::move(credentials)),
      m_unlockCredentials(unlockCredentials ? std::move(unlockCredentials) : m_credentials)
{
    m_idle.setLimit(idleLimit());
    connect(&m_idle, &IdleTimer::idle, this, &DiaryLock::lock);
}

DiaryLock::~DiaryLock()
{
    m_open.reset();
    delete m_page.data();
}

std::optional<std::chrono::minutes> DiaryLock::idleLimit() const
{
    const int minutes =
        QSettings().value(kIdleMinutesKey, int(IdleTimer::kDefaultLimit.count())).toInt();
    if (minutes <= 0) return std::nullopt;
    return std::chrono::minutes(minutes);
}

void DiaryLock::setIdleLimit(std::optional<std::chrono::minutes> limit)
{
    QSettings().setValue(kIdleMinutesKey, limit ? int(limit->count()) : 0);
    m_idle.setLimit(limit);
}

void DiaryLock::readKeyFile()
{
    m_keyFile.reset();
    m_keyProblem.clear();
    const LocalEncryption encryption(m_diaryPath);
    if (!encryption.keyNeeded()) return;
    try {
        m_keyFile = KeyFile::read(encryption.keyPath());
    } catch (const KeyFileError& e) {
        m_keyProblem = e.message;
    }
}

void DiaryLock::showFailure(const std::exception_ptr& failure)
{
    if (!m_page) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const StartFailure said = describeStartFailure(e, QFileInfo(m_diaryPath).path());
        QString text = said.title + QStringLiteral("：") + said.text;
        if (!said.detail.isEmpty()) text += QStringLiteral("\n\n") + said.detail;
        m_page->showProblem(text);
    }
}

std::optional<DiaryLock::Opening> DiaryLock::beginOpening(const QString& diaryPath)
{
    if (LocalEncryption(diaryPath).keyNeeded()) return std::nullopt;
    return onWorker([diaryPath] { return OpenDiary::openFiles(diaryPath, {}); });
}

void DiaryLock::prepare(std::optional<Opening> opening)
{
    m_prepared = true;
    readKeyFile();
    if (hasPasscode()) {
        // A passcode set since the opening began: what it opened closes, unused.
        if (opening) opening->waitForFinished();
        return;
    }
    m_opening = opening ? std::move(opening) : beginOpening(m_diaryPath);
}

void DiaryLock::start()
{
    if (!m_prepared) prepare();
    if (!hasPasscode()) {
        open({}, {});
        return;
    }
    showLockPage(QSettings().value(DiaryApp::kGeometryKey).toByteArray());
    if (m_keyFile && m_keyFile->hasKeychainWrap()) _unlockWithKeychain();
}

QCoro::Task<> DiaryLock::_unlockWithKeychain()
{
    QPointer self(this);
    m_busy = true;
    m_page->setChecking(true);
    std::optional<QString> secret;
    try {
        QCoro::Task<std::optional<QString>> reading =
            m_unlockCredentials->read(KeyFile::kKeychainItem);
        secret = co_await std::move(reading);
    } catch (const std::exception&) {
        // No keychain now: the passcode opens the diary as ever.
    }
    if (!self) co_return;
    Worked<DataKeyPtr> opened;
    if (secret && m_keyFile) {
        auto work = [held = *m_keyFile, secret = *secret, path = m_diaryPath] {
            KeyFile file = held;
            DataKeyPtr key = file.unlockWithKeychain(secret);
            return key ? LocalEncryption(path).finish(file, key) : DataKeyPtr();
        };
        QFuture<Worked<DataKeyPtr>> running = onWorker(std::move(work));
        opened = co_await running;
    }
    if (!self) co_return;
    m_busy = false;
    m_page->clear();
    if (opened.failure)
        showFailure(opened.failure);
    else if (opened.value && *opened.value) // else the passcode
        reopen(*opened.value, m_page->saveGeometry());
}

bool DiaryLock::keychainUnlock() const
{
    return m_keyFile && m_keyFile->hasKeychainWrap();
}

QCoro::Task<QString> DiaryLock::setKeychainUnlock(bool on)
{
    if (!m_keyFile || !m_key || m_busy) co_return QStringLiteral("现在无法更改");
    QPointer self(this);
    QString failure;
    try {
        if (on) {
            const QString secret = m_keyFile->addKeychainWrap(*m_key);
            QCoro::Task<> writing = m_unlockCredentials->write(KeyFile::kKeychainItem, secret);
            co_await std::move(writing);
        } else {
            m_keyFile->removeKeychainWrap();
            QCoro::Task<> removing = m_unlockCredentials->remove(KeyFile::kKeychainItem);
            co_await std::move(removing);
        }
    } catch (const std::exception& e) {
        failure = QStringLiteral("无法使用系统钥匙串（%1）").arg(QString::fromUtf8(e.what()));
    }
    if (!self) co_return failure;
    if (!failure.isEmpty() && on && m_keyFile->hasKeychainWrap())
        m_keyFile->removeKeychainWrap(); // a wrap whose secret the keychain does not keep
    co_return failure;
}

void DiaryLock::useTriggers(std::unique_ptr<LockTriggers> triggers)
{
    m_triggers = std::move(triggers);
    // The machine waits for the sleep's receivers: the lock happens inside the slot.
    connect(m_triggers.get(), &LockTriggers::lockWanted, this, [this] { lock(); });
}

void DiaryLock::useNotifier(std::unique_ptr<DesktopNotifier> notifier)
{
    m_reminder = std::make_unique<DailyReminder>(
        std::move(notifier), [this](QDate day) -> std::optional<bool> {
            if (!m_open) return std::nullopt;
            try {
                return !m_open->store().entryIdsOn(day).isEmpty();
            } catch (const std::exception&) {
                return std::nullopt; // the diary cannot be read now
            }
        });
    connect(m_reminder.get(), &DailyReminder::writeWanted, this, [this] {
        bringForward();
        if (m_open) {
            if (QAction* write = m_open->window().action(DiaryApp::Command::New);
                write && write->isEnabled())
                write->trigger();
        }
    });
}

LockPage* DiaryLock::lockPage() const
{
    return m_page;
}

QWidget* DiaryLock::window() const
{
    if (m_open) return &m_open->window();
    return m_page;
}

void DiaryLock::bringForward()
{
    QWidget* shown = window();
    if (!shown) return;
    if (shown->isMinimized()) shown->showNormal();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void DiaryLock::showLockPage(const QByteArray& geometry)
{
    if (!m_page) {
        m_page = new LockPage;
        m_page->setWindowTitle(QStringLiteral("Velloria"));
        m_page->setMinimumSize(360, 480);
        connect(m_page, &LockPage::unlockRequested, this,
                [this](const QString& passcode) { _unlock(passcode); });
        connect(m_page, &LockPage::forgotRequested, this, [this] { _forget(); });
    }
    m_page->clear();
    if (geometry.isEmpty() || !m_page->restoreGeometry(geometry)) m_page->resize(1200, 800);
    m_page->show();
    m_page->raise();
    m_page->activateWindow();
    m_page->passcodeField()->setFocus();
    if (!m_keyProblem.isEmpty())
        m_page->showProblem(m_keyProblem);
    else if (m_keyFile)
        m_page->showWait(m_keyFile->waitLeft());
}

void DiaryLock::lock()
{
    if (!m_open || !hasPasscode() || m_busy) return;
    closeFor(QString());
    emit locked();
}

QByteArray DiaryLock::closeFor(const QString& doing)
{
    const QByteArray geometry = m_open->window().saveGeometry();
    // The lock page takes the window's place before the diary's window goes, so that the app
    // never has no window (which would quit it) and nothing of the diary stays on screen.
    showLockPage(geometry);
    if (!doing.isEmpty()) m_page->setChecking(true, doing);
    // Dialogs open over the diary close first: their owner is about to go.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == m_page) break;
        modal->close();
        if (QApplication::activeModalWidget() == modal) break; // refused to close
    }
    m_open.reset(); // drafts kept, every connection closed, the key dropped with them
    m_key.reset();
    m_idle.stop();
    return geometry;
}

void DiaryLock::reopen(DataKeyPtr key, const QByteArray& geometry)
{
    // The key file as the work before left it: written, finished or removed.
    readKeyFile();
    if (hasPasscode() && !key) {
        showLockPage(geometry); // a conversion stopped part-way: the next unlock finishes it
        return;
    }
    try {
        open(std::move(key), geometry);
    } catch (...) {
        m_open.reset();
        showFailure(std::current_exception());
    }
}

void DiaryLock::setPasscode(const QString& passcode)
{
    _turnOn(passcode);
}

QCoro::Task<> DiaryLock::_turnOn(QString passcode)
{
    if (!m_open || hasPasscode() || m_busy) co_return;
    QPointer self(this);
    const QString account = m_open->store().account();
    m_busy = true;
    const QByteArray geometry = closeFor(QStringLiteral("正在加密这台电脑上的日记…"));
    auto work = [path = m_diaryPath, account, passcode] {
        return LocalEncryption(path).turnOn(account, passcode).second;
    };
    QFuture<Worked<DataKeyPtr>> running = onWorker(std::move(work));
    Worked<DataKeyPtr> turned = co_await running;
    if (!self) co_return;
    m_busy = false;
    reopen(turned.value.value_or(nullptr), geometry);
    if (turned.failure && !m_open) showFailure(turned.failure);
}

QCoro::Task<QString> DiaryLock::changePasscode(QString current, QString next)
{
    if (!m_keyFile || m_busy) co_return LockPage::kWrong;
    QPointer self(this);
    m_busy = true;
    auto work = [held = *m_keyFile, current, next] {
        KeyFile file = held;
        KeyFile::Try tried = file.unlock(current);
        if (tried.outcome == KeyFile::Try::Outcome::Opened) file.changePasscode(*tried.key, next);
        return Unlocked{std::move(file), std::move(tried)};
    };
    QFuture<Worked<Unlocked>> running = onWorker(std::move(work));
    Worked<Unlocked> changed = co_await running;
    if (changed.failure) {
        if (self) m_busy = false;
        co_return QStringLiteral("无法更改密码（%1）").arg(whatOf(changed.failure));
    }
    if (!self) co_return {};
    m_busy = false;
    m_keyFile = std::move(changed.value->file);
    co_return answerOf(changed.value->tried);
}

QCoro::Task<QString> DiaryLock::removePasscode(QString current)
{
    if (!m_keyFile || !m_open || m_busy) co_return LockPage::kWrong;
    QPointer self(this);
    m_busy = true;
    // The passcode checked first: a wrong one leaves the diary open.
    auto check = [held = *m_keyFile, current] {
        KeyFile file = held;
        KeyFile::Try tried = file.unlock(current);
        return Unlocked{std::move(file), std::move(tried)};
    };
    QFuture<Worked<Unlocked>> checking = onWorker(std::move(check));
    Worked<Unlocked> worked = co_await checking;
    if (worked.failure) {
        if (self) m_busy = false;
        co_return QStringLiteral("无法关闭密码（%1）").arg(whatOf(worked.failure));
    }
    if (!self) co_return {};
    const std::optional<Unlocked>& checked = worked.value;
    m_keyFile = checked->file;
    if (checked->tried.outcome != KeyFile::Try::Outcome::Opened) {
        m_busy = false;
        co_return answerOf(checked->tried);
    }
    const QByteArray geometry = closeFor(QStringLiteral("正在把这台电脑上的日记变回不加密的文件…"));
    std::exception_ptr turnOffFailure;
    try {
        auto work = [path = m_diaryPath, held = checked->file, key = checked->tried.key] {
            KeyFile file = held;
            LocalEncryption(path).turnOff(file, *key);
            return true;
        };
        QCoro::Task<bool> running = offThread(std::move(work));
        co_await std::move(running);
        if (checked->file.hasKeychainWrap()) { // nothing left for the keychain's item to open
            QCoro::Task<> removing = m_unlockCredentials->remove(KeyFile::kKeychainItem);
            co_await std::move(removing);
        }
    } catch (...) {
        turnOffFailure = std::current_exception();
    }
    if (!self) co_return QString();
    m_busy = false;
    // Stopped part-way, the key file says so: the lock page, and the next unlock finishes it.
    reopen(nullptr, geometry);
    if (turnOffFailure && !m_open) showFailure(turnOffFailure);
    co_return QString();
}

void DiaryLock::open(DataKeyPtr key, const QByteArray& geometry)
{
    if (m_opening && !key) {
        Opening opening = *std::exchange(m_opening, std::nullopt);
        opening.waitForFinished();
        m_open = std::make_unique<OpenDiary>(m_diaryPath, key, opening.result().take(),
                                             m_credentials, this);
    } else {
        m_open = std::make_unique<OpenDiary>(m_diaryPath, key, m_credentials, this);
    }
    m_key = std::move(key);
    DiaryApp& window = m_open->window();
    window.setLockable(hasPasscode());
    connect(&window, &DiaryApp::lockRequested, this, &DiaryLock::lock);
    window.restoreWindow();
    if (!geometry.isEmpty()) window.restoreGeometry(geometry);
    window.show();
    if (m_page) {
        window.raise();
        window.activateWindow();
        // Gone while the diary is open: a second window of the same title would only confuse
        // the window list and a screen reader. The next lock makes a new one.
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    m_idle.restart();
    emit opened();
}

QCoro::Task<> DiaryLock::_unlock(QString passcode)
{
    if (m_busy || !m_page) co_return;
    QPointer self(this);
    if (!m_keyFile) {
        readKeyFile(); // the file may have been put right meanwhile
        if (!m_keyFile) {
            m_page->showProblem(m_keyProblem);
            co_return;
        }
    }
    m_busy = true;
    m_page->setChecking(true);
    // Argon2id takes about half a second: off the interface thread, with a turn that was
    // stopped half-way finished behind the right passcode.
    // Named first: g++ 12 mishandles temporaries inside an awaited expression.
    auto work = [held = *m_keyFile, passcode, path = m_diaryPath] {
        KeyFile file = held;
        KeyFile::Try tried = file.unlock(passcode);
        if (tried.outcome == KeyFile::Try::Outcome::Opened)
            tried.key = LocalEncryption(path).finish(file, tried.key);
        return Unlocked{std::move(file), std::move(tried)};
    };
    QFuture<Worked<Unlocked>> running = onWorker(std::move(work));
    Worked<Unlocked> unlocked = co_await running;
    if (!self) co_return;
    m_busy = false;
    if (unlocked.failure) {
        showFailure(unlocked.failure);
        co_return;
    }
    m_keyFile = std::move(unlocked.value->file);
    const KeyFile::Try& tried = unlocked.value->tried;
    switch (tried.outcome) {
    case KeyFile::Try::Outcome::Wrong:
        m_page->showWrong(tried.wait);
        co_return;
    case KeyFile::Try::Outcome::TooSoon:
        m_page->setChecking(false);
        m_page->showWait(tried.wait);
        co_return;
    case KeyFile::Try::Outcome::Opened:
        break;
    }
    reopen(tried.key, m_page->saveGeometry()); // no key: a turn-off was finished, no passcode
}

QCoro::Task<> DiaryLock::_forget()
{
    if (m_busy || !m_page) co_return;
    QPointer self(this);
    // Clicked twice: what is lost is said first, then asked once more. The account is signed
    // out with it: signing in again fetches the diary from the server.
    if (!confirm(m_page, QStringLiteral("忘记密码"),
                 QStringLiteral("没有密码，就打不开这台电脑上的日记，也没有别的办法找回它。\n\n"
                                "可以删除这台电脑上的日记，重新登录后从服务器取回。"
                                "还没有同步到服务器的日记会丢失。服务器上的日记不受影响。"),
                 QStringLiteral("删除本机日记…")))
        co_return;
    if (!self || !m_page) co_return;
    if (!confirm(m_page, QStringLiteral("删除本机日记"),
                 QStringLiteral("确定删除这台电脑上的日记吗？还没有同步的日记将无法找回。"),
                 QStringLiteral("删除")))
        co_return;
    if (!self || !m_page) co_return;
    m_busy = true;
    m_page->setChecking(true);
    QString failure;
    try {
        auto work = [path = m_diaryPath] {
            LocalEncryption(path).forget();
            return true;
        };
        QCoro::Task<bool> running = offThread(std::move(work));
        co_await std::move(running);
        // Signed out as well: the sign-in token would fetch the diary again without the
        // account's password, and so open what the passcode keeps closed.
        QCoro::Task<> signingOut = m_credentials->remove(DiaryStore::kTokenKey);
        co_await std::move(signingOut);
        QCoro::Task<> unwrapping = m_unlockCredentials->remove(KeyFile::kKeychainItem);
        co_await std::move(unwrapping);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    m_busy = false;
    if (!failure.isEmpty()) {
        m_page->showProblem(QStringLiteral("无法删除本机日记：") + failure);
        co_return;
    }
    reopen(nullptr, m_page->saveGeometry()); // a new diary: the sign-in page
}

} // namespace velloria
