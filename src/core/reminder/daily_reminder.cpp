#include "core/reminder/daily_reminder.h"

#include "core/model/clock.h"

#include <QDateTime>
#include <QSettings>

namespace velloria {

namespace {

// Looked at again at least this often: a machine that slept, a time changed in the settings.
constexpr int kLookEveryMs = 60 * 1000;

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::nowMicros() / 1000);
}

// The moment the reminder was chosen as it is, kept for check().
void keepChosen()
{
    QSettings().setValue(DailyReminder::kChosenKey, now().toString(Qt::ISODateWithMs));
}

} // namespace

DailyReminder::DailyReminder(std::unique_ptr<DesktopNotifier> notifier, Written written,
                             QObject* parent)
    : QObject(parent), m_notifier(std::move(notifier)), m_written(std::move(written))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // never a little before the time
    connect(&m_timer, &QTimer::timeout, this, &DailyReminder::check);
    connect(m_notifier.get(), &DesktopNotifier::actionInvoked, this, &DailyReminder::writeWanted);
    check();
}

bool DailyReminder::enabled()
{
    return QSettings().value(kEnabledKey, false).toBool();
}

void DailyReminder::setEnabled(bool on)
{
    if (on && !enabled()) keepChosen();
    QSettings().setValue(kEnabledKey, on);
}

QTime DailyReminder::time()
{
    const QTime kept =
        QTime::fromString(QSettings().value(kTimeKey).toString(), QStringLiteral("HH:mm"));
    return kept.isValid() ? kept : kDefaultTime;
}

void DailyReminder::setTime(QTime time)
{
    if (time != DailyReminder::time()) keepChosen();
    QSettings().setValue(kTimeKey, time.toString(QStringLiteral("HH:mm")));
}

void DailyReminder::check()
{
    const QDateTime now = velloria::now();
    scheduleNext(now);
    const QDate today = now.date();
    const QTime at = time();
    if (now.time() < at) {
        m_armed = today;
        return;
    }
    if (!enabled() || m_armed != today) return;
    QSettings settings;
    if (settings.value(kSentKey).toString() == today.toString(Qt::ISODate)) return;
    // Turned on, or its time set, once today's time had passed: it begins tomorrow.
    const QDateTime chosen =
        QDateTime::fromString(settings.value(kChosenKey).toString(), Qt::ISODateWithMs);
    if (chosen.isValid() && chosen >= QDateTime(today, at)) return;
    const std::optional<bool> written = m_written ? m_written(today) : std::nullopt;
    if (!written) return; // cannot tell now (locked): the next look asks again
    settings.setValue(kSentKey, today.toString(Qt::ISODate)); // the day's one look
    if (!*written) m_notifier->notify(kTitle, QString(), kAction);
}

void DailyReminder::scheduleNext(const QDateTime& now)
{
    const qint64 untilTime = now.msecsTo(QDateTime(now.date(), time()));
    const qint64 wait = untilTime > 0 ? std::min<qint64>(untilTime, kLookEveryMs) : kLookEveryMs;
    m_timer.start(int(std::max<qint64>(wait, 1000)));
}

} // namespace velloria
