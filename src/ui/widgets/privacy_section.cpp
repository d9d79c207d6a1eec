/*
 * Shows the passcode actions, the auto-lock time and the keychain choice, and passes what the user
 * decides to the controls object, which holds the real state. Which widgets are visible is settled
 * in the constructor by whether a passcode exists, so a passcode set or removed shows only in a
 * section built anew. Passcode actions first ask in a dialog; the changes that take time then run
 * as coroutines and report in one status line at the bottom. The section can be destroyed while a
 * dialog is open or a call is awaited, so the coroutines hold a guarded pointer to it and look at
 * it after each such wait.
 */
#include "ui/widgets/privacy_section.h"

#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/passcode_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velloria {

namespace {

// The quiet times offered, in minutes; "自定义" and "从不" follow them.
constexpr int kOffered[] = {1, 5, 15, 60};
// One day, 1440 minutes: the upper end of the spin box.
constexpr int kLongestOwn = 24 * 60;

// The passcode dialog's answer, or none when it was cancelled. The dialog lives on no coroutine
// frame: the page may go while it is open.
struct Asked {
    QString current, next;
};
// Runs the dialog in a nested event loop, during which the parent may be destroyed and take the
// dialog with it. The guarded pointer is then null: no answer is read, and the delete does
// nothing. Otherwise the texts are copied out before the dialog is deleted.
std::optional<Asked> ask(PasscodeDialog::Mode mode, QWidget* parent)
{
    QPointer<PasscodeDialog> dialog = new PasscodeDialog(mode, parent);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    std::optional<Asked> asked;
    if (dialog && accepted) asked = Asked{dialog->current(), dialog->next()};
    delete dialog.data();
    return asked;
}

} // namespace

PrivacySection::PrivacySection(PrivacyControls& controls, QWidget* parent)
    : QWidget(parent), m_controls(controls)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(sectionTitle(kTitle, this));

    column->addWidget(helpText(
        QStringLiteral("设置密码后，打开 Velloria 要先输入密码，这台电脑上的日记、草稿、搜索索引"
                       "和备份都会加密。日记仍以明文发给服务器：服务器要润色日记、写总结。"),
        this));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_set = new Button(kSet, ButtonKind::Outlined, this);
    m_change = new Button(kChange, ButtonKind::Outlined, this);
    m_remove = new Button(kRemove, ButtonKind::Text, this);
    for (Button* b : {m_set, m_change, m_remove})
        buttons->addWidget(b);
    buttons->addStretch(1);
    column->addLayout(buttons);
    const bool locked = m_controls.hasPasscode();
    m_set->setVisible(!locked);
    m_change->setVisible(locked);
    m_remove->setVisible(locked);
    connect(m_set, &QPushButton::clicked, this, &PrivacySection::setPasscode);
    // The returned task is dropped here; the coroutine goes on by itself after its first wait.
    connect(m_change, &QPushButton::clicked, this, [this] { _change(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { _remove(); });

    auto* autoLockRow = new QHBoxLayout;
    autoLockRow->setSpacing(8);
    auto* caption = new QLabel(kAutoLock, this);
    caption->setFont(paperTheme().font(TextStyle::LabelLarge));
    m_autoLock = new QComboBox(this);
    m_autoLock->setAccessibleName(kAutoLock);
    for (const int minutes : kOffered)
        m_autoLock->addItem(QStringLiteral("%1 分钟").arg(minutes), minutes);
    // The item data is the number of minutes, with two values no real time can have: -1 for a time
    // of the user's own and 0 for never.
    m_autoLock->addItem(kOwnTime, -1);
    m_autoLock->addItem(kNever, 0);
    caption->setBuddy(m_autoLock);
    m_minutes = new QSpinBox(this);
    m_minutes->setRange(1, kLongestOwn);
    m_minutes->setSuffix(QStringLiteral(" 分钟"));
    m_minutes->setAccessibleName(QStringLiteral("自动锁定的分钟数"));
    autoLockRow->addWidget(caption);
    autoLockRow->addWidget(m_autoLock);
    autoLockRow->addWidget(m_minutes);
    autoLockRow->addStretch(1);
    column->addLayout(autoLockRow);
    // Without a passcode there is nothing to lock.
    caption->setVisible(locked);
    m_autoLock->setVisible(locked);
    showIdleLimit();
    // Both signals come from the user's actions, not from setting an index or a value in code, so
    // showing the stored limit does not write it back. The spin box reports when editing ends, not
    // at each digit.
    connect(m_autoLock, &QComboBox::activated, this, &PrivacySection::applyIdleLimit);
    connect(m_minutes, &QSpinBox::editingFinished, this, &PrivacySection::applyIdleLimit);

    m_keychain = new QCheckBox(kKeychain, this);
    m_keychain->setChecked(m_controls.keychainUnlock());
    m_keychain->setVisible(locked);
    column->addWidget(m_keychain);
    auto* warning = helpText(kKeychainWarning, this);
    warning->setVisible(locked);
    column->addWidget(warning);
    // Clicked, unlike toggled, is not emitted by setChecked, so correcting the box after a call
    // does not start another one.
    connect(m_keychain, &QCheckBox::clicked, this, [this](bool on) { _keychain(on); });

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setFont(paperTheme().font(TextStyle::BodySmall));
    m_status->hide();
    column->addWidget(m_status);
}

QWidget* PrivacySection::firstControl() const
{
    return m_controls.hasPasscode() ? static_cast<QWidget*>(m_change) : m_set;
}

QString PrivacySection::status() const
{
    // Asks for the label's own hidden flag, so the text is also returned while the page around it
    // is not on screen.
    return m_status->isHidden() ? QString() : m_status->text();
}

// Turns the stored limit into a choice in the list. 15 minutes selects its own entry; 20 matches
// none, so the custom entry is selected and the spin box holds 20; no limit becomes 0, which
// selects never.
void PrivacySection::showIdleLimit()
{
    const auto limit = m_controls.idleLimit();
    const int minutes = limit ? int(limit->count()) : 0;
    int at = m_autoLock->findData(minutes);
    if (at < 0) at = m_autoLock->findData(-1);
    m_autoLock->setCurrentIndex(at);
    // The spin box starts at 1, so no limit leaves it at 1.
    m_minutes->setValue(std::max(1, minutes));
    m_minutes->setVisible(m_autoLock->isVisible() && m_autoLock->currentData().toInt() == -1);
}

// The reverse of showing the limit. Choosing the custom entry applies the number already in the
// spin box at once: with 20 there, -1 becomes 20 minutes. Never gives 0, which is passed on as no
// limit.
void PrivacySection::applyIdleLimit()
{
    int minutes = m_autoLock->currentData().toInt();
    m_minutes->setVisible(minutes == -1);
    if (minutes == -1) minutes = m_minutes->value();
    m_controls.setIdleLimit(minutes > 0 ? std::optional(std::chrono::minutes(minutes))
                                        : std::nullopt);
}

void PrivacySection::setPasscode()
{
    const auto asked = ask(PasscodeDialog::Mode::Set, window());
    // Nothing may follow this call that touches the section, which may be gone when it returns.
    if (asked) m_controls.setPasscode(asked->next); // the page goes and comes back
}

QCoro::Task<> PrivacySection::_change()
{
    QPointer self(this);
    const auto asked = ask(PasscodeDialog::Mode::Change, window());
    if (!self || !asked) co_return;
    // Disabled until the answer comes, so a second click cannot start the same change twice.
    m_change->setEnabled(false);
    showStatus(QStringLiteral("正在更改密码…"), false);
    const QString problem = co_await m_controls.changePasscode(asked->current, asked->next);
    // The wait may have outlived the section; its members are touched only after this check.
    if (!self) co_return;
    m_change->setEnabled(true);
    showStatus(problem.isEmpty() ? kChanged : problem, !problem.isEmpty());
}

QCoro::Task<> PrivacySection::_remove()
{
    QPointer self(this);
    const auto asked = ask(PasscodeDialog::Mode::Remove, window());
    if (!self || !asked) co_return;
    m_remove->setEnabled(false);
    showStatus(QStringLiteral("正在检查密码…"), false);
    const QString problem = co_await m_controls.removePasscode(asked->current);
    if (!self) co_return; // done: the diary went and came back without its passcode
    m_remove->setEnabled(true);
    showStatus(problem, true);
}

QCoro::Task<> PrivacySection::_keychain(bool on)
{
    QPointer self(this);
    m_keychain->setEnabled(false);
    const QString problem = co_await m_controls.setKeychainUnlock(on);
    if (!self) co_return;
    m_keychain->setEnabled(true);
    // Read back from the controls instead of trusting the click, so the box returns to the real
    // state when the change failed.
    m_keychain->setChecked(m_controls.keychainUnlock());
    // On success the text is empty and the line is hidden, so the error colour is seen only with a
    // problem.
    showStatus(problem, true);
}

// Shared by progress, success and failure: each text replaces the one before, and an empty one
// hides the line.
void PrivacySection::showStatus(const QString& text, bool problem)
{
    sheet::setText(m_status, problem ? ColorRole::Danger : ColorRole::Muted);
    m_status->setText(text);
    m_status->setAccessibleName(text);
    m_status->setVisible(!text.isEmpty());
}

} // namespace velloria
