#pragma once

// What a widget test reads off the screen, as a user would see it.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QStringList>

namespace velloria::test {

// The bottom messages showing in `window`, oldest first.
inline QStringList bottomMessages(const QWidget* window)
{
    QStringList out;
    for (QLabel* l : window->findChildren<QLabel*>("bottomMessage"))
        out << l->text();
    return out;
}

// The modal dialog on screen, if any.
inline QDialog* openDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

} // namespace velloria::test
