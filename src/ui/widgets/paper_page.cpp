/*
 * Computes and paints a ruled, speckled paper background behind a child widget. PaperPage keeps a
 * PaperPainter with the current settings, and each paint event has it work out a PaperSheet for
 * the widget's size and draw that. Nothing is cached between paints, so the sheet has to come out
 * the same each time. The setters ask for a repaint only when a value changed.
 */
#include "ui/widgets/paper_page.h"

#include "ui/theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <random>

namespace velloria {

namespace {

constexpr quint32 kGrainSeed = 20261110;

// Uniform doubles in [0, 1) from a fixed, portable generator: the same sequence everywhere.
class Grain {
public:
    // The shift keeps the top 53 bits, as many as a double holds exactly, so the largest result is
    // (2^53 - 1) / 2^53, still below 1.
    double next() { return double(m_random() >> 11) * 0x1.0p-53; }

private:
    std::mt19937_64 m_random{kGrainSeed};
};

} // namespace

PaperSheet PaperSheet::of(QSizeF size, double lineHeight, double margin)
{
    const double w = size.width(), h = size.height();
    PaperSheet sheet;
    // A line height of zero or less would never move y past the bottom, so it gives no rules. With
    // 30 on a sheet 100 high the rules lie at 30, 60 and 90.
    if (lineHeight > 0)
        for (double y = lineHeight; y < h; y += lineHeight)
            sheet.rules.append(QLineF(margin, y, w - margin, y));

    const double area = std::max(0.0, w) * std::max(0.0, h);
    // One dot for each 2600 square units, at most 4000: 800 by 600 gives 480000 / 2600, so 184
    // dots.
    const int count = int(std::clamp(std::floor(area / 2600.0), 0.0, 4000.0));
    Grain grain; // made anew on every paint: the same page always gets the same dots
    sheet.dots.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Three draws per dot, in this order; another order or number of draws would move the
        // whole pattern.
        const double u1 = grain.next(), u2 = grain.next(), u3 = grain.next();
        sheet.dots.append({QPointF(u1 * w, u2 * h), 0.2 + 0.7 * u3});
    }
    return sheet;
}

void PaperPainter::paint(QPainter& painter, QSizeF size) const
{
    const PaperSheet sheet = PaperSheet::of(size, lineHeight, margin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor(roleColor(ColorRole::Paper)));

    QColor rule(roleColor(ColorRole::Divider));
    rule.setAlphaF(0.6f);
    // A 1-wide stroke along y covers exactly y - 0.5 .. y + 0.5: filling that rectangle draws
    // the same pixels as stroking the line, without the stroker (3 ms of a 1080-high page).
    for (const QLineF& line : sheet.rules) {
        // Rules exactly on a limit stay: with ruledFromTop at 60, the rule at 30 is skipped and
        // the one at 60 drawn.
        if (line.y1() < ruledFromTop || line.y1() > size.height() - ruledToBottom) continue;
        painter.fillRect(QRectF(line.x1(), line.y1() - 0.5, line.x2() - line.x1(), 1.0), rule);
    }

    QColor dot(roleColor(ColorRole::Ink));
    dot.setAlphaF(0.018f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    for (const PaperSheet::Dot& d : sheet.dots)
        painter.drawEllipse(d.centre, d.radius, d.radius);
    painter.restore();
}

bool PaperPainter::shouldRepaint(const PaperPainter& old) const
{
    return !(old.margin == margin); // NaN on either side counts as different
}

PaperPage::PaperPage(QWidget* child, double lineHeight, double margin, QWidget* parent)
    : QWidget(parent), m_painter{lineHeight, margin}
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setChild(child);
}

// The layout must exist by now, which is why the constructor sets it before calling this. The page
// takes ownership of the child, and the former one is deleted later, from the event loop; null
// leaves the page empty.
void PaperPage::setChild(QWidget* child)
{
    if (m_child == child) return;
    if (m_child) m_child->deleteLater();
    m_child = child;
    if (child) {
        child->setAttribute(Qt::WA_TranslucentBackground);
        child->setAutoFillBackground(false);
        layout()->addWidget(child);
    }
}

void PaperPage::setRuledBand(double top, double bottom)
{
    // Compared here because shouldRepaint looks at the margin alone and would miss a new band.
    if (m_painter.ruledFromTop == top && m_painter.ruledToBottom == bottom) return;
    m_painter.ruledFromTop = top;
    m_painter.ruledToBottom = bottom;
    update();
}

void PaperPage::setMargin(double margin)
{
    PaperPainter next = m_painter;
    next.margin = margin;
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = next;
    if (repaint) update();
}

void PaperPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_painter.paint(painter, size());
}

} // namespace velloria
