#pragma once

// What a widget test reads off the screen, as a user would see it.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QStringList>
#include <QTest>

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

// Lets the event loop turn a moment, then deletes what was left for deletion: the widgets a
// change replaced are gone after it.
inline void settle()
{
    QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace velloria::test
