/*
 * Shows the lock screen and reports the user's requests by signal, leaving the passcode check to
 * whoever receives them. A non-empty passcode goes out through `unlockRequested`, and the answer
 * comes back through `setChecking`, `showWrong`, `showWait`, `showProblem` or `clear`. The running
 * count-down timer and `m_checking` together decide whether another passcode can be sent. `m_said`
 * holds the last error, so that the count-down can repeat it with the seconds left.
 */
#include "ui/pages/lock_page.h"

#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/name_card.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace velloria {

LockPage::LockPage(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column =
        addNameCard(this, QStringLiteral("lockCard"), QStringLiteral("日记已锁定"));
    QWidget* card = column->parentWidget();
    m_passcode = addLabelledField(kPasscode, column, card);
    m_passcode->setEchoMode(QLineEdit::Password);
    column->addSpacing(12);

    m_message = new QLabel(card);
    m_message->setWordWrap(true);
    m_message->setFont(paperTheme().font(TextStyle::BodySmall));
    m_message->hide();
    column->addWidget(m_message);
    column->addSpacing(12);

    m_unlock = new Button(kUnlock, ButtonKind::Filled, card);
    column->addWidget(m_unlock);
    column->addSpacing(8);
    m_forgot = new Button(kForgot, ButtonKind::Text, card);
    column->addWidget(m_forgot);

    connect(m_unlock, &QPushButton::clicked, this, &LockPage::submit);
    connect(m_passcode, &QLineEdit::returnPressed, this, &LockPage::submit);
    connect(m_forgot, &QPushButton::clicked, this, &LockPage::forgotRequested);
    QWidget::setTabOrder(m_passcode, m_unlock);
    QWidget::setTabOrder(m_unlock, m_forgot);
    setFocusProxy(m_passcode);

    m_countDown.setInterval(250);
    connect(&m_countDown, &QTimer::timeout, this, &LockPage::tick);
}

QString LockPage::message() const
{
    // `isHidden` reflects only the label's own hide and show, so the answer is right even before
    // the page itself is on screen.
    return m_message->isHidden() ? QString() : m_message->text();
}

void LockPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_passcode->hasFocus() && m_passcode->isEnabled()) m_passcode->setFocus();
}

void LockPage::submit()
{
    // Return in the field arrives here even while the unlock button is disabled, so the wait has
    // to be tested again.
    if (m_checking || m_countDown.isActive() || m_passcode->text().isEmpty()) return;
    emit unlockRequested(m_passcode->text());
}

void LockPage::setChecking(bool checking, const QString& doing)
{
    m_checking = checking;
    // Read-only rather than disabled, because a disabled field would lose the keyboard focus.
    m_passcode->setReadOnly(checking);
    m_unlock->setEnabled(!checking && !m_countDown.isActive());
    m_forgot->setEnabled(!checking);
    if (checking) showMessage(doing, false);
}

void LockPage::showWrong(std::chrono::milliseconds wait)
{
    setChecking(false);
    m_passcode->selectAll();
    m_passcode->setFocus();
    m_said = kWrong;
    showWait(wait);
}

void LockPage::showWait(std::chrono::milliseconds wait)
{
    // Also the count-down's end, reached from `tick`: an earlier error stays without its seconds,
    // and a bare wait message disappears.
    if (wait.count() <= 0) {
        m_countDown.stop();
        m_unlock->setEnabled(!m_checking);
        if (m_said.isEmpty())
            m_message->hide();
        else
            showMessage(m_said, true);
        return;
    }
    // A fixed end on the steady clock: late ticks don't lengthen the wait, and changing the system
    // time doesn't shorten it.
    m_waitEnds = std::chrono::steady_clock::now() + wait;
    m_countDown.start();
    m_unlock->setEnabled(false);
    tick();
}

void LockPage::tick()
{
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(m_waitEnds - steady_clock::now());
    if (left.count() <= 0) {
        showWait(milliseconds(0));
        return;
    }
    // Rounded up, so 1200 ms left reads as 2 seconds and 0 is never shown.
    const int seconds = int(std::ceil(double(left.count()) / 1000.0));
    const QString wait = QStringLiteral("请 %1 秒后再试").arg(seconds);
    showMessage(m_said.isEmpty() ? wait : m_said + QStringLiteral("，") + wait, true);
}

void LockPage::showProblem(const QString& problem)
{
    setChecking(false);
    m_said = problem;
    showMessage(problem, true);
}

void LockPage::clear()
{
    // Stopped before `setChecking(false)`, which leaves the unlock button disabled while the timer
    // runs.
    m_countDown.stop();
    m_said.clear();
    m_passcode->clear();
    m_message->hide();
    setChecking(false);
}

void LockPage::showMessage(const QString& text, bool problem)
{
    sheet::setText(m_message, problem ? ColorRole::Danger : ColorRole::Muted);
    m_message->setText(text);
    m_message->setAccessibleName(text);
    m_message->show();
}

} // namespace velloria
