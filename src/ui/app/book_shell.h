#pragma once

#include "core/model/models.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/voice_button.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace velloria {

class DiaryPage;
class DiaryStore;
class PrivacyControls;
class TimelinePage;

// The home of a wide window: the diary as an open book. The timeline is the left page; the open
// entry, summary or settings is the right page, shown in place and closed back to an empty sheet.
// It is the navigator of both pages.
class BookShell : public QWidget, public Navigator {
    Q_OBJECT
public:
    static constexpr int kLeftWidth = 360;
    static constexpr int kSpineWidth = 16;
    static inline const QString kEmptySheet = QStringLiteral("选一篇日记，翻开这一页");

    explicit BookShell(DiaryStore& store, VoiceButton::RecorderFactory makeRecorder = {},
                       PrivacyControls* privacy = nullptr, QWidget* parent = nullptr);

    TimelinePage* timeline() const { return m_timeline; }
    // What the right page shows now, and its identity key: "entry-" + id, "summary-" + id,
    // "settings", "calendar", "writing_record" or "empty".
    QWidget* rightPage() const { return m_right; }
    QString rightKey() const { return m_rightKey; }

    // The open entry, summary or settings page, taken out of the book with all it holds (for the
    // page stack of a narrow window); none when the right page is the empty sheet.
    DiaryPage* takeRightPage();
    // Shows `page` (from the page stack, or reopened at start) as the right page.
    void adoptPage(DiaryPage* page);

    // The right page shows `item`, or the settings; closing the right page leaves the empty
    // sheet.
    void openItem(const TimelineItem& item, bool isNew) override;
    void openSettings() override;
    // The calendar on the right page, beside the timeline it brings to a day.
    void openCalendar(QDate day) override;
    void openWritingRecord() override;
    void showDay(QDate day) override;
    void closePage(DiaryPage* page) override;
    DiaryPage* openPage() const override;

protected:
    // The desk around the open book. Painted, not a palette: the pages keep the paper's.
    void paintEvent(QPaintEvent* event) override;

private:
    void _open(const TimelineItem& item);
    void _openSettings();
    void _closePage();
    // The right page for the present state: the page already shown when its key is the same,
    // else a new one.
    QWidget* _rightPage();
    void rebuild();
    // Puts `page` on the right, in place of the page there.
    void install(QWidget* page);
    QString keyNow() const;

    // The state the design names keeps its names (`_`); the widgets that show it are `m_`.
    std::optional<TimelineItem> _current;
    bool _showSettings = false;
    std::optional<QDate> m_calendarDay; // the calendar is the right page
    bool m_writingRecord = false;       // the record of the writing is
    DiaryStore& m_store;
    const VoiceButton::RecorderFactory m_makeRecorder;
    PrivacyControls* const m_privacy; // the settings' privacy section: none in tests
    TimelinePage* m_timeline = nullptr;
    QHBoxLayout* m_row = nullptr;
    QPointer<QWidget> m_right;
    QString m_rightKey;
};

} // namespace velloria
