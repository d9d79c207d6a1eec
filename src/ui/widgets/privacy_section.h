#pragma once

#include <QCoroTask>
#include <QWidget>

#include <chrono>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace velloria {

class Button;

// What the settings' privacy section asks of the app: the passcode that locks the diary and
// encrypts this computer's copy, and the quiet time before it locks itself.
class PrivacyControls {
public:
    virtual ~PrivacyControls() = default;
    virtual bool hasPasscode() const = 0;
    // Sets a first passcode: the diary closes, this computer's copy is encrypted, and the diary
    // opens again with the page that was open. What went wrong is said where the diary shows.
    virtual void setPasscode(const QString& passcode) = 0;
    // Wraps the key by a new passcode. Empty text when done, else what went wrong ("密码不对").
    virtual QCoro::Task<QString> changePasscode(QString current, QString next) = 0;
    // Removes the passcode once `current` is checked: the diary closes, this computer's copy is
    // made plain, and the diary opens again. What went wrong with the check, or empty text.
    virtual QCoro::Task<QString> removePasscode(QString current) = 0;
    // Whether the system keychain keeps a second wrap of the key, which opens the diary at start
    // without the passcode.
    virtual bool keychainUnlock() const = 0;
    // Keeps or drops that wrap. Empty text when done, else what went wrong.
    virtual QCoro::Task<QString> setKeychainUnlock(bool on) = 0;
    virtual std::optional<std::chrono::minutes> idleLimit() const = 0;
    virtual void setIdleLimit(std::optional<std::chrono::minutes> limit) = 0;
};

// "隐私与锁定" in the settings: setting, changing and removing the passcode, and the quiet
// time before the diary locks itself. Each passcode action asks in a dialog of its own.
class PrivacySection : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("隐私与锁定");
    static inline const QString kSet = QStringLiteral("设置密码…");
    static inline const QString kChange = QStringLiteral("更改密码…");
    static inline const QString kRemove = QStringLiteral("关闭密码…");
    static inline const QString kAutoLock = QStringLiteral("自动锁定");
    static inline const QString kNever = QStringLiteral("从不");
    static inline const QString kOwnTime = QStringLiteral("自定义");
    static inline const QString kChanged = QStringLiteral("密码已更改");
    static inline const QString kKeychain = QStringLiteral("用系统钥匙串解锁");
    static inline const QString kKeychainWarning =
        QStringLiteral("打开后，Velloria 启动时不再要密码：任何能登录这台电脑这个账户的人，"
                       "都能打开日记。锁定后仍要输入密码。");

    PrivacySection(PrivacyControls& controls, QWidget* parent = nullptr);

    QWidget* firstControl() const;
    QComboBox* autoLock() const { return m_autoLock; }
    QSpinBox* ownMinutes() const { return m_minutes; }
    QCheckBox* keychain() const { return m_keychain; }
    // The line that says how the last action went.
    QString status() const;

private:
    void showIdleLimit();
    void applyIdleLimit();
    QCoro::Task<> _change();
    QCoro::Task<> _remove();
    QCoro::Task<> _keychain(bool on);
    void setPasscode();
    void showStatus(const QString& text, bool problem);

    PrivacyControls& m_controls;
    Button* m_set = nullptr;
    Button* m_change = nullptr;
    Button* m_remove = nullptr;
    QComboBox* m_autoLock = nullptr;
    QSpinBox* m_minutes = nullptr;
    QCheckBox* m_keychain = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace velloria
