#include "platform/modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPluginLoader>

#ifndef VELLORIA_MODULE_DIR
#error "VELLORIA_MODULE_DIR must be set by the build"
#endif

namespace velloria {

namespace {

// The executable's own folder, then the install tree's folder of modules relative to it.
QStringList moduleDirs()
{
    const QDir here(QCoreApplication::applicationDirPath());
    return {here.path(), QDir::cleanPath(here.filePath(QString::fromUtf8(VELLORIA_MODULE_DIR)))};
}

} // namespace

QString helperPath(const QString& name)
{
    const QStringList dirs = moduleDirs();
    for (const QString& dir : dirs) {
        const QFileInfo file(QDir(dir).filePath(name));
        if (file.isFile() && file.isExecutable()) return file.filePath();
    }
    return QDir(dirs.last()).filePath(name);
}

QObject* loadModule(const QString& name)
{
    static QMutex lock;
    static QHash<QString, QObject*> loaded;
    const QMutexLocker locked(&lock);
    if (QObject* module = loaded.value(name)) return module;

    const QStringList dirs = moduleDirs();
    QStringList failures;
    for (const QString& dir : dirs) {
        // Without a suffix: the loader adds the platform's (.so, .dylib).
        QPluginLoader loader(QDir::cleanPath(QDir(dir).filePath(name)));
        if (loader.fileName().isEmpty()) continue; // nothing of that name there
        QObject* module = loader.instance();
        if (!module) {
            failures << loader.errorString();
            continue;
        }
        // Made on whichever thread asked first; it belongs with the application.
        if (QCoreApplication* app = QCoreApplication::instance())
            module->moveToThread(app->thread());
        loaded.insert(name, module);
        return module; // the loader goes; the library stays loaded
    }
    if (failures.isEmpty())
        failures << QStringLiteral("not found in %1 nor in %2").arg(dirs.first(), dirs.last());
    throw ModuleError("cannot load the module " + name.toStdString() + ": " +
                      failures.join(QStringLiteral("; ")).toStdString());
}

} // namespace velloria
