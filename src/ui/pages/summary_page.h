#pragma once

#include "core/model/models.h"
#include "ui/markdown_document.h"
#include "ui/widgets/diary_page.h"

#include <QCoroTask>
#include <QPointer>
#include <QTextDocument>
#include <QWidget>

#include <exception>
#include <optional>

class QPainter;
class QTextEdit;
class QVBoxLayout;

namespace velloria {

class DiaryStore;

// A summary's Markdown, shown and never acted on (MarkdownDocument): the text comes from a
// server, so raw HTML is shown as text, no image is loaded from anywhere, and links lead nowhere.
class SummaryDocument : public MarkdownDocument {
    Q_OBJECT
public:
    // The space on every side of the text, and the body's size.
    static constexpr int kMargin = 16;
    static constexpr int kBodySize = 16;
    explicit SummaryDocument(QObject* parent = nullptr);
    // GitHub Markdown without HTML, restyled: level-2 headings, paragraphs and list markers.
    void setSummary(const QString& markdown);
    // Paints the list markers the document draws itself, in document coordinates, in `ink` where
    // the item's text has no colour of its own: a bullet half an em before the text and centred
    // on its ideographs, a number on the text's baseline.
    void drawMarkers(QPainter& painter, const QRectF& exposed, const QColor& ink) const;

private:
    // The level-2 headings in the accent of the scheme painted now.
    void inkHeadings();
};

// One week's, month's or year's summary, fetched afresh when the page opens. In the book it is
// the right-hand page (`embedded`); in a narrow window it lies on the page stack. It closes
// through its navigator.
class SummaryPage : public DiaryPage {
    Q_OBJECT
public:
    SummaryPage(DiaryStore& store, QString periodType, QString periodKey, bool embedded,
                QWidget* parent = nullptr);

    const QString& periodType() const { return m_periodType; }
    const QString& periodKey() const { return m_periodKey; }
    OpenPage openPage() const override;
    // Marks the words once the summary shows, and again whenever it is shown anew.
    void showFound(const QStringList& terms) override;

    static inline const QString kWriting = QStringLiteral("正在生成总结…");
    static inline const QString kNothingToSum = QStringLiteral("本周期还没有日记，没什么可总结的");
    static inline const QString kLoadFailed = QStringLiteral("加载失败，请检查网络后重试");
    static inline const QString kRegenerateFailed = QStringLiteral("重新生成失败，请稍后再试");

private:
    // The request behind the body: under way, failed, or done with a summary.
    struct Request {
        bool done = false;
        std::optional<Summary> summary;
        std::exception_ptr failure;
    };

    QCoro::Task<> _load();
    QCoro::Task<> _regenerate();
    void _exit() override;
    void showBody();
    QWidget* summaryView(const Summary& summary);

    void placed() override;

    // The state the design names keeps its names (`_`); the widgets that show it are `m_`.
    Request _future;
    bool _regenerating = false;
    const QString m_periodType;
    const QString m_periodKey;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QPointer<QWidget> m_column; // the summary's column, once it shows
    QStringList m_found;        // what a search that opened the page found in it
};

} // namespace velloria
