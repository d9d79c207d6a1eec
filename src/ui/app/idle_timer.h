#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace velloria {

// Tells when nobody has used the app for a while: no key, click, pointer move, wheel, touch or
// input-method text in any of its windows for the chosen limit. It tells once per quiet stretch;
// the next input starts a new one. It watches every event of the app's main thread (an
// application-wide event filter), so one is enough.
class IdleTimer : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit IdleTimer(QObject* parent = nullptr);
    // Tests give a clock of their own, and a short longest wait so that moving their clock is
    // seen soon.
    IdleTimer(Clock clock, std::chrono::milliseconds longestWait, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(IdleTimer)

    // The quiet time after which idle() comes, counted from now; none (or no time): never.
    void setLimit(std::optional<std::chrono::milliseconds> limit);
    std::optional<std::chrono::milliseconds> limit() const { return m_limit; }
    // Counts from now, as if there had just been input (after unlocking).
    void restart();
    // Counts nothing, input included, until restart() (while the app is locked).
    void stop();

    static constexpr std::chrono::minutes kDefaultLimit{5};

signals:
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    Clock m_clock;
    std::chrono::milliseconds m_longestWait;
    QTimer m_timer;
    std::optional<std::chrono::milliseconds> m_limit = kDefaultLimit;
    std::chrono::steady_clock::time_point m_lastInput;
    bool m_counting = true;
    bool m_told = false; // idle() came and no input since
};

} // namespace velloria
