#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velloria {

class Button;

// Asks for a passcode: a new one twice (setting), the current one and a new one twice
// (changing), or the current one (removing). It closes with "确定" only when what is typed can
// be used: a new passcode of at least six characters, typed the same twice.
class PasscodeDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Set, Change, Remove };

    static inline const QString kCurrent = QStringLiteral("当前密码");
    static inline const QString kNew = QStringLiteral("新密码");
    static inline const QString kAgain = QStringLiteral("再输入一次");
    static inline const QString kMismatch = QStringLiteral("两次输入的密码不一样");
    static inline const QString kAdvice =
        QStringLiteral("密码至少 6 个字符，字母、数字、符号都可以。只有几位数字的密码，"
                       "拿到这些文件的人很快就能猜出来：建议用一句只有你记得的话。");

    PasscodeDialog(Mode mode, QWidget* parent = nullptr);

    QString current() const;
    QString next() const;
    // The fields shown: none for a field the mode does not ask for.
    QLineEdit* currentField() const { return m_current; }
    QLineEdit* nextField() const { return m_next; }
    QLineEdit* againField() const { return m_again; }
    QString problem() const;

    void accept() override;

private:
    QLineEdit* addField(const QString& label);

    Mode m_mode;
    QLineEdit* m_current = nullptr;
    QLineEdit* m_next = nullptr;
    QLineEdit* m_again = nullptr;
    QLabel* m_problem = nullptr;
    QVBoxLayout* m_column = nullptr;
};

} // namespace velloria
