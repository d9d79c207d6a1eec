#pragma once

#include <atomic>
#include <functional>

namespace velloria {

// How far a long operation on the diary's files has come, and whether the user asked it to stop:
// written by the worker that does it, read and stopped by the screen that shows it.
class Progress {
public:
    // The worker: `done` of `total` steps. False once the user asked to stop.
    bool step(int done, int total)
    {
        m_total.store(total);
        m_done.store(done);
        return !stopped();
    }
    // The same as the archive's functions take it.
    std::function<bool(int, int)> reporter()
    {
        return [this](int done, int total) { return step(done, total); };
    }

    // The screen.
    void stop() { m_stop.store(true); }
    bool stopped() const { return m_stop.load(); }
    // Steps done, and of how many; a total of 0 while there is no count yet.
    int done() const { return m_done.load(); }
    int total() const { return m_total.load(); }

private:
    std::atomic_bool m_stop{false};
    std::atomic_int m_done{0};
    std::atomic_int m_total{0};
};

} // namespace velloria
