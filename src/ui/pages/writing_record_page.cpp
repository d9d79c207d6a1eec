/*
 * Shows a page of writing totals and a bar per month, all filled from one WritingRecord that the
 * store counts asynchronously. The constructor builds every label and the bars hidden behind a
 * "counting" note; showing the page or a change in the diary starts count(), which awaits the
 * record and hands it to showRecord(). That fills the figures, resets the bar model and reveals
 * what applies. The delegate paints each bar from the share the model works out, while the view's
 * current index picks the month spelled out below the bars. Figures are matched by position, so
 * captions and values must keep the same order.
 */
#include "ui/pages/writing_record_page.h"

#include "core/model/text.h"
#include "core/store/store.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace velloria {

namespace {

// A month's bar: as tall as its share of the busiest month's characters, the month's number
// under it, the focus ring around the keyboard's month.
class MonthBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The painter is shared by all the items of the view, so the pen, brush, font and
        // antialiasing set here must be undone by the restore at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(option.rect).adjusted(3, 4, -3, -4);
        const QFont font = paperTheme().font(TextStyle::LabelMedium);
        const double labelHeight = QFontMetricsF(font).height() + 4;
        // The label's strip is taken off the bottom first, so that a full bar never runs into the
        // month's number.
        const QRectF space = cell.adjusted(4, 0, -4, -labelHeight);
        const double share = index.data(MonthBarsModel::ShareRole).toDouble();
        p->setPen(Qt::NoPen);
        // A faint rule at the foot of every month, the bar standing on it.
        p->setBrush(QColor(roleColor(ColorRole::Divider)));
        p->drawRoundedRect(QRectF(space.left(), space.bottom() - 2, space.width(), 2), 1, 1);
        if (share > 0) {
            // The bar shares the foot of the 2-pixel rule, so at least 3 pixels keep a barely
            // written month distinct from an empty one. With 120 pixels of space, a share of 0.5
            // gives 59 and a share of 0.01 would give 1.18, raised to 3.
            const double h = std::max(3.0, share * (space.height() - 2));
            p->setBrush(QColor(roleColor(ColorRole::Accent)));
            p->drawRoundedRect(QRectF(space.left(), space.bottom() - h, space.width(), h), 3, 3);
        }
        p->setFont(font);
        p->setPen(QColor(roleColor(ColorRole::Muted)));
        p->drawText(QRectF(cell.left(), cell.bottom() - labelHeight, cell.width(), labelHeight),
                    Qt::AlignCenter, index.data().toString());
        const bool focused = keyboardOn(option);
        if (focused) {
            p->setPen(QPen(QColor(roleColor(ColorRole::Accent)), 2));
            p->setBrush(Qt::NoBrush);
            // The ring goes one pixel outside the cell and its pen is 2 wide, so it reaches 2
            // pixels out, still within the 3-pixel margin taken off each side above.
            p->drawRoundedRect(cell.adjusted(-1, -1, 1, 1), 6, 6);
        }
        p->restore();
    }
};

// The twelve bars in a row across the page's width; the arrows walk them.
class MonthBarsView : public QListView {
public:
    explicit MonthBarsView(QWidget* parent) : QListView(parent)
    {
        setFlow(QListView::LeftToRight);
        setWrapping(false);
        setUniformItemSizes(true);
        // With selection off, the month is tracked by the current index alone: the arrows still
        // move it, and the page listens to it.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        viewport()->setAutoFillBackground(false);
        sheet::set(this, [] {
            return QStringLiteral("QListView { background: transparent; border: none; }");
        });
        setItemDelegate(new MonthBarDelegate(this));
        setFixedHeight(kHeight);
        setAccessibleName(QStringLiteral("近十二个月"));
    }
    static constexpr int kHeight = 168;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Integer division keeps twelve cells within the width: 602 pixels give cells of 50, 600
        // in all. Below a width of 290 the cells stop shrinking at 24. The grid is set before the
        // base class handles the resize.
        setGridSize(QSize(std::max(24, (event->size().width() - 2) / 12), kHeight - 4));
        QListView::resizeEvent(event);
    }
};

} // namespace

void MonthBarsModel::setMonths(const QList<MonthTally>& months)
{
    // The busiest month is found inside the reset, so a view that reads again afterwards gets
    // shares that match the new months. The reset also drops the view's current index, which
    // showRecord() therefore saves beforehand.
    beginResetModel();
    m_months = months;
    m_most = 0;
    for (const MonthTally& m : months)
        m_most = std::max(m_most, m.written);
    endResetModel();
}

int MonthBarsModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_months.size());
}

QVariant MonthBarsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_months.size()) return {};
    const MonthTally& m = m_months[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("%1月").arg(m.month);
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return monthName(m);
    case ShareRole:
        // Against a busiest month of 1200 characters, one of 300 gives 0.25. When no month has any
        // characters the share is 0, which avoids dividing by zero and draws no bar.
        return m_most > 0 ? double(m.written) / double(m_most) : 0.0;
    default:
        return {};
    }
}

QString MonthBarsModel::monthName(const MonthTally& month)
{
    const QString name = QStringLiteral("%1年%2月").arg(month.year).arg(month.month);
    if (month.entries <= 0) return name + QStringLiteral("，没有写");
    return QStringLiteral("%1，%2 天，%3 篇，%4 字")
        .arg(name, formatCount(month.days), formatCount(month.entries), formatCount(month.written));
}

WritingRecordPage::WritingRecordPage(DiaryStore& store, bool embedded, QWidget* parent)
    : DiaryPage(store, embedded, parent)
{
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    TitleBar* title = addTitleBar(page, kTitle);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(32, 20, 32, 24);
    body->setSpacing(16);
    page->addLayout(body, 1);
    m_note = new QLabel(kCounting, this);
    m_note->setFont(paperTheme().font(TextStyle::BodyLarge));
    sheet::setText(m_note, ColorRole::Muted);
    body->addWidget(m_note);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(24);
    m_grid->setVerticalSpacing(10);
    m_grid->setColumnStretch(1, 1);
    body->addLayout(m_grid);
    // The order is a contract with showRecord(), whose values follow it by index and which treats
    // index 4, the run going on, specially. A new figure needs its entry in both places.
    for (const char* caption : {"写过的日子", "日记", "字数", "最长连续", "正在连续"})
        addFigure(QString::fromUtf8(caption));
    auto* monthsHead = new QHBoxLayout;
    monthsHead->setSpacing(12);
    m_monthsTitle = new QLabel(QStringLiteral("近十二个月"), this);
    m_monthsTitle->setFont(paperTheme().font(TextStyle::TitleMedium));
    m_monthsSpan = new QLabel(this);
    m_monthsSpan->setFont(paperTheme().font(TextStyle::BodyMedium));
    sheet::setText(m_monthsSpan, ColorRole::Muted);
    monthsHead->addWidget(m_monthsTitle, 0, Qt::AlignBaseline);
    monthsHead->addWidget(m_monthsSpan, 0, Qt::AlignBaseline);
    monthsHead->addStretch(1);
    body->addSpacing(8);
    body->addLayout(monthsHead);
    m_bars = new MonthBarsModel(this);
    m_months = new MonthBarsView(this);
    m_months->setModel(m_bars);
    body->addWidget(m_months);
    // The keyboard's month in words: the bars alone show its share, not its figures.
    m_monthNote = new QLabel(this);
    m_monthNote->setFont(paperTheme().font(TextStyle::BodyLarge));
    sheet::setText(m_monthNote, ColorRole::Muted);
    m_monthNote->setAlignment(Qt::AlignCenter);
    body->addWidget(m_monthNote);
    body->addStretch(1);
    // Nothing of the months shows until a record has been counted; until then the note stands
    // alone.
    showMonths(false);
    setTabOrder(title->backButton(), m_months);
    // Connected after setModel(), which gives the view a new selection model; a connection made
    // earlier would stay with the old one.
    connect(m_months->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                m_monthNote->setText(current.data(Qt::AccessibleTextRole).toString());
            });

    // Counted again when the diary changes: a save, a deletion, a pull.
    const auto changed = [this] {
        // A hidden page only notes the change, and showEvent() counts once however many changes
        // came in between.
        if (isVisible())
            count();
        else
            m_stale = true;
    };
    connect(&m_store, &DiaryStore::entryChanged, this, changed);
    connect(&m_store, &DiaryStore::diaryChanged, this, changed);
    remember();
}

QLabel* WritingRecordPage::addFigure(const QString& caption)
{
    // The captions so far give the next free grid row, so both labels share a row and an index in
    // their lists. They stay hidden until showRecord() decides which figures apply.
    const int row = int(m_captions.size());
    auto* name = new QLabel(caption, this);
    name->setFont(paperTheme().font(TextStyle::BodyLarge));
    sheet::setText(name, ColorRole::Muted);
    auto* value = new QLabel(this);
    value->setFont(paperTheme().font(TextStyle::TitleLarge));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignBaseline);
    m_grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignBaseline);
    name->hide();
    value->hide();
    m_captions.append(name);
    m_values.append(value);
    return value;
}

OpenPage WritingRecordPage::openPage() const
{
    OpenPage page;
    page.kind = OpenPage::Kind::WritingRecord;
    return page;
}

QWidget* WritingRecordPage::firstFocus() const
{
    // The bars are hidden until a count succeeds and when the diary is empty, so the base class
    // chooses then.
    if (m_months->isVisible()) return m_months;
    return DiaryPage::firstFocus();
}

QStringList WritingRecordPage::figures() const
{
    QStringList shown;
    // isHidden() tells whether the label itself was hidden, so the figures can be read even while
    // the page as a whole is not on screen.
    for (int i = 0; i < m_values.size(); ++i)
        if (!m_values[i]->isHidden()) shown << m_values[i]->accessibleName();
    return shown;
}

QString WritingRecordPage::runDays(const WritingRecord& record)
{
    const QDate end = record.longestRunEnd;
    // Both ends count as days of the run: 21 days ending on 21 March start 20 days earlier, on 1
    // March. The run must be at least one day long; showRecord() calls this only then.
    const QDate start = end.addDays(1 - record.longestRun);
    const auto whole = [](QDate d) {
        return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
    };
    if (start == end) return whole(end);
    // The year is said twice only when the run crosses it: 4 days ending on 2 January 2025 give
    // "2024年12月30日至2025年1月2日".
    if (start.year() == end.year())
        return QStringLiteral("%1至%2月%3日").arg(whole(start)).arg(end.month()).arg(end.day());
    return whole(start) + QStringLiteral("至") + whole(end);
}

QCoro::Task<> WritingRecordPage::count()
{
    // Only one count runs at a time. A call during it asks for another round, so several changes
    // during one round cost a single recount.
    if (m_counting) {
        m_again = true;
        co_return;
    }
    // The page may be destroyed while the count is awaited; this pointer tells so afterwards,
    // before any member is touched.
    QPointer self(this);
    m_counting = true;
    do {
        m_again = false;
        // Cleared before the awaiting, not after, so that a change arriving meanwhile on a hidden
        // page still marks it stale.
        m_stale = false;
        std::optional<WritingRecord> record;
        try {
            QCoro::Task<WritingRecord> counting = m_store.writingRecord(today());
            record = co_await counting;
        } catch (const std::exception&) {
            // Said below: the page cannot be counted now.
        }
        if (!self) co_return;
        if (record)
            showRecord(*record);
        else
            m_note->setText(kFailed);
    } while (m_again);
    m_counting = false;
    // Emitted once after the last round, and also when that round failed.
    emit counted();
}

void WritingRecordPage::showMonths(bool shown)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_monthsTitle, m_monthsSpan, m_months, m_monthNote})
        w->setVisible(shown);
}

void WritingRecordPage::showRecord(const WritingRecord& r)
{
    // Read before anything below can hide the bars, since hiding a widget takes its focus away.
    const bool focusHere = m_months->hasFocus();
    m_record = r;
    const bool empty = r.entries == 0;
    m_note->setText(kEmpty);
    m_note->setVisible(empty);
    // In the order of the captions given in the constructor. The longest run stays blank when
    // there is none, as runDays() needs a run to date.
    const QString values[] = {
        QStringLiteral("%1 天").arg(formatCount(r.days)),
        QStringLiteral("%1 篇").arg(formatCount(r.entries)),
        QStringLiteral("%1 字").arg(formatCount(r.written)),
        r.longestRun > 0 ? QStringLiteral("%1 天 · %2").arg(formatCount(r.longestRun), runDays(r))
                         : QString(),
        QStringLiteral("%1 天").arg(formatCount(r.currentRun)),
    };
    for (int i = 0; i < m_values.size(); ++i) {
        // A run going on shows from its second day: never a count of one, nor of none.
        const bool shown = !empty && (i != 4 || r.currentRun >= 2);
        m_values[i]->setText(values[i]);
        // This is the text figures() returns, caption and value together.
        m_values[i]->setAccessibleName(m_captions[i]->text() + QLatin1Char(' ') + values[i]);
        m_values[i]->setVisible(shown);
        m_captions[i]->setVisible(shown);
    }
    // Saved before setMonths() resets the model. The row is kept, not the month: if the span has
    // moved on, the same row names a later month. The first time there is no current row (-1), so
    // the last one is taken, row 11 of twelve.
    const int current = m_months->currentIndex().row();
    m_bars->setMonths(r.months);
    m_months->setCurrentIndex(m_bars->index(current >= 0 ? current : m_bars->rowCount() - 1));
    if (!r.months.isEmpty()) {
        const MonthTally &first = r.months.first(), &last = r.months.last();
        m_monthsSpan->setText(QStringLiteral("%1年%2月至%3年%4月")
                                  .arg(first.year)
                                  .arg(first.month)
                                  .arg(last.year)
                                  .arg(last.month));
    }
    // Written directly, so the words match the new record without relying on a change of the
    // current index. With no months the index is invalid and the text empty.
    m_monthNote->setText(m_months->currentIndex().data(Qt::AccessibleTextRole).toString());
    showMonths(!empty);
    if (focusHere && !empty) m_months->setFocus();
    contentReady();
}

void WritingRecordPage::_exit()
{
    leave();
}

void WritingRecordPage::showEvent(QShowEvent* event)
{
    DiaryPage::showEvent(event);
    // The first showing counts, and later ones only after a change seen while hidden. If the first
    // count failed there is still no record, so showing the page again tries anew.
    if (!m_record || m_stale) count();
}

} // namespace velloria
