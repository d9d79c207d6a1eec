#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velloria {

namespace {

constexpr qint64 kKnockForMs = 10000;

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

// Asks the process that holds the diary to bring its window forward. It may still be opening
// its diary and its window, and opens its socket only after them: knock for a while.
void knockOnTheFirst(const QString& socketName)
{
    QElapsedTimer knocking;
    knocking.start();
    while (knocking.elapsed() < kKnockForMs) {
        QLocalSocket socket;
        socket.connectToServer(socketName);
        if (socket.waitForConnected(250)) {
            socket.write("show\n");
            socket.waitForBytesWritten(250);
            socket.disconnectFromServer();
            return;
        }
        QThread::msleep(100);
    }
}

} // namespace

SingleInstance::SingleInstance(const QString& diaryPath, QObject* parent)
    : QObject(parent), m_socketName(socketNameFor(diaryPath)),
      m_lockPath(QFileInfo(diaryPath).absoluteFilePath() + QStringLiteral(".lock"))
{}

SingleInstance::~SingleInstance()
{
    if (m_server) m_server->close();
    // The file stays: removing it could part a later start from one that has it open.
    if (m_lockFile >= 0) ::close(m_lockFile);
}

bool SingleInstance::claim()
{
    if (hold()) return true;
    bringFirstForward();
    return false;
}

void SingleInstance::bringFirstForward()
{
    knockOnTheFirst(m_socketName);
}

bool SingleInstance::hold()
{
    if (m_lockFile >= 0) return true;
    // A lock that cannot even be opened (a read-only disk, a folder not there) says nothing
    // about another process: opening the diary will tell what is wrong.
    const int file =
        ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return true;
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(file);
        return error != EWOULDBLOCK;
    }
    m_lockFile = file;
    return true;
}

void SingleInstance::listen()
{
    if (m_lockFile < 0 || m_server) return;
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
}

} // namespace velloria
