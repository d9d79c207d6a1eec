#pragma once

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace velloria {

// What one sheet of paper is made of, as a pure function of its size: testable without a screen.
struct PaperSheet {
    struct Dot {
        QPointF centre;
        double radius;
    };
    QList<QLineF> rules;
    QList<Dot> dots;

    static PaperSheet of(QSizeF size, double lineHeight, double margin);
};

// Draws the sheet: paper colour, faint rules from y = lineHeight down, `margin` short of both
// edges, and a fine grain that is the same on every paint of the same size.
struct PaperPainter {
    double lineHeight = 30;
    double margin = 48;
    // Rules only between these distances from the top and from the bottom: a header or a bar
    // stands on clear paper.
    double ruledFromTop = 0;
    double ruledToBottom = 0;

    void paint(QPainter& painter, QSizeF size) const;
    // Only a new margin changes the picture (a new size repaints anyway).
    bool shouldRepaint(const PaperPainter& old) const;
};

// Ruled paper behind `child`, which fills the page.
class PaperPage : public QWidget {
    Q_OBJECT
public:
    explicit PaperPage(QWidget* child = nullptr, double lineHeight = 30, double margin = 48,
                       QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    void setMargin(double margin);
    double margin() const { return m_painter.margin; }
    // Keeps `top` pixels at the top and `bottom` at the bottom free of rules.
    void setRuledBand(double top, double bottom);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child = nullptr;
    PaperPainter m_painter;
};

} // namespace velloria
