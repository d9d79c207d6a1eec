#include "ui/app/book_shell.h"

#include "core/store/store.h"
#include "ui/pages/calendar_page.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/summary_page.h"
#include "ui/pages/timeline_page.h"
#include "ui/pages/timeline_row.h"
#include "ui/pages/writing_record_page.h"
#include "ui/theme.h"
#include "ui/widgets/paper_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace velloria {

namespace {

// The fold between the pages: the book's background with a fine line down its middle.
class Spine : public QWidget {
public:
    explicit Spine(QWidget* parent) : QWidget(parent) { setFixedWidth(BookShell::kSpineWidth); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor desk(roleColor(ColorRole::Desk)), rule(roleColor(ColorRole::Divider));
        p.fillRect(rect(), desk);
        // The rule at four fifths over the desk, mixed here: an opaque fill is one memset a
        // line, where a translucent one as tall as the window has the painter start a pool of
        // threads to blend it (seven on this machine, before the first paint).
        const auto mix = [](int over, int under) { return (4 * over + under + 2) / 5; };
        p.fillRect(QRectF((width() - 2) / 2.0, 0, 2, height()),
                   QColor(mix(rule.red(), desk.red()), mix(rule.green(), desk.green()),
                          mix(rule.blue(), desk.blue())));
    }
};

// The right page when nothing is open: ruled paper, an open book, an invitation.
QWidget* emptySheet()
{
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(content);
    column->addStretch(1);
    // The book and the invitation on a band of clear paper: no rule runs through them.
    auto* band = new QWidget(content);
    band->setObjectName(QStringLiteral("emptyBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    sheet::set(band,
               [] { return sheet::panel(QStringLiteral("emptyBand"), ColorRole::Paper, 12); });
    auto* bandColumn = new QVBoxLayout(band);
    bandColumn->setContentsMargins(24, 16, 24, 16);
    bandColumn->setSpacing(0);
    column->addWidget(band, 0, Qt::AlignHCenter);
    auto* book = new QLabel(QString(QChar(icon::menuBook)), band);
    book->setFont(paperTheme().iconFont(56, IconStyle::Outlined));
    book->setAlignment(Qt::AlignCenter);
    sheet::set(book, [] { return sheet::glyph(ColorRole::Divider, IconStyle::Outlined); });
    book->setAccessibleName(QStringLiteral("翻开的书"));
    bandColumn->addWidget(book);
    bandColumn->addSpacing(16);
    auto* text = new QLabel(BookShell::kEmptySheet, band);
    QFont font = paperTheme().font(TextStyle::BodyLarge);
    font.setPixelSize(18);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    sheet::setText(text, ColorRole::Muted);
    bandColumn->addWidget(text);
    column->addStretch(1);
    return new PaperPage(content, 30, 48);
}

} // namespace

BookShell::BookShell(DiaryStore& store, VoiceButton::RecorderFactory makeRecorder,
                     PrivacyControls* privacy, QWidget* parent)
    : QWidget(parent), m_store(store), m_makeRecorder(std::move(makeRecorder)), m_privacy(privacy)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_timeline = new TimelinePage(m_store, true, this);
    m_timeline->setNavigator(this);
    m_timeline->setFixedWidth(kLeftWidth);
    m_row->addWidget(m_timeline);
    m_row->addWidget(new Spine(this));
    rebuild();
}

void BookShell::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor(roleColor(ColorRole::Desk)));
}

void BookShell::_open(const TimelineItem& item)
{
    _current = item;
    _showSettings = false;
    m_calendarDay.reset();
    m_writingRecord = false;
    rebuild();
}

void BookShell::_openSettings()
{
    _showSettings = true;
    _current.reset();
    m_calendarDay.reset();
    m_writingRecord = false;
    // No row stays marked as open while the settings are.
    m_timeline->list()->clearSelection();
    m_timeline->list()->selectionModel()->clearCurrentIndex();
    rebuild();
}

void BookShell::_closePage()
{
    _current.reset();
    _showSettings = false;
    m_calendarDay.reset();
    m_writingRecord = false;
    rebuild();
}

QString BookShell::keyNow() const
{
    if (_showSettings) return QStringLiteral("settings");
    if (m_calendarDay) return QStringLiteral("calendar");
    if (m_writingRecord) return QStringLiteral("writing_record");
    if (!_current) return QStringLiteral("empty");
    return TimelineRow::keyOf(*_current);
}

QWidget* BookShell::_rightPage()
{
    if (m_right && keyNow() == m_rightKey) return m_right;
    if (_showSettings) return new SettingsPage(m_store, true, m_privacy);
    if (m_calendarDay) return new CalendarPage(m_store, *m_calendarDay, true);
    if (m_writingRecord) return new WritingRecordPage(m_store, true);
    if (!_current) return emptySheet();
    if (const Summary* s = _current->summary())
        return new SummaryPage(m_store, s->periodType, s->periodKey, true);
    return new EntryPage(m_store, *_current->entry(), false, true, m_makeRecorder);
}

DiaryPage* BookShell::takeRightPage()
{
    auto* page = qobject_cast<DiaryPage*>(m_right.data());
    if (!page) return nullptr;
    m_row->removeWidget(page);
    page->hide();
    page->setParent(nullptr);
    m_right = nullptr;
    _current.reset();
    _showSettings = false;
    m_calendarDay.reset();
    m_writingRecord = false;
    rebuild();
    return page;
}

void BookShell::adoptPage(DiaryPage* page)
{
    _current.reset();
    _showSettings = false;
    m_calendarDay.reset();
    m_writingRecord = false;
    if (auto* calendar = qobject_cast<CalendarPage*>(page)) {
        m_calendarDay = calendar->day();
    } else if (qobject_cast<WritingRecordPage*>(page)) {
        m_writingRecord = true;
    } else if (auto* entry = qobject_cast<EntryPage*>(page)) {
        _current = TimelineItem::of(entry->entry());
    } else if (auto* summary = qobject_cast<SummaryPage*>(page)) {
        Summary found;
        found.periodType = summary->periodType();
        found.periodKey = summary->periodKey();
        for (const Summary& s : m_store.summaries())
            if (s.periodType == found.periodType && s.periodKey == found.periodKey) found = s;
        _current = TimelineItem::of(found);
    } else {
        _showSettings = true;
    }
    page->place(true);
    install(page);
}

void BookShell::openItem(const TimelineItem& item, bool)
{
    _open(item);
}

void BookShell::openSettings()
{
    _openSettings();
}

void BookShell::openCalendar(QDate day)
{
    // The calendar already open goes to the day asked for.
    if (auto* open = qobject_cast<CalendarPage*>(m_right.data())) {
        open->setDay(day);
    } else {
        _current.reset();
        _showSettings = false;
        m_calendarDay = day;
        m_timeline->list()->selectionModel()->clearCurrentIndex();
        rebuild();
    }
    if (m_right) m_right->setFocus(Qt::OtherFocusReason);
}

void BookShell::openWritingRecord()
{
    if (!qobject_cast<WritingRecordPage*>(m_right.data())) {
        _current.reset();
        _showSettings = false;
        m_calendarDay.reset();
        m_writingRecord = true;
        m_timeline->list()->selectionModel()->clearCurrentIndex();
        rebuild();
    }
    if (m_right) m_right->setFocus(Qt::OtherFocusReason);
}

void BookShell::showDay(QDate day)
{
    m_timeline->showDay(day);
}

void BookShell::closePage(DiaryPage* page)
{
    if (page && page == m_right) _closePage();
}

DiaryPage* BookShell::openPage() const
{
    return qobject_cast<DiaryPage*>(m_right.data());
}

void BookShell::rebuild()
{
    QWidget* page = _rightPage();
    if (page == m_right) return;
    install(page);
}

void BookShell::install(QWidget* page)
{
    // The page being replaced may be the one asking to close, still inside its own handler:
    // it goes when control is back in the event loop. Whether it had the keyboard is asked
    // first: hiding it passes the focus on along the chain.
    const bool pageHadFocus = !m_timeline->isAncestorOf(focusWidget());
    if (m_right) {
        m_row->removeWidget(m_right);
        m_right->hide();
        m_right->deleteLater();
    }
    m_right = page;
    m_rightKey = keyNow();
    page->setParent(this);
    if (auto* diaryPage = qobject_cast<DiaryPage*>(page)) diaryPage->setNavigator(this);
    m_row->addWidget(page, 1);
    page->show();
    // The new page takes the keyboard when the old one had it, so typing goes on where it is;
    // the empty sheet hands it to the left page.
    if (pageHadFocus) {
        if (qobject_cast<DiaryPage*>(page))
            page->setFocus();
        else
            m_timeline->takeFocus();
    }
}

} // namespace velloria
