/*
 * Lays out the sign-in form and runs one sign-in attempt at a time against the store. The button
 * and Enter in the password field both lead to _submit(), which records the attempt in _busy and
 * _error and calls showState() to bring the widgets in line. A failure travels as an exception_ptr
 * to errorText(), which turns it into the line under the fields.
 */
#include "ui/pages/login_page.h"

#include "core/store/store.h"
#include "core/sync/api.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/name_card.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace velloria {

LoginPage::LoginPage(DiaryStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    QVBoxLayout* column =
        addNameCard(this, QStringLiteral("loginCard"), QStringLiteral("手机号登录"));
    QWidget* card = column->parentWidget();
    m_phone = addLabelledField(QStringLiteral("手机号"), column, card);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addSpacing(16);
    m_password = addLabelledField(QStringLiteral("密码"), column, card);
    m_password->setEchoMode(QLineEdit::Password);
    column->addSpacing(12);

    m_errorLabel = new QLabel(card);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(paperTheme().font(TextStyle::BodySmall));
    sheet::setText(m_errorLabel, ColorRole::Danger);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
    column->addSpacing(12);

    m_submit = new Button(QStringLiteral("登录"), ButtonKind::Filled, card);
    m_submit->setDefault(false);
    column->addWidget(m_submit);

    connect(m_submit, &QPushButton::clicked, this, [this] { _submit(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { _submit(); });
    QWidget::setTabOrder(m_phone, m_password);
    QWidget::setTabOrder(m_password, m_submit);
    setFocusProxy(m_phone);

    // Back because the server refused the sign-in: say so, with the account filled in.
    if (const auto& phone = m_store.expiredPhone()) {
        m_phone->setText(*phone);
        _error = kExpired;
        showState();
        if (!phone->isEmpty()) setFocusProxy(m_password);
    }
}

void LoginPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // focusProxy() is used without a check, so the constructor has to leave a proxy set: the phone
    // field, or the password field when the expired account is known. A field that already has the
    // keyboard keeps it.
    if (!m_phone->hasFocus() && !m_password->hasFocus()) focusProxy()->setFocus();
}

QString LoginPage::errorText(const std::exception_ptr& failure)
{
    // Rethrowing is how the type behind the pointer is found; failure must not be null, which
    // std::rethrow_exception does not allow. A 401 becomes the wrong-password line, while a status
    // of 500 reads 服务器错误(500).
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        if (e.status == 401) return kWrongPassword;
        return QStringLiteral("服务器错误(%1)").arg(e.status);
    } catch (const OtherAccountError& e) {
        return QStringLiteral("本机还有账号 %1 未同步的日记，请先用该账号登录同步")
            .arg(e.maskedPhone);
    } catch (...) {
        return kNoServer;
    }
}

QCoro::Task<> LoginPage::_submit()
{
    if (_busy) co_return; // Enter while an attempt runs does nothing
    // The page may be destroyed while the login is awaited, so self is tested below before a
    // member is touched again.
    QPointer self(this);
    _busy = true;
    _error.reset();
    showState();

    // Spaces around the phone number are dropped; the password goes to the store exactly as typed.
    const QString phone = m_phone->text().trimmed();
    const QString password = m_password->text();
    std::exception_ptr failure;
    try {
        co_await m_store.login(phone, password);
    } catch (...) {
        failure = std::current_exception();
    }
    // On success the app root replaces this page; until then it stays busy.
    if (!self || !failure) co_return;
    _busy = false;
    _error = errorText(failure);
    showState();
}

void LoginPage::showState()
{
    m_submit->setText(_busy ? QStringLiteral("登录中…") : QStringLiteral("登录"));
    m_submit->setEnabled(!_busy);
    m_errorLabel->setText(_error.value_or(QString()));
    m_errorLabel->setVisible(_error.has_value());
}

} // namespace velloria
