#pragma once

#include <QObject>
#include <QString>

namespace velloria {

// A notification on the desktop with one action, shown while the app runs. A platform without
// notifications (or a desktop without a notification server) shows nothing: this base is that.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

    // Shows `title` and `body` with a button `action`, in place of the one it showed before.
    virtual void notify(const QString& title, const QString& body, const QString& action)
    {
        Q_UNUSED(title);
        Q_UNUSED(body);
        Q_UNUSED(action);
    }

signals:
    // The action (or the notification itself) was clicked.
    void actionInvoked();
};

} // namespace velloria
