#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace velloria::bench {

// Runs the event loop until `done` (checked at every event, and every 20 ms).
inline void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// Runs `work` `rounds` times and returns the median wall time in milliseconds.
inline double medianMs(int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline void report(const char* name, double value, const char* unit, double target = 0);

// One figure line: name, value, unit and the target it is held to (none when target <= 0).
inline void report(const QByteArray& name, double value, const char* unit, double target = 0)
{
    report(name.constData(), value, unit, target);
}

inline void report(const char* name, double value, const char* unit, double target)
{
    if (target > 0)
        std::printf("%-56s %10.2f %-3s (target <= %g %s) %s\n", name, value, unit, target, unit,
                    value <= target ? "ok" : "MISSED");
    else
        std::printf("%-56s %10.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

// The most memory the process held (resident) while `work` ran, in MB: the kernel's
// high-water mark, reset before it starts (Linux), after the heap gave back what it could.
// -1 where it cannot be reset.
inline double peakMb(const std::function<void()>& work)
{
    malloc_trim(0); // what earlier work freed is not counted
    std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
    if (!reset || std::fputs("5", reset) < 0) {
        if (reset) std::fclose(reset);
        work();
        return -1;
    }
    std::fclose(reset);
    work();
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib < 0 ? -1 : double(kib) * 1024 / 1e6;
}

// A diary-like Chinese text of `chars` characters, different for each `seed`. Characters are
// drawn at random from a common pool, so it compresses about as well as real prose.
inline QString chineseText(int chars, int seed)
{
    static const QString pool = QStringLiteral(
        "今天天气很好我们去公园散步看见湖边的柳树发了新芽孩子们在草地上放风筝晚上读了一会儿书"
        "想起小时候外婆家的院子秋天落叶满地心里很安静早晨下雨地铁上人很多同事请我喝咖啡项目终于"
        "上线妈妈打电话问冬天冷不冷周末和朋友爬山山顶的风很大云像棉花一样慢慢飘过去，。！？");
    QRandomGenerator random(quint32(seed) * 2654435761u + 1);
    QString text;
    text.reserve(chars);
    for (int i = 0; i < chars; ++i)
        text.append(pool.at(random.bounded(int(pool.size()))));
    return text;
}

} // namespace velloria::bench
