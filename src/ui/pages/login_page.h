#pragma once

#include "ui/widgets/name_card.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace velloria {

class Button;
class DiaryStore;

// Signing in with a phone number and a password. The app root shows it while nobody is signed
// in and swaps it for the diary when the store reports a sign-in.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = kNameCardWidth;
    static inline const QString kWrongPassword = QStringLiteral("手机号或密码不正确");
    static inline const QString kExpired = QStringLiteral("登录已过期，请重新登录");
    static inline const QString kNoServer =
        QStringLiteral("连不上服务器，可在设置里检查服务器地址");

    explicit LoginPage(DiaryStore& store, QWidget* parent = nullptr);

    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* passwordField() const { return m_password; }

    // The error line for a failed sign-in.
    static QString errorText(const std::exception_ptr& failure);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _submit();
    void showState();

    // The state the design names keeps its names (`_`); the widgets that show it are `m_`.
    bool _busy = false;
    std::optional<QString> _error;
    DiaryStore& m_store;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_errorLabel = nullptr;
    Button* m_submit = nullptr;
};

} // namespace velloria
