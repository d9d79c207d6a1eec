#pragma once

#include <QWidget>

class QCheckBox;
class QTimeEdit;

namespace velloria {

// The settings' 提醒: "每天提醒我写日记" and its time (HH:MM, 21:00 unless chosen), kept at
// once in the app's settings, where the daily reminder reads them.
class ReminderSection : public QWidget {
    Q_OBJECT
public:
    explicit ReminderSection(QWidget* parent = nullptr);

    QCheckBox* enabledBox() const { return m_enabled; }
    QTimeEdit* timeField() const { return m_time; }

    static inline const QString kTitle = QStringLiteral("提醒");
    static inline const QString kEnabled = QStringLiteral("每天提醒我写日记");
    static inline const QString kTime = QStringLiteral("提醒时间");

private:
    QCheckBox* m_enabled = nullptr;
    QTimeEdit* m_time = nullptr;
};

} // namespace velloria
