/*
 * Makes storage fail in controlled ways for tests, through sealed directories, a disk that fills
 * up and a cap on file size, and also measures peak memory and makes test data. The classes change
 * mounts, permissions or process limits, which their destructors put back, so an object must live
 * as long as the code it is to affect.
 */
#include "support/temp_files.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <csignal>

#include <unistd.h>

namespace velloria::test {

ReadOnlyDir::ReadOnlyDir()
{
    m_ok = m_source.isValid() && m_target.isValid();
}

bool ReadOnlyDir::seal()
{
    if (!m_ok) return false;
    if (geteuid() != 0) {
        // For an ordinary user the source itself is sealed: path() and source() are then the same
        // directory.
        m_mountPoint = m_source.path();
        QFile::setPermissions(m_mountPoint, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return true;
    }
    // Root ignores permissions: only a read-only mount keeps it out.
    const int bind = QProcess::execute("mount", {"--bind", m_source.path(), m_target.path()});
    if (bind != 0) return m_ok = false;
    // Set before the remount, so the destructor unmounts even when that second step fails.
    m_mounted = true;
    const int ro = QProcess::execute("mount", {"-o", "remount,ro,bind", m_target.path()});
    m_mountPoint = m_target.path();
    return m_ok = (ro == 0);
}

ReadOnlyDir::~ReadOnlyDir()
{
    // This runs before the members are destroyed, so the mount is gone or the permissions are back
    // when the temporary directories are removed.
    if (m_mounted)
        QProcess::execute("umount", {m_target.path()});
    else if (!m_mountPoint.isEmpty())
        QFile::setPermissions(m_source.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
}

TinyDisk::TinyDisk(int kib)
{
    m_ok = m_dir.isValid() && geteuid() == 0 &&
           QProcess::execute("mount", {"-t", "tmpfs", "-o", QString("size=%1k").arg(kib), "tmpfs",
                                       m_dir.path()}) == 0;
}

TinyDisk::~TinyDisk()
{
    if (m_ok) QProcess::execute("umount", {m_dir.path()});
}

void TinyDisk::fill()
{
    QFile filler(m_dir.filePath("filler"));
    filler.open(QIODevice::WriteOnly | QIODevice::Append);
    const QByteArray block(4096, 'f');
    // The flush matters: QFile buffers, so write() alone can succeed with bytes the disk has no
    // room for.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // Bytes short of a whole block.
    while (filler.write("f", 1) == 1 && filler.flush()) {
    }
}

void TinyDisk::drain()
{
    QFile::remove(m_dir.filePath("filler"));
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // Ignored before the limit drops, and restored after it is lifted, so no write meets the
    // signal's default action under the limit.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    // Only the soft limit changes; an unprivileged process could not raise the hard one again.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
}

namespace {

qint64 statusKib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // Multiline lets ^ match at each line of the file: "VmHWM:   2048 kB" gives 2048 for the field
    // VmHWM.
    const QRegularExpression line(QStringLiteral("^%1:\\s*(\\d+) kB").arg(QLatin1StringView(field)),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

qint64 peakMemoryDuring(const std::function<void()>& work)
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    // The mark drops to what the process holds now, not to zero, so the result includes memory in
    // use before the work.
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) return -1;
    reset.close();
    work();
    const qint64 kib = statusKib("VmHWM");
    // The kernel counts in KiB: 2048 becomes 2097152 bytes.
    return kib < 0 ? -1 : kib * 1024;
}

QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

QString smallFile()
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.bin"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(noise(4096, 1));
    }
    return path;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace velloria::test
