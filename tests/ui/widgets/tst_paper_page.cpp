/*
 * Checks the ruled, speckled paper background, first as plain geometry from PaperSheet::of (dots
 * and rules for a size, line height and margin), then the repaint decision of PaperPainter, and
 * finally real pixels of a PaperPage. Only the last case grabs a widget; the others compare
 * numbers, mostly from data tables.
 */
#include "ui/theme.h"
#include "ui/widgets/paper_page.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace velloria;

class TestPaperPage : public QObject {
    Q_OBJECT

private slots:
    void dotCounts_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("dots");
        // One dot per 2600 units of area, rounded down and capped at 4000. Here 1000 * 800 / 2600
        // = 307.7 gives 307; 51 * 50 = 2550 falls short of a single dot; 10000 * 9000 / 2600 would
        // be over 34000 and is cut to 4000.
        QTest::newRow("1000x800") << QSizeF(1000, 800) << 307;
        QTest::newRow("524x800") << QSizeF(524, 800) << 161;
        QTest::newRow("area below 2600") << QSizeF(51, 50) << 0;
        QTest::newRow("area exactly 2600") << QSizeF(52, 50) << 1;
        QTest::newRow("capped") << QSizeF(4000, 2600) << 4000;
        QTest::newRow("far beyond the cap") << QSizeF(10000, 9000) << 4000;
        QTest::newRow("empty") << QSizeF(0, 0) << 0;
    }
    void dotCounts()
    {
        QFETCH(QSizeF, size);
        QFETCH(int, dots);
        const PaperSheet sheet = PaperSheet::of(size, 30, 48);
        QCOMPARE(sheet.dots.size(), dots);
        for (const auto& d : sheet.dots) {
            // The upper bounds are exclusive: no centre lies on the right or bottom edge, and no
            // radius reaches 0.9.
            QVERIFY(d.radius >= 0.2 && d.radius < 0.9);
            QVERIFY(d.centre.x() >= 0 && d.centre.x() < size.width());
            QVERIFY(d.centre.y() >= 0 && d.centre.y() < size.height());
        }
    }

    void rules_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<QList<double>>("ys");
        QTest::newRow("30 high: none") << 30.0 << QList<double>{};
        QTest::newRow("29 high: none") << 29.0 << QList<double>{};
        // Rules sit at multiples of the line height strictly below the page's height: 60 high has
        // one at 30 but none at 60, while 61 high has both.
        QTest::newRow("60 high: one") << 60.0 << QList<double>{30};
        QTest::newRow("61 high: two") << 61.0 << QList<double>{30, 60};
        QTest::newRow("91 high: three") << 91.0 << QList<double>{30, 60, 90};
    }
    void rules()
    {
        QFETCH(double, height);
        QFETCH(QList<double>, ys);
        const PaperSheet sheet = PaperSheet::of(QSizeF(600, height), 30, 48);
        QCOMPARE(sheet.rules.size(), ys.size());
        for (int i = 0; i < ys.size(); ++i) {
            QCOMPARE(sheet.rules[i].y1(), ys[i]);
            QCOMPARE(sheet.rules[i].y2(), ys[i]);
            QCOMPARE(sheet.rules[i].x1(), 48.0); // margin short of both edges
            // 600 wide less the margin of 48 leaves the right end at 552.
            QCOMPARE(sheet.rules[i].x2(), 552.0);
        }
    }

    void grainIsStableAndStretches()
    {
        const PaperSheet a = PaperSheet::of(QSizeF(1000, 800), 30, 48);
        const PaperSheet again = PaperSheet::of(QSizeF(1000, 800), 30, 48);
        // Narrower and with another margin: neither may reshuffle the dots. This sheet has 161
        // dots against 307, so looping over its count stays within both lists.
        const PaperSheet b = PaperSheet::of(QSizeF(524, 800), 30, 18);
        for (int i = 0; i < a.dots.size(); ++i) {
            QCOMPARE(a.dots[i].centre, again.dots[i].centre);
            QCOMPARE(a.dots[i].radius, again.dots[i].radius);
        }
        // Dot i lies at the same fractions of the page and has the same radius.
        for (int i = 0; i < b.dots.size(); ++i) {
            // Dividing by the width turns a position back into a fraction. The tolerance absorbs
            // the rounding of that round trip.
            QVERIFY(std::abs(a.dots[i].centre.x() / 1000 - b.dots[i].centre.x() / 524) < 1e-12);
            QVERIFY(std::abs(a.dots[i].centre.y() / 800 - b.dots[i].centre.y() / 800) < 1e-12);
            QCOMPARE(a.dots[i].radius, b.dots[i].radius);
        }
        // Not all alike: the grain is spread, not one spot.
        QVERIFY(a.dots.first().centre != a.dots.last().centre);
    }

    void shouldRepaint_data()
    {
        QTest::addColumn<double>("oldMargin");
        QTest::addColumn<double>("newMargin");
        QTest::addColumn<bool>("repaint");
        QTest::newRow("same margin") << 48.0 << 48.0 << false;
        QTest::newRow("new margin") << 48.0 << 40.0 << true;
        // NaN compares unequal to everything, itself included, so a margin of NaN repaints even
        // when both sides hold it.
        QTest::newRow("NaN before") << std::nan("") << 18.0 << true;
        QTest::newRow("NaN both") << std::nan("") << std::nan("") << true;
    }
    void shouldRepaint()
    {
        QFETCH(double, oldMargin);
        QFETCH(double, newMargin);
        QFETCH(bool, repaint);
        const PaperPainter old{30, oldMargin};
        const PaperPainter next{30, newMargin};
        QCOMPARE(next.shouldRepaint(old), repaint);
        // The line height is 30 everywhere and is not compared.
        QCOMPARE((PaperPainter{99, newMargin}).shouldRepaint(old), repaint);
    }

    void paintsThePaperBehindItsChild()
    {
        PaperPage page(new QLabel("内容"), 30, 40);
        // With a width of 300 and a margin of 40 the rule runs from x = 40 to 260, so x = 150 lies
        // on it and x = 20 lies outside. Changing the size or margin means choosing the probed
        // pixels again.
        page.resize(300, 200);
        const QImage image = page.grab().toImage();
        QCOMPARE(QColor(image.pixel(5, 5)).rgb(), roleColor(ColorRole::Paper));
        // A rule at y = 30 between the margins, none outside them.
        const QColor onRule(image.pixel(150, 30));
        QVERIFY(onRule.rgb() != roleColor(ColorRole::Paper));
        QCOMPARE(QColor(image.pixel(20, 30)).rgb(), roleColor(ColorRole::Paper));
        QVERIFY(page.child());
    }
};

QTEST_MAIN(TestPaperPage)
#include "tst_paper_page.moc"
