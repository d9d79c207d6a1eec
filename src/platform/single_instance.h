#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace velloria {

// One Velloria per diary file. The first start holds a lock beside the diary and listens on a
// local socket; a later start finds the lock taken, asks the first to come forward and leaves.
// A lock left by a process that died is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& diaryPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the diary, or when the lock cannot be written at all.
    // False when another process holds it: that one has been asked to bring its window forward.
    bool claim();

signals:
    // A later start of the app asked this one to show itself.
    void activationRequested();

private:
    QString m_socketName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace velloria
