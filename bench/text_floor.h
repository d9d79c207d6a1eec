#pragma once

#include "bench_util.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QWidget>

namespace velloria::bench {

// The text floor: the first screen's cards of serif CJK text in the timeline's faces and sizes
// (title 16 demibold, a second line 13), painted with plain Qt Widgets alone.
class TextCards : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xFFFBF7EC));
        QFont title;
        title.setFamilies({QStringLiteral("Songti SC"), QStringLiteral("Noto Serif CJK SC")});
        title.setPixelSize(16);
        title.setWeight(QFont::DemiBold);
        QFont line = title;
        line.setPixelSize(13);
        line.setWeight(QFont::Normal);
        for (int i = 0, y = 60; y < height(); ++i, y += 78) {
            p.setPen(QColor(0xFFE8E0D0));
            p.drawRoundedRect(QRectF(16, y, 320, 68), 8, 8);
            p.setPen(QColor(0xFF3E3A33));
            p.setFont(title);
            p.drawText(QPointF(32, y + 28), chineseText(8, i));
            p.setPen(QColor(0xFF8A8172));
            p.setFont(line);
            p.drawText(QPointF(32, y + 52),
                       QStringLiteral("12月%1日 周四 · ").arg(i + 1) + chineseText(16, i + 50));
        }
    }
};

} // namespace velloria::bench
