#pragma once

#include "platform/desktop_notifier.h"

#include <QDate>
#include <QObject>
#include <QTime>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace velloria {

// 每天提醒我写日记: at the chosen time, while the app runs and only when today has no entry yet,
// a desktop notification "今天还没写日记" with the action "写一篇". At most one a day: a reminder
// the machine slept through comes once when it wakes, and only before midnight; an app started
// after the time does not remind that day, nor a reminder turned on (or its time set) after its
// time: it starts the next day. The choice lives in the app's settings.
class DailyReminder : public QObject {
    Q_OBJECT
public:
    static inline const QString kEnabledKey = QStringLiteral("reminder/enabled");
    static inline const QString kTimeKey = QStringLiteral("reminder/time"); // "HH:mm"
    static inline const QString kSentKey = QStringLiteral("reminder/sent"); // the last day sent
    // When it was last turned on or its time changed (local ISO date and time).
    static inline const QString kChosenKey = QStringLiteral("reminder/chosen");
    static inline const QTime kDefaultTime = QTime(21, 0);
    static inline const QString kTitle = QStringLiteral("今天还没写日记");
    static inline const QString kAction = QStringLiteral("写一篇");

    // Whether the diary holds an entry of a day; none when it cannot tell (locked).
    using Written = std::function<std::optional<bool>(QDate day)>;
    DailyReminder(std::unique_ptr<DesktopNotifier> notifier, Written written,
                  QObject* parent = nullptr);

    // The choice, as the settings show and keep it.
    static bool enabled();
    static void setEnabled(bool on);
    static QTime time();
    static void setTime(QTime time);

    // Looks at the clock: sends the day's reminder when its time has come. Runs by itself at
    // the time and every minute; tests call it with the clock pinned.
    void check();
    DesktopNotifier& notifier() const { return *m_notifier; }

signals:
    // "写一篇" was chosen on the notification.
    void writeWanted();

private:
    void scheduleNext(const QDateTime& now);

    std::unique_ptr<DesktopNotifier> m_notifier;
    Written m_written;
    QTimer m_timer;
    QDate m_armed; // a day the app ran before its reminder's time: that day may be reminded
};

} // namespace velloria
