#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace velloria {

namespace {

// A socket beside the diary, so that only its owner can reach it; a short name in the
// temporary directory when that path is too long for a socket address.
QString socketNameFor(const QString& diaryPath)
{
    const QString beside = QFileInfo(diaryPath).absoluteFilePath() + QStringLiteral(".instance");
    if (beside.toUtf8().size() < 100) return beside;
    return QStringLiteral("velloria-") +
           QString::fromLatin1(QCryptographicHash::hash(beside.toUtf8(), QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(16));
}

} // namespace

SingleInstance::SingleInstance(const QString& diaryPath, QObject* parent)
    : QObject(parent), m_socketName(socketNameFor(diaryPath)),
      m_lock(QFileInfo(diaryPath).absoluteFilePath() + QStringLiteral(".lock"))
{
    // The lock belongs to a running process as long as it lives, however long that is.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server) m_server->close();
}

bool SingleInstance::claim()
{
    if (!m_lock.tryLock(0)) {
        // A lock that cannot even be written (a read-only or full disk) says nothing about
        // another process: opening the diary will tell what is wrong.
        if (m_lock.error() != QLockFile::LockFailedError) return true;
        // The first start may still be opening its window: knock a few times.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QLocalSocket socket;
            socket.connectToServer(m_socketName);
            if (socket.waitForConnected(250)) {
                socket.write("show\n");
                socket.waitForBytesWritten(250);
                socket.disconnectFromServer();
                break;
            }
            QThread::msleep(100);
        }
        return false;
    }
    // A socket left by a process that died is in the way; the lock says it is not in use.
    QLocalServer::removeServer(m_socketName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("show")) emit activationRequested();
            });
        }
    });
    m_server->listen(m_socketName); // without it the app still runs; it only cannot be raised
    return true;
}

} // namespace velloria
