#pragma once

#include <QString>
#include <QTemporaryDir>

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

// Random bytes, the same for the same seed.
QByteArray noise(int size, quint32 seed);
// The bytes of a file, or an empty array.
QByteArray fileBytes(const QString& path);

} // namespace velloria::test
