/*
 * Checks the colour solver and the Qt theme built on it, from numbers up to painted pixels. The
 * first tests work on values alone: a seed colour goes through the solver and the result is
 * compared with reference colours, mostly within one step per channel. The later ones apply the
 * theme to the global application object, render widgets, glyphs and icons into images, and count
 * or sample pixels, because Qt reports no error for a missing font or a dropped style sheet. Tests
 * that read the palette, fonts or style apply the theme themselves first, so they do not depend on
 * an earlier test.
 */
#include "support/color_solver.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextEdit>

using namespace velloria;
using namespace velloria::test;

namespace {

// Reference schemes computed once with @material/material-color-utilities (Scheme.light).
// One known difference, written "reference~ours": at tone 99 and chroma 4 that library's
// gamut-boundary fallback returns #fffbff (CAM16 hue 285) whatever the seed's hue; this theme
// keeps a near-neutral paper white instead.
const char* const kRoles[] = {"primary",
                              "onPrimary",
                              "primaryContainer",
                              "onPrimaryContainer",
                              "secondary",
                              "onSecondary",
                              "secondaryContainer",
                              "onSecondaryContainer",
                              "tertiary",
                              "onTertiary",
                              "tertiaryContainer",
                              "onTertiaryContainer",
                              "error",
                              "onError",
                              "errorContainer",
                              "onErrorContainer",
                              "background",
                              "onBackground",
                              "surface",
                              "onSurface",
                              "surfaceVariant",
                              "onSurfaceVariant",
                              "outline",
                              "outlineVariant",
                              "shadow",
                              "scrim",
                              "inverseSurface",
                              "inverseOnSurface",
                              "inversePrimary"};

// Flattens a scheme into the order of kRoles. The order is a contract: schemeMatchesMaterial uses
// one index for this list, for kRoles and for the words of an expected row, so a role added or
// moved here must be added or moved in all three.
QList<QRgb> roles(const ColorScheme& s)
{
    return {s.primary,
            s.onPrimary,
            s.primaryContainer,
            s.onPrimaryContainer,
            s.secondary,
            s.onSecondary,
            s.secondaryContainer,
            s.onSecondaryContainer,
            s.tertiary,
            s.onTertiary,
            s.tertiaryContainer,
            s.onTertiaryContainer,
            s.error,
            s.onError,
            s.errorContainer,
            s.onErrorContainer,
            s.background,
            s.onBackground,
            s.surface,
            s.onSurface,
            s.surfaceVariant,
            s.onSurfaceVariant,
            s.outline,
            s.outlineVariant,
            s.shadow,
            s.scrim,
            s.inverseSurface,
            s.inverseOnSurface,
            s.inversePrimary};
}

// Tolerates one step of rounding in each channel separately: 8C against 8D passes, 8C against 8E
// fails. Alpha is not compared.
bool close(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
           std::abs(qBlue(a) - qBlue(b)) <= 1;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot named with the
// suffix _data first to fill the rows for the test of the same name.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void schemeMatchesMaterial_data()
    {
        QTest::addColumn<QRgb>("seed");
        QTest::addColumn<QStringList>("expected");
        // The literals join into one string of 29 words, one for each name in kRoles. Each piece
        // but the last ends in a space; without it two colours would fuse, and a space at the very
        // end would add an empty thirtieth word that indexes past kRoles.
        QTest::newRow("paper brown 8c6d4f")
            << QRgb(0xFF8C6D4F)
            << QString("8a5100 ffffff ffdcbd 2c1600 725a42 ffffff ffdcbe 291806 58633a ffffff "
                       "dce8b4 161f01 ba1a1a ffffff ffdad6 410002 fffbff~fffbfa 201b16 "
                       "fffbff~fffbfa 201b16 "
                       "f2dfd1 51453a 837468 d5c3b5 000000 000000 352f2b faefe7 ffb86f")
                   .split(' ');
        QTest::newRow("baseline purple 6750a4")
            << QRgb(0xFF6750A4)
            << QString("6750a4 ffffff e9ddff 22005d 625b71 ffffff e8def8 1e192b 7e5260 ffffff "
                       "ffd9e3 31101d ba1a1a ffffff ffdad6 410002 fffbff~fffbfa 1c1b1e "
                       "fffbff~fffbfa 1c1b1e "
                       "e7e0eb 49454e 7a757f cac4cf 000000 000000 313033 f4eff4 cfbcff")
                   .split(' ');
        // No word needs the "~" form here: for this seed the reference background and surface,
        // fefbff, are matched directly.
        QTest::newRow("blue 1b6ef3")
            << QRgb(0xFF1B6EF3)
            << QString("0057cc ffffff d9e2ff 001945 575e71 ffffff dce2f9 151b2c 725572 ffffff "
                       "fdd7fa 2a122c ba1a1a ffffff ffdad6 410002 fefbff 1b1b1f fefbff 1b1b1f "
                       "e1e2ec 44464f 757780 c5c6d0 000000 000000 303034 f2f0f4 b0c6ff")
                   .split(' ');
    }

    // Compared with the scheme's own equality and not through close(), so a changed accent colour
    // or solver calls for the stored scheme to be solved again.
    void thePaperSchemeIsTheSolvedOne()
    {
        // The app carries its scheme solved ahead; the solver must still agree with it.
        QVERIFY(paperTheme().scheme == lightScheme(roleColor(ColorRole::Accent)));
    }

    void schemeMatchesMaterial()
    {
        QFETCH(QRgb, seed);
        QFETCH(QStringList, expected);
        const QList<QRgb> actual = roles(lightScheme(seed));
        // The row's length sets the bound: a row with too few words would leave the last roles
        // unchecked without failing.
        for (int i = 0; i < expected.size(); ++i) {
            // Takes the part after the last "~", or the whole word if there is none:
            // "fffbff~fffbfa" gives fffbfa, "8a5100" stays as it is. The words carry no alpha, so
            // it is set to opaque to make a full QRgb.
            const QRgb want = 0xFF000000 | expected[i].section('~', -1).toUInt(nullptr, 16);
            QVERIFY2(close(actual[i], want),
                     qPrintable(QString("%1: %2, expected #%3")
                                    .arg(kRoles[i], QColor(actual[i]).name(), expected[i])));
        }
    }

    void hct_data()
    {
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("in gamut") << 60.0 << 48.0 << 40.0 << QRgb(0xFF8F4E00);
        QTest::newRow("light blue") << 282.0 << 60.0 << 90.0 << QRgb(0xFFE0E0FF);
        QTest::newRow("error red") << 25.0 << 84.0 << 40.0 << QRgb(0xFFBA1A1A);
        QTest::newRow("near white") << 209.0 << 4.0 << 99.0 << QRgb(0xFFFAFDFD);
        // With zero chroma the hue has no influence; the 0.0 is only a placeholder.
        QTest::newRow("grey") << 0.0 << 0.0 << 50.0 << QRgb(0xFF777777);
        // No sRGB colour has chroma 200 at tone 70, so the solver has to give up chroma while
        // keeping the tone.
        QTest::newRow("chroma beyond the gamut") << 120.0 << 200.0 << 70.0 << QRgb(0xFF9DB600);
    }

    void hct()
    {
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        QFETCH(QRgb, expected);
        const QRgb actual = Hct{hue, chroma, tone}.toArgb();
        QVERIFY2(close(actual, expected), qPrintable(QColor(actual).name()));
        // Only the tone is compared on the way back. Chroma may have been cut to fit the gamut, as
        // in the row that asks for 200, and a grey has no meaningful hue. Half a tone of slack
        // covers rounding to 8-bit channels.
        const Hct back = Hct::fromArgb(actual);
        QVERIFY(std::abs(back.tone - tone) < 0.5);
    }

    // The three numbers belong to the present accent colour and must be renewed with it. The last
    // check closes the loop: the unrounded hue, chroma and tone must lead back to the same colour
    // within one step.
    void seedRoundTrip()
    {
        const Hct seed = Hct::fromArgb(roleColor(ColorRole::Accent));
        QVERIFY(std::abs(seed.hue - 64.7304) < 0.01);
        QVERIFY(std::abs(seed.chroma - 19.0833) < 0.01);
        QVERIFY(std::abs(seed.tone - 48.3572) < 0.01);
        QVERIFY(close(seed.toArgb(), roleColor(ColorRole::Accent)));
    }

    void paperLook()
    {
        applyPaperTheme(*qApp);
        const PaperTheme t = paperTheme();
        QCOMPARE(qApp->palette().color(QPalette::Window).rgb(), roleColor(ColorRole::Paper));
        QCOMPARE(qApp->palette().color(QPalette::WindowText).rgb(), roleColor(ColorRole::Ink));
        QCOMPARE(qApp->palette().color(QPalette::Text).rgb(), roleColor(ColorRole::Ink));
        // Every style is a Chinese serif: Songti SC where it exists, else Noto Serif CJK SC.
        for (int s = 0; s <= int(TextStyle::LabelSmall); ++s) {
            // The cast relies on the styles being numbered from 0 without gaps and on LabelSmall
            // being the last; a style placed after it would go unchecked.
            const QFont f = t.font(TextStyle(s));
            QCOMPARE(f.families(), (QStringList{"Songti SC", "Noto Serif CJK SC",
                                                "Apple Color Emoji", "Noto Color Emoji"}));
            // families() only repeats what was asked for, installed or not. QFontInfo names the
            // face Qt really matched, so a silent fallback to another font shows up here.
            const QString resolved = QFontInfo(f).family();
            QVERIFY2(resolved == "Songti SC" || resolved.startsWith("Noto Serif CJK"),
                     qPrintable(resolved));
        }
        // An emoji in the diary's text is drawn in colour, not as a box or in ink.
        {
            QLabel emoji(QStringLiteral("今天😀🎉"));
            emoji.setFont(t.font(TextStyle::BodyLarge));
            emoji.adjustSize();
            // grab() renders the label without showing it, at the size adjustSize() has just given
            // it.
            const QImage shot = emoji.grab().toImage();
            int coloured = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // Saturation and value both run from 0 to 255 and both must be high: black
                    // fails on value, white and grey on saturation, while a yellow of 255, 200, 0
                    // has 255 for each and counts. The bool adds 0 or 1.
                    coloured += c.hsvSaturation() > 120 && c.value() > 120;
                }
            QVERIFY2(coloured > 20, qPrintable(QString::number(coloured)));
        }
        // Both icon styles are bundled, cut at build time to the glyphs the interface draws:
        // each holds every icon, and they draw the same glyph differently.
        for (IconStyle style : {IconStyle::Filled, IconStyle::Outlined}) {
            QVERIFY(QFontDatabase::families().contains(iconFamily(style)));
            QCOMPARE(QFontInfo(t.iconFont(18, style)).family(), iconFamily(style));
            // Qt replaces a missing glyph without complaint, so an icon that is not in this list
            // can be absent from the cut font and still pass.
            for (char16_t glyph :
                 {icon::arrowBack, icon::chevronLeft, icon::mic, icon::micNone, icon::hourglass,
                  icon::settings, icon::add, icon::refresh, icon::cloudOff, icon::deleteIcon,
                  icon::close, icon::edit, icon::cloudDone, icon::menuBook, icon::search})
                // The bundled face itself, not a fallback: this machine has the filled style
                // among its system fonts too.
                QVERIFY2(QRawFont::fromFont(t.iconFont(18, style)).supportsCharacter(QChar(glyph)),
                         qPrintable(QString::number(glyph, 16)));
        }
        const auto draw = [&](IconStyle style) {
            QImage image(48, 48, QImage::Format_ARGB32);
            // A new QImage holds uninitialised memory. Without the fill, leftover bytes could make
            // the two images differ even if the glyphs were the same.
            image.fill(Qt::white);
            QPainter p(&image);
            p.setFont(t.iconFont(40, style));
            p.drawText(image.rect(), Qt::AlignCenter, QString(QChar(icon::settings)));
            return image;
        };
        QVERIFY(draw(IconStyle::Filled) != draw(IconStyle::Outlined));
    }

    // Qt drops a style sheet it cannot parse without a word: each built sheet is checked by
    // what it paints.
    void builtSheetsPaintTheirRoles()
    {
        applyPaperTheme(*qApp);
        // Counts exact matches, alpha included, so blended edge pixels do not count.
        const auto count = [](const QImage& shot, QRgb color) {
            int n = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    n += shot.pixel(x, y) == color;
            return n;
        };
        for (const ColorRole role : {ColorRole::Muted, ColorRole::Danger, ColorRole::Success,
                                     ColorRole::Accent, ColorRole::Divider}) {
            // Solid squares in a large style leave a wide interior untouched by antialiasing,
            // where the exact role colour appears. If the sheet were dropped, the text would take
            // another colour and the count would fall short of 100.
            QLabel label(QStringLiteral("■■"));
            label.setFont(paperTheme().font(TextStyle::DisplaySmall));
            label.setStyleSheet(sheet::text(role));
            label.adjustSize();
            const QImage shot = label.grab().toImage();
            QVERIFY2(count(shot, roleColor(role)) > 100, qPrintable(sheet::name(roleColor(role))));
        }

        // A top-level widget fills itself with its sheet's background: the panel lies on a page.
        QWidget desk;
        desk.resize(80, 40);
        QWidget panel(&desk);
        panel.setObjectName(QStringLiteral("card"));
        panel.setAttribute(Qt::WA_StyledBackground);
        panel.setStyleSheet(
            sheet::panel(QStringLiteral("card"), ColorRole::Card, 8, ColorRole::Divider));
        panel.resize(80, 40);
        const QImage card = desk.grab().toImage();
        // The panel covers the whole 80 by 40 desk: (40, 20) is its centre, (40, 0) the middle of
        // its top border, and (0, 0) lies outside the 8-pixel corner curve.
        QCOMPARE(card.pixel(40, 20), roleColor(ColorRole::Card));
        QCOMPARE(card.pixel(40, 0), roleColor(ColorRole::Divider));
        QVERIFY(card.pixel(0, 0) != roleColor(ColorRole::Card)); // the corner is rounded off

        QTextEdit text;
        text.setStyleSheet(sheet::slimScrollBar(6, 0, 30));
        // 200 line breaks need far more than the 100 pixels of height, so the vertical scroll bar
        // is needed and gets laid out.
        text.setPlainText(QString(200, u'\n'));
        text.resize(200, 100);
        text.show();
        // The scroll bar's width is settled only when the shown widget is polished and laid out,
        // so it is read after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&text));
        QCOMPARE(text.verticalScrollBar()->width(), 6);
    }

    // The menu bar's overflow button shows the "more" glyph in ink, sharp at each scale.
    void theOverflowIconIsAGlyphInInk()
    {
        applyPaperTheme(*qApp);
        const QIcon more = qApp->style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        for (const qreal scale : {1.0, 2.0}) {
            const QPixmap pixmap = more.pixmap(QSize(16, 16), scale);
            // At scale 2 the pixmap must have 32 by 32 real pixels yet still measure 16 by 16 in
            // layout units; one merely stretched or lacking its ratio fails one of these two
            // checks.
            QCOMPARE(pixmap.size(), QSize(16, 16) * scale);
            QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(16, 16));
            const QImage image = pixmap.toImage();
            const QColor inkColor(roleColor(ColorRole::Ink));
            // The ink needed grows with the area: 9 pixels at scale 1, 36 at scale 2.
            int ink = 0, other = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Skips the transparent ground and the faint rim of the dots, whose colour is
                    // unreliable at low alpha.
                    if (c.alpha() < 128) continue;
                    const bool inInk = qAbs(c.red() - inkColor.red()) < 8 &&
                                       qAbs(c.green() - inkColor.green()) < 8 &&
                                       qAbs(c.blue() - inkColor.blue()) < 8;
                    (inInk ? ink : other) += 1;
                }
            // Three dots, each a few pixels across at this size, and nothing but ink.
            QVERIFY2(ink >= 9 * scale * scale && other == 0,
                     qPrintable(QStringLiteral("%1 %2").arg(ink).arg(other)));
        }
    }

    // The app's icon is drawn ahead at each size a window icon is given, as the SVG draws it:
    // the brown tile with rounded corners behind the open book.
    void theAppIconHasEverySize()
    {
        const QIcon icon = appIcon();
        // The order counts as well as the sizes: the list must run from smallest to largest.
        QCOMPARE(icon.availableSizes(), QList<QSize>({{16, 16}, {32, 32}, {64, 64}, {128, 128}}));
        for (const QSize& size : icon.availableSizes()) {
            const QImage image = icon.pixmap(size).toImage();
            QCOMPARE(image.size(), size);
            const int s = size.width();
            // The sample points scale with the icon. At 16 pixels the tile is read at (1, 8) and
            // the page at (4, 8); at 128 they are (8, 64) and (32, 64).
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // a rounded corner
            QVERIFY2(qAbs(qRed(image.pixel(s / 16, s / 2)) - 0x8c) < 8, QByteArray::number(s));
            QVERIFY(qGray(image.pixel(s / 4, s / 2)) > 200); // a page of the book
        }
    }
};

// Creates a full QApplication before the tests run, which qApp's palette and style and the widgets
// need. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
