#pragma once

#include "ui/widgets/voice_button.h"

#include <QPointer>
#include <QWidget>

namespace velloria {

class DiaryStore;

// The diary's home, by the width it is given: the two-page book at 900 logical pixels and more,
// the timeline alone below. Crossing 900 builds the other layout afresh; the one that goes
// loses its state, an open page with its text included.
class ResponsiveHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBookWidth = 900;

    explicit ResponsiveHome(DiaryStore& store, VoiceButton::RecorderFactory makeRecorder = {},
                            QWidget* parent = nullptr);

    bool showsBook() const { return m_book; }
    // The BookShell or the TimelinePage shown now; none before the home has been given a size.
    QWidget* current() const { return m_current; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose(int width);

    DiaryStore& m_store;
    const VoiceButton::RecorderFactory m_makeRecorder;
    QPointer<QWidget> m_current;
    bool m_book = false;
};

} // namespace velloria
