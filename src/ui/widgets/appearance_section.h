#pragma once

#include "ui/app/appearance.h"

#include <QWidget>

class QButtonGroup;
class QRadioButton;

namespace velloria {

// The settings' 外观: 跟随系统, 浅色 or 深色, painted at once and kept (Appearance).
class AppearanceSection : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSection(Appearance& appearance, QWidget* parent = nullptr);

    // The button of a choice: the checked one is where Tab lands.
    QRadioButton* button(Appearance::Choice choice) const;

    static inline const QString kTitle = QStringLiteral("外观");
    static inline const QString kFollowSystem = QStringLiteral("跟随系统");
    static inline const QString kLight = QStringLiteral("浅色");
    static inline const QString kDark = QStringLiteral("深色");

private:
    Appearance& m_appearance;
    QButtonGroup* m_group = nullptr;
};

} // namespace velloria
