/*
 * Builds a small settings panel: a title, a row with a checkbox and a time field, and a help text.
 * The constructor fills both controls from DailyReminder, and each later change goes straight back
 * to it, so there is no save step. The handlers are connected only after the controls are filled,
 * so opening the panel writes nothing.
 */
#include "ui/widgets/reminder_section.h"

#include "core/reminder/daily_reminder.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace velloria {

ReminderSection::ReminderSection(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(sectionTitle(kTitle, this));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_enabled = new QCheckBox(kEnabled, this);
    m_enabled->setChecked(DailyReminder::enabled());
    m_time = new QTimeEdit(DailyReminder::time(), this);
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    m_time->setAccessibleName(kTime);
    // The field inside takes the keyboard: a screen reader names it the same.
    if (auto* field = m_time->findChild<QLineEdit*>()) field->setAccessibleName(kTime);
    m_time->setToolTip(kTime);
    // The toggled handler below is not connected yet, so the initial state has to be set here.
    m_time->setEnabled(m_enabled->isChecked());
    row->addWidget(m_enabled);
    row->addWidget(m_time);
    // Takes up the spare width, which keeps both controls at the left.
    row->addStretch(1);
    column->addLayout(row);

    column->addWidget(helpText(QStringLiteral("Velloria 开着时（窗口最小化也可以），到了这个时间"
                                              "今天还没写，就发一条通知。一天最多一次。"),
                               this));

    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        DailyReminder::setEnabled(on);
        m_time->setEnabled(on);
    });
    // Kept as it is typed or stepped: a time half typed is not yet a time.
    connect(m_time, &QTimeEdit::timeChanged, this, [](QTime time) {
        if (time.isValid()) DailyReminder::setTime(time);
    });
    setTabOrder(m_enabled, m_time);
}

} // namespace velloria
