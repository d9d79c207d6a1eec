#pragma once

#include <QObject>
#include <QString>

#include <stdexcept>

namespace velloria {

// A module of the app could not be found or loaded (an incomplete installation).
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parts of the app whose libraries the first screen does not need (the recorder with Qt
// Multimedia and GStreamer, the zip reader with libzip) are Qt plug-ins of their own, loaded
// at their first use. A module is looked for beside the executable (the build tree), then in
// the app's folder of the install tree. Gives the module's instance, which lives as long as the
// process; any thread may ask. Throws ModuleError saying what was tried.
QObject* loadModule(const QString& name);

// The path of the app's helper program `name`: the first found of the places modules are looked
// for, else the install tree's (whose absence the caller then reports).
QString helperPath(const QString& name);

// The module `name`'s instance as the interface it serves (declared with Q_DECLARE_INTERFACE).
template <class Interface> Interface* loadModule(const QString& name)
{
    auto* module = qobject_cast<Interface*>(loadModule(name));
    if (!module) throw ModuleError(name.toStdString() + " is not the module this app expects");
    return module;
}

} // namespace velloria
