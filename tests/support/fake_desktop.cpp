/*
 * Runs a throwaway D-Bus daemon and plays the login manager and the screen savers on a connection
 * to it. The daemon starts from a config in a temporary directory, and the address it prints is
 * what every connection is made from. Calls reach the exported slots, which log them and answer;
 * signals are built by hand and sent on the same connection. Waiting rests on order: a Mark sent
 * last arrives after what the same peer sent before it.
 */
#include "support/fake_desktop.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <poll.h>
#include <unistd.h>

namespace velloria::test {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");

// A session bus's rules without its service directories: nothing is started on demand.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

bool PrivateBus::heardMark(const QString& connection, const std::function<void()>& sendMark,
                           const QStringList& flushed)
{
    QDBusConnection bus(connection);
    QEventLoop heard;
    const auto hook = [&](bool on) {
        return on ? bus.connect({}, FakeDesktop::kMarkPath, FakeDesktop::kMarkInterface,
                                QStringLiteral("Mark"), &heard, SLOT(quit()))
                  : bus.disconnect({}, FakeDesktop::kMarkPath, FakeDesktop::kMarkInterface,
                                   QStringLiteral("Mark"), &heard, SLOT(quit()));
    };
    if (!hook(true)) return false;
    // A round trip to the daemon on each: the match rule is in place, what they sent is routed.
    QStringList settled = flushed;
    settled << connection;
    // The answer about x.y does not matter. The call blocks until the daemon replies, and it
    // handles one connection's messages in order, so whatever was sent earlier on it has been
    // dealt with.
    for (const QString& name : settled)
        QDBusConnection(name).interface()->isServiceRegistered(QStringLiteral("x.y"));
    sendMark();
    // The Mark is handed over as an event: it comes through while the loop runs.
    QTimer::singleShot(10000, &heard, [&heard] { heard.exit(1); });
    // quit() ends the loop with 0 and the timer with 1, so a Mark that stays away for ten seconds
    // gives false. The timer is tied to the loop object and cannot fire after it is gone.
    const bool came = heard.exec() == 0;
    hook(false);
    return came;
}

PrivateBus::PrivateBus()
{
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    // Each early return leaves m_address empty, which is how a caller learns that there is no bus.
    if (!config.open(QIODevice::WriteOnly) || config.write(kConfig) < 0) return;
    // Closing writes out the buffered text before the daemon reads the file.
    config.close();
    // Without --nofork the daemon could detach from the QProcess, and the destructor would have
    // nothing to stop.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                    QStringLiteral("--config-file=") + config.fileName()});
    if (!m_daemon.waitForStarted()) return;
    // Output may come in pieces, so this waits for a whole line. It gives up when the daemon exits
    // or stays silent for ten seconds.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
    // Waits for the end after kill() too, so that the QProcess is not destroyed while its process
    // runs.
    m_daemon.waitForFinished();
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    return QDBusConnection::connectToBus(m_address, name);
}

FakeDesktop::FakeDesktop(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // The object is registered before the names are taken, so a caller that sees the name appear
    // finds the manager already there.
    m_bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                         QDBusConnection::ExportAllSlots);
    ownNames(true);
}

FakeDesktop::~FakeDesktop()
{
    if (m_delayReader >= 0) ::close(m_delayReader);
}

void FakeDesktop::ownNames(bool own)
{
    for (const QString& name : {kLogin, kFreedesktopSaver, kGnomeSaver}) {
        if (own)
            m_bus.registerService(name);
        else
            m_bus.unregisterService(name);
    }
}

void FakeDesktop::send(const QString& path, const QString& interface, const QString& name,
                       const QVariantList& arguments)
{
    // The message needs no registered object at its path and no owned name, so sessions and screen
    // savers can signal without being exported, even after ownNames(false).
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}

void FakeDesktop::lock(const QString& session)
{
    send(session, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
}

void FakeDesktop::unlock(const QString& session)
{
    send(session, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Unlock"), {});
}

void FakeDesktop::setLockedHint(bool locked, const QString& session)
{
    // The arguments are the interface, the changed values and the list of invalidated names, which
    // is empty here.
    send(session, QStringLiteral("org.freedesktop.DBus.Properties"),
         QStringLiteral("PropertiesChanged"),
         {QStringLiteral("org.freedesktop.login1.Session"),
          QVariantMap{{QStringLiteral("LockedHint"), locked}}, QStringList()});
}

void FakeDesktop::setIdleHint(bool idle, const QString& session)
{
    send(session, QStringLiteral("org.freedesktop.DBus.Properties"),
         QStringLiteral("PropertiesChanged"),
         {QStringLiteral("org.freedesktop.login1.Session"),
          QVariantMap{{QStringLiteral("IdleHint"), idle}}, QStringList()});
}

void FakeDesktop::prepareForSleep(bool sleeping)
{
    send(QStringLiteral("/org/freedesktop/login1"),
         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
         {sleeping});
}

void FakeDesktop::screenSaverActive(const QString& service, bool active)
{
    // org.gnome.ScreenSaver signals from /org/gnome/ScreenSaver.
    QString path = '/' + service;
    path.replace('.', '/');
    send(path, service, QStringLiteral("ActiveChanged"), {active});
}

void FakeDesktop::mark()
{
    send(kMarkPath, kMarkInterface, QStringLiteral("Mark"), {});
}

bool FakeDesktop::delayHeld() const
{
    if (m_delayReader < 0) return false;
    pollfd p{m_delayReader, POLLIN, 0};
    // Nobody writes to the pipe, so a poll without waiting returns 0 while a writer exists. Once
    // the last one closes, the hang-up is reported even though only POLLIN was asked for, and the
    // result is 1.
    return ::poll(&p, 1, 0) == 0;
}

QDBusObjectPath FakeDesktop::GetSessionByPID(uint pid)
{
    calls << QStringLiteral("GetSessionByPID %1").arg(pid);
    if (answersByPid && pid == uint(QCoreApplication::applicationPid()))
        return QDBusObjectPath(kSession);
    // The error is the reply; the empty path returned after it is not sent.
    sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                   QStringLiteral("PID %1 does not belong to any known session").arg(pid));
    return {};
}

QDBusObjectPath FakeDesktop::GetSession(const QString& id)
{
    calls << QStringLiteral("GetSession %1").arg(id);
    if (answersIds.contains(id)) return QDBusObjectPath(kSession);
    sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                   QStringLiteral("No session '%1' known").arg(id));
    return {};
}

// Like logind, it hands out the writing end of a pipe and watches the reading end: the lock ends
// when every copy of the writing end is closed.
QDBusUnixFileDescriptor FakeDesktop::Inhibit(const QString& what, const QString&, const QString&,
                                             const QString& mode)
{
    calls << QStringLiteral("Inhibit %1 %2").arg(what, mode);
    int fds[2];
    if (::pipe(fds) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
        return {};
    }
    // Only the newest lock is watched: a second Inhibit drops the reading end of the first.
    if (m_delayReader >= 0) ::close(m_delayReader);
    m_delayReader = fds[0];
    // The original writing end must be closed once copied, or this process would keep the pipe
    // open itself and delayHeld() would stay true.
    QDBusUnixFileDescriptor writer(fds[1]); // a copy
    ::close(fds[1]);
    return writer;
}

} // namespace velloria::test
