/*
 * Restricts files and folders to their owner through permission bits, when a file is created or
 * afterwards.
 */
#include "core/storage/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velloria {

bool createPrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // open() applies its mode only to a file it creates, so an existing wider one is narrowed
    // here.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

void narrowToOwner(const QString& path)
{
    const auto narrow = [](const QString& p, mode_t mode) {
        const QByteArray native = QFile::encodeName(p);
        struct stat st;
        // Bits are only removed: 0644 becomes 0600, while 0400 stays as it is.
        if (::lstat(native.constData(), &st) == 0 && (st.st_mode & 07777 & ~mode) != 0)
            ::chmod(native.constData(), st.st_mode & mode);
    };
    narrow(path, 0700);
    const QFileInfoList items = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& item : items) {
        // chmod() follows links and would change the target instead.
        if (item.isSymLink()) continue;
        narrow(item.filePath(), item.isDir() ? 0700 : 0600);
    }
}

} // namespace velloria
