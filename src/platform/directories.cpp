#include "platform/directories.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace velloria {

QString appDataDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) throw std::runtime_error("no application data directory on this system");
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create the data directory " + dir.toStdString());
    return dir;
}

QString temporaryDirectory()
{
    return QDir::tempPath();
}

} // namespace velloria
