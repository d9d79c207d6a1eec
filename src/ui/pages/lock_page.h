#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;
class QLineEdit;

namespace velloria {

class Button;

// The locked diary's only page: the app's name, the passcode field and what went wrong. Nothing
// of the diary is on it, nor in its window's title. It asks for a passcode and shows answers;
// checking the passcode is its owner's (DiaryLock).
class LockPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPasscode = QStringLiteral("密码");
    static inline const QString kUnlock = QStringLiteral("解锁");
    static inline const QString kForgot = QStringLiteral("忘记密码？");
    static inline const QString kWrong = QStringLiteral("密码不对");
    static inline const QString kChecking = QStringLiteral("正在解锁…");

    explicit LockPage(QWidget* parent = nullptr);

    QLineEdit* passcodeField() const { return m_passcode; }
    Button* unlockButton() const { return m_unlock; }
    Button* forgotButton() const { return m_forgot; }
    // The line under the field: empty while nothing is said.
    QString message() const;

    // While a passcode is checked, or the diary's files converted: nothing can be sent, and
    // `doing` (by default "正在解锁…") is said.
    void setChecking(bool checking, const QString& doing = kChecking);
    // A wrong passcode: said, the field kept with its text selected for typing again, and a
    // count-down while the next try must wait.
    void showWrong(std::chrono::milliseconds wait);
    // A wait still running (after a restart): counted down, the field usable, "解锁" not.
    void showWait(std::chrono::milliseconds wait);
    // What keeps the diary from opening (a damaged key file): said; "忘记密码？" still works.
    void showProblem(const QString& problem);
    // Ready for a new passcode: the field empty, nothing said.
    void clear();

signals:
    void unlockRequested(const QString& passcode);
    void forgotRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();
    void tick();
    void showMessage(const QString& text, bool problem);

    QLineEdit* m_passcode = nullptr;
    QLabel* m_message = nullptr;
    Button* m_unlock = nullptr;
    Button* m_forgot = nullptr;
    QTimer m_countDown;
    std::chrono::steady_clock::time_point m_waitEnds;
    QString m_said; // what the count-down follows
    bool m_checking = false;
};

} // namespace velloria
