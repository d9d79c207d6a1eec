#pragma once

#include "platform/desktop_notifier.h"

namespace velloria {

// Notifications through the user notification centre (UserNotifications): the permission is
// asked at the first notification; the action "写一篇" is a category's button.
class MacNotifier : public DesktopNotifier {
    Q_OBJECT
public:
    explicit MacNotifier(QObject* parent = nullptr);
    ~MacNotifier() override;

    void notify(const QString& title, const QString& body, const QString& action) override;

private:
    void* m_delegate = nullptr; // the centre's delegate, retained while the notifier lives
};

} // namespace velloria
