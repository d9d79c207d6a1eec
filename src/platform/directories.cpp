#include "platform/directories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace velloria {

QString appDataDirectory()
{
    // Not AppDataLocation: it takes in the organisation's name, which older versions had none of.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw DataDirectoryError({}, "no application data directory on this system");
    const QString dir = QDir(base).filePath(QCoreApplication::applicationName());
    if (!QDir().mkpath(dir))
        throw DataDirectoryError(dir, "cannot create the data directory " + dir.toStdString());
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
