/*
 * Builds a modal dialog whose fields depend on the mode, and refuses to close as accepted until
 * what is typed passes its checks. The mode is turned into fields once, in the constructor; after
 * that a null field pointer is what tells the other methods that something is not asked for.
 * Return in the last field and the confirm button both end in the same check, which either closes
 * the dialog or names one problem and puts the focus on the field at fault. The caller reads the
 * typed texts after the dialog closes and before deleting it.
 */
#include "ui/widgets/passcode_dialog.h"

#include "core/vault/key_file.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velloria {

namespace {

QString titleOf(PasscodeDialog::Mode mode)
{
    switch (mode) {
    case PasscodeDialog::Mode::Set:
        return QStringLiteral("设置密码");
    case PasscodeDialog::Mode::Change:
        return QStringLiteral("更改密码");
    case PasscodeDialog::Mode::Remove:
        return QStringLiteral("关闭密码");
    }
    // Reached only by a value outside the enumerators. Without a default case, the compiler can
    // warn when a new mode is left out of the switch.
    return {};
}

// The advice on choosing a passcode is added only for the modes that ask for a new one.
QString explanationOf(PasscodeDialog::Mode mode)
{
    switch (mode) {
    case PasscodeDialog::Mode::Set:
        return QStringLiteral("设置密码后，打开 Velloria 要先输入它；这台电脑上的日记、草稿、"
                              "搜索索引和备份都用它加密。忘记密码就打不开这台电脑上的日记，"
                              "只能删除后从服务器取回，还没同步的部分会丢失。\n\n") +
               PasscodeDialog::kAdvice;
    case PasscodeDialog::Mode::Change:
        return QStringLiteral("换一个新密码；日记不用重新加密。\n\n") + PasscodeDialog::kAdvice;
    case PasscodeDialog::Mode::Remove:
        return QStringLiteral("关闭密码后，打开 Velloria 不再需要密码，这台电脑上的日记、草稿、"
                              "搜索索引和备份都会变回不加密的文件。");
    }
    return {};
}

} // namespace

PasscodeDialog::PasscodeDialog(Mode mode, QWidget* parent) : QDialog(parent), m_mode(mode)
{
    setWindowTitle(titleOf(mode));
    setModal(true);
    setMinimumWidth(420);
    m_column = new QVBoxLayout(this);
    m_column->setSizeConstraint(QLayout::SetMinimumSize); // never smaller than what it shows
    m_column->setContentsMargins(24, 20, 24, 20);
    m_column->setSpacing(8);

    auto* explanation = new QLabel(explanationOf(mode), this);
    explanation->setWordWrap(true);
    explanation->setFont(paperTheme().font(TextStyle::BodyMedium));
    m_column->addWidget(explanation);
    m_column->addSpacing(8);

    // Fields are appended to the column as they are made, so this order is the order on screen.
    // Set gets new and again, Change all three, Remove only the current one.
    if (mode != Mode::Set) m_current = addField(kCurrent);
    if (mode != Mode::Remove) {
        m_next = addField(kNew);
        m_again = addField(kAgain);
    }

    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setFont(paperTheme().font(TextStyle::BodySmall));
    sheet::setText(m_problem, ColorRole::Danger);
    // Its line is kept from the start: a problem said later moves nothing.
    m_problem->setMinimumHeight(m_problem->fontMetrics().lineSpacing());
    m_column->addWidget(m_problem);
    m_column->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new Button(QStringLiteral("取消"), ButtonKind::Text, this);
    auto* ok = new Button(QStringLiteral("确定"), ButtonKind::Filled, this);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    m_column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The signal is bound to the base class's method, but the call is virtual, so a click runs the
    // checks of the override below.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Return is the fields' own (on to the next field, then "确定"); a focused button takes it
    // itself. No button is the dialog's default: "取消" would otherwise take a Return.
    for (Button* b : {cancel, ok})
        b->setAutoDefault(false);
    (m_current ? m_current : m_next)->setFocus();
}

QLineEdit* PasscodeDialog::addField(const QString& label)
{
    auto* caption = new QLabel(label, this);
    caption->setFont(paperTheme().font(TextStyle::LabelLarge));
    auto* field = new QLineEdit(this);
    field->setAccessibleName(label);
    field->setEchoMode(QLineEdit::Password);
    field->setMinimumHeight(38);
    field->setTextMargins(8, 0, 8, 0);
    caption->setBuddy(field);
    m_column->addWidget(caption);
    m_column->addWidget(field);
    // Enter in a field goes on to the next one, and from the last one closes the dialog.
    connect(field, &QLineEdit::returnPressed, this, [this, field] {
        // The members are read when Return is pressed, not when the field is made, because they
        // are assigned only after this method returns. Null entries are skipped: in Remove mode
        // the list is the current field and two nulls, so Return there goes straight to accepting.
        const QList<QLineEdit*> fields = {m_current, m_next, m_again};
        for (qsizetype i = fields.indexOf(field) + 1; i < fields.size(); ++i)
            if (fields.at(i)) return fields.at(i)->setFocus(Qt::TabFocusReason);
        accept();
    });
    return field;
}

// Empty both when the mode has no such field and when nothing was typed.
QString PasscodeDialog::current() const
{
    return m_current ? m_current->text() : QString();
}

QString PasscodeDialog::next() const
{
    return m_next ? m_next->text() : QString();
}

// Keeps the last refusal's text while the user types; only another refusal replaces it.
QString PasscodeDialog::problem() const
{
    return m_problem->text();
}

// Checks in the order of the fields and reports the first failure only. In Set mode, "abcdef"
// followed by "abcdeg" passes the check of the new passcode, then fails the comparison, and the
// second entry is selected.
void PasscodeDialog::accept()
{
    QString problem;
    QLineEdit* wrong = nullptr;
    if (m_current && m_current->text().isEmpty()) {
        problem = QStringLiteral("请输入当前密码");
        wrong = m_current;
    } else if (m_next && !KeyFile::passcodeProblem(m_next->text()).isEmpty()) {
        problem = KeyFile::passcodeProblem(m_next->text());
        // The repeated field exists only together with the new one, so the comparison in the next
        // branch needs no null check of its own.
        wrong = m_next;
    } else if (m_again && m_again->text() != m_next->text()) {
        problem = kMismatch;
        wrong = m_again;
    }
    if (!problem.isEmpty()) {
        m_problem->setText(problem);
        m_problem->setAccessibleName(problem);
        // Each branch that sets a problem also sets the field, so the pointer is not null here.
        // Selecting the text lets the next key replace it; returning without the base call keeps
        // the dialog open.
        wrong->setFocus();
        wrong->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace velloria
