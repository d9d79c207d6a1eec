#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace velloria::test {

// A D-Bus daemon of the test's own, which activates nothing; stopped with the object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon could not start (no dbus-daemon on the machine).
    QString address() const { return m_address; }
    // A new connection to the bus, under a name no other connection of the process has.
    QDBusConnection connect(const QString& name) const;

    // Whether the connection named `connection` has passed on everything a peer sent before
    // the Mark (FakeDesktop::kMarkPath) that `sendMark` has that peer send: the Mark has come
    // through on it. What the connections named in `flushed` sent before is past the bus too.
    static bool heardMark(const QString& connection, const std::function<void()>& sendMark,
                          const QStringList& flushed = {});

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// The parts of a Linux desktop that lock the screen, as one peer on a bus: logind (its manager,
// and its sessions' signals) and the freedesktop and GNOME screen savers. Tests give one to each
// of two private buses, standing for the session's and the system's, and send each signal on the
// bus it belongs to, or on the wrong one.
class FakeDesktop : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeDesktop(QDBusConnection bus, QObject* parent = nullptr);
    ~FakeDesktop() override;

    static inline const QString kSession = QStringLiteral("/org/freedesktop/login1/session/_32");
    static inline const QString kOtherSession =
        QStringLiteral("/org/freedesktop/login1/session/_37");
    static inline const QString kFreedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString kGnomeSaver = QStringLiteral("org.gnome.ScreenSaver");

    // How logind names this process's session: by its ID, and through GetSession for these
    // session IDs ("auto", an XDG_SESSION_ID).
    bool answersByPid = true;
    QStringList answersIds{QStringLiteral("auto")};
    // The calls received, "GetSessionByPID <pid>", "GetSession <id>", "Inhibit <what> <mode>".
    QStringList calls;

    // Gives up (or takes again) every name it owns, as a service that stops or starts.
    void ownNames(bool own);

    void lock(const QString& session = kSession);
    void unlock(const QString& session = kSession);
    void setLockedHint(bool locked, const QString& session = kSession);
    // A change of another of the session's properties.
    void setIdleHint(bool idle, const QString& session = kSession);
    void prepareForSleep(bool sleeping);
    void screenSaverActive(const QString& service, bool active);
    // A signal of no meaning: a peer that hears it has heard everything sent before it.
    void mark();
    static inline const QString kMarkPath = QStringLiteral("/velloria/test");
    static inline const QString kMarkInterface = QStringLiteral("velloria.test.Mark");

    // Whether the last delay lock handed out is still held by someone (its pipe has a writer).
    bool delayHeld() const;

public slots:
    QDBusObjectPath GetSessionByPID(uint pid);
    QDBusObjectPath GetSession(const QString& id);
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    void send(const QString& path, const QString& interface, const QString& name,
              const QVariantList& arguments);

    QDBusConnection m_bus;
    int m_delayReader = -1;
};

} // namespace velloria::test
