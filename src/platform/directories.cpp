#include "platform/directories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace velloria {

namespace {

// Narrows the folder to its user alone (0700), and every file directly in it to 0600 and every
// folder to 0700: what an older version or a wide umask left readable by others.
void narrowToOwner(const QString& path)
{
    const auto narrow = [](const QString& p, mode_t mode) {
        const QByteArray native = QFile::encodeName(p);
        struct stat st;
        if (::lstat(native.constData(), &st) == 0 && (st.st_mode & 07777 & ~mode) != 0)
            ::chmod(native.constData(), st.st_mode & mode);
    };
    narrow(path, 0700);
    const QFileInfoList items = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& item : items) {
        if (item.isSymLink()) continue;
        narrow(item.filePath(), item.isDir() ? 0700 : 0600);
    }
}

} // namespace

QString appDataDirectory()
{
    // Not AppDataLocation: it takes in the organisation's name, which older versions had none of.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw DataDirectoryError({}, "no application data directory on this system");
    const QString dir = QDir(base).filePath(QCoreApplication::applicationName());
    if (!QDir().mkpath(dir))
        throw DataDirectoryError(dir, "cannot create the data directory " + dir.toStdString());
    narrowToOwner(dir);
    if (!QFileInfo(dir).isWritable())
        throw DataDirectoryError(dir, "cannot write the data directory " + dir.toStdString());
    return dir;
}

void adoptSettingsWithoutOrganisation()
{
    QSettings older{QString(), QCoreApplication::applicationName()};
    QSettings own;
    if (older.fileName() == own.fileName()) return; // the app itself has no organisation
    const QStringList keys = older.allKeys();
    if (keys.isEmpty()) return;
    if (own.allKeys().isEmpty())
        for (const QString& key : keys)
            own.setValue(key, older.value(key));
    own.sync();
    if (own.status() != QSettings::NoError) return; // kept where it was until it can move
    older.clear();
    older.sync();
    const QString file = older.fileName();
    QFile::remove(file);
    QDir().rmdir(QFileInfo(file).path()); // the folder "Unknown Organization", when empty
}

QString temporaryDirectory()
{
    return QDir::tempPath();
}

} // namespace velloria
