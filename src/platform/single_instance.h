#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace velloria {

// One Velloria per diary file. The first start holds a lock beside the diary and listens on a
// local socket; a later start finds the lock taken, asks the first to come forward and leaves.
// The lock is the system's lock on an open file: it goes with the process that holds it, however
// that process ends, and taking it writes nothing to the disk.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& diaryPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the diary, or when the lock cannot be written at all.
    // False when another process holds it: that one has been asked to bring its window forward.
    bool claim();
    // claim() in two steps, for a start that takes the diary before the toolkit is up: the lock
    // alone (it needs no toolkit; false when another process holds it), and, once the toolkit
    // is up, the request to the process that holds it.
    bool hold();
    void bringFirstForward();
    // Once claimed, listens for later starts (activationRequested). Apart from claim() so that
    // the start can open its socket after its first screen: a later start knocks for seconds.
    void listen();

signals:
    // A later start of the app asked this one to show itself.
    void activationRequested();

private:
    QString m_socketName;
    QString m_lockPath;
    int m_lockFile = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace velloria
