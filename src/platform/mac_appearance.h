#pragma once

#include "platform/desktop_appearance.h"

namespace velloria {

// The system's light or dark on macOS (System Settings › Appearance, Auto included): the
// application's effective appearance, asked when made and again at every QEvent::ThemeChange,
// which Qt sends when it changes. A scheme chosen in the app is set as the application's own
// appearance, so the title bar and the system's controls match the paper.
class MacAppearance : public DesktopAppearance {
    Q_OBJECT
public:
    explicit MacAppearance(QObject* parent = nullptr);

    void paintAppIn(std::optional<Scheme> chosen) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tells what the system's appearance is now.
    void ask();

    bool m_chosen = false; // the app's own appearance is set: the effective one is not the system's
};

} // namespace velloria
