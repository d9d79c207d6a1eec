#pragma once

#include "ui/widgets/navigator.h"
#include "ui/widgets/voice_button.h"

#include <QPointer>
#include <QWidget>

namespace velloria {

class DiaryPage;
class DiaryStore;
class PrivacyControls;
class PageStack;
class TimelinePage;
struct OpenPage;

// The diary's home, by the width of the window: the two-page book at 900 logical pixels and
// more, the timeline alone below. Crossing 900 builds the other layout; an open page moves with
// all it holds, from the book's right page onto the page stack over the timeline or back. When
// first shown it opens the page the account left open. It is the pages' navigator: in the book
// it hands each opening to the book, in a narrow window it pushes the page on the page stack.
class ResponsiveHome : public QWidget, public Navigator {
    Q_OBJECT
public:
    static constexpr int kBookWidth = 900;

    explicit ResponsiveHome(DiaryStore& store, VoiceButton::RecorderFactory makeRecorder = {},
                            PrivacyControls* privacy = nullptr, QWidget* parent = nullptr);

    bool showsBook() const { return m_book; }
    // The BookShell or the TimelinePage shown now; none before the home has been given a size.
    QWidget* current() const { return m_current; }
    // The timeline of either layout; none before the home has been given a size.
    TimelinePage* timeline() const;

    void openItem(const TimelineItem& item, bool isNew) override;
    void openSettings() override;
    void openCalendar(QDate day) override;
    void openWritingRecord() override;
    void showDay(QDate day) override;
    void closePage(DiaryPage* page) override;
    DiaryPage* openPage() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The page stack's width decides too: while a page covers the home, only the stack is
    // resized.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    // Given the focus itself (by a page stack uncovering it), it hands it to the diary's list.
    void focusInEvent(QFocusEvent* event) override;

private:
    void choose(int width);
    PageStack* stack() const;
    // Puts `page` on the page stack over the narrow timeline.
    void pushPage(DiaryPage* page);
    // The page the account left open, made again; none when it cannot be.
    DiaryPage* reopen(const OpenPage& page);

    DiaryStore& m_store;
    const VoiceButton::RecorderFactory m_makeRecorder;
    PrivacyControls* const m_privacy; // the settings' privacy section: none in tests
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_watched;
    bool m_book = false;
};

} // namespace velloria
