#include "platform/modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QPluginLoader>

#ifndef VELLORIA_MODULE_DIR
#error "VELLORIA_MODULE_DIR must be set by the build"
#endif

namespace velloria {

QObject* loadModule(const QString& name)
{
    static QMutex lock;
    static QHash<QString, QObject*> loaded;
    const QMutexLocker locked(&lock);
    if (QObject* module = loaded.value(name)) return module;

    // The executable's own folder, then the install tree's folder of modules relative to it.
    const QDir here(QCoreApplication::applicationDirPath());
    const QString installed =
        QDir::cleanPath(here.filePath(QString::fromUtf8(VELLORIA_MODULE_DIR)));
    QStringList failures;
    for (const QString& dir : {here.path(), installed}) {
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
        failures << QStringLiteral("not found in %1 nor in %2").arg(here.path(), installed);
    throw ModuleError("cannot load the module " + name.toStdString() + ": " +
                      failures.join(QStringLiteral("; ")).toStdString());
}

} // namespace velloria
