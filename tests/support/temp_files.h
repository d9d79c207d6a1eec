#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <functional>

namespace velloria::test {

// A directory that cannot be written to, even by root: a read-only bind mount of a temporary
// directory where mounting is allowed, otherwise plain permissions (enough for ordinary users).
// `ok()` is false where neither works; the test then skips.
class ReadOnlyDir {
public:
    ReadOnlyDir();
    ~ReadOnlyDir();
    bool ok() const { return m_ok; }
    // The writable source: files put here appear read-only under path().
    QString source() const { return m_source.path(); }
    QString path() const { return m_mountPoint; }
    // Makes path() read-only; call after filling source().
    bool seal();

private:
    QTemporaryDir m_source;
    QTemporaryDir m_target;
    QString m_mountPoint;
    bool m_mounted = false;
    bool m_ok = false;
};

// A tiny tmpfs of `kib` KiB, mounted for the life of the object, so that a test can fill the
// disk. `ok()` is false where mounting is not allowed; the test then skips.
class TinyDisk {
public:
    explicit TinyDisk(int kib);
    ~TinyDisk();
    bool ok() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    // Writes a file that takes every byte still free.
    void fill();
    // Gives the space back.
    void drain();

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// While it lives, no file of this process grows past `bytes`, as on a full disk: a write past
// the limit fails (EFBIG, with SIGXFSZ ignored) instead of ending the process. Needs no mount,
// so it works as root in a bare container.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// The most memory this process held (resident) while `work` ran, in bytes: the kernel's
// high-water mark, reset before it starts. -1 where the kernel cannot reset it.
qint64 peakMemoryDuring(const std::function<void()>& work);

// Random bytes, the same for the same seed.
QByteArray noise(int size, quint32 seed);
// The bytes of a file, or an empty array.
QByteArray fileBytes(const QString& path);
// A small file of a few kilobytes that lasts as long as the test process: something to upload.
QString smallFile();

} // namespace velloria::test
