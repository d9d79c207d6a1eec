#pragma once

#include <QObject>

namespace velloria {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, a closed terminal) into an orderly quit of
// the event loop, so that what quitting writes is written. One per process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    int m_fds[2] = {-1, -1};
};

} // namespace velloria
