#include "ui/widgets/appearance_section.h"

#include "ui/widgets/controls.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace velloria {

AppearanceSection::AppearanceSection(Appearance& appearance, QWidget* parent)
    : QWidget(parent), m_appearance(appearance)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sectionTitle(kTitle, this));

    // One stop for Tab, the arrows between the three: the group's buttons are exclusive.
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    m_group = new QButtonGroup(this);
    for (const auto& [choice, text] : {std::pair{Appearance::Choice::FollowSystem, kFollowSystem},
                                       std::pair{Appearance::Choice::Light, kLight},
                                       std::pair{Appearance::Choice::Dark, kDark}}) {
        auto* option = new QRadioButton(text, this);
        option->setFont(paperTheme().font(TextStyle::BodyLarge));
        m_group->addButton(option, int(choice));
        row->addWidget(option);
    }
    row->addStretch(1);
    column->addLayout(row);
    button(m_appearance.choice())->setChecked(true);
    column->addWidget(
        helpText(QStringLiteral("跟随系统时，电脑换成深色外观，日记也换上夜里的纸。"), this));

    // Tab stops at the choice made, as it does in the system's own settings; Qt keeps the stop
    // where the keyboard last was, which is nowhere before it came.
    const auto stopAtChecked = [this] {
        for (QAbstractButton* option : m_group->buttons())
            option->setFocusPolicy(option->isChecked()
                                       ? Qt::StrongFocus
                                       : Qt::FocusPolicy(Qt::StrongFocus & ~Qt::TabFocus));
    };
    stopAtChecked();
    connect(m_group, &QButtonGroup::idToggled, this, [this, stopAtChecked](int id, bool on) {
        if (!on) return;
        stopAtChecked();
        m_appearance.choose(Appearance::Choice(id));
    });
    // Chosen elsewhere (another settings page): shown here too.
    connect(&m_appearance, &Appearance::chosen, this, [this](Appearance::Choice choice) {
        if (QRadioButton* shown = button(choice); !shown->isChecked()) shown->setChecked(true);
    });
}

QRadioButton* AppearanceSection::button(Appearance::Choice choice) const
{
    return qobject_cast<QRadioButton*>(m_group->button(int(choice)));
}

} // namespace velloria
