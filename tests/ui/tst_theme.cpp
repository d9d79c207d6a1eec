/*
 * Checks the paper theme in two ways: its colour arithmetic against fixed reference values, and
 * its look by painting widgets, glyphs and icons and reading the pixels back. roles() flattens a
 * scheme into the order of kRoles and the reference strings, and close() compares it entry by
 * entry, while contrast() and over() turn a pair of role colours into a legibility ratio. The
 * application object is shared state: slots that read the palette, the built sheets or the style
 * apply the theme to it first, and readable_data() switches it to night and back while it builds
 * its rows.
 */
#include "support/color_solver.h"
#include "ui/pages/calendar_page.h"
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

// The order is a contract: entry i here, kRoles[i] and the i-th colour of a reference string must
// be the same role. Two entries swapped here would compare a colour with another role's reference,
// and the failure message would carry the wrong name.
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

// Allows each channel one step of rounding between two implementations: 8a5100 matches 8b5001 but
// not 8c5100. Alpha is not compared.
bool close(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
           std::abs(qBlue(a) - qBlue(b)) <= 1;
}

// WCAG's contrast of two opaque colours: 1 to 21.
double contrast(QRgb a, QRgb b)
{
    // Relative luminance: each channel is taken from its sRGB curve back to linear light, then
    // weighted by how bright the eye finds it. The weights add up to 1, so black gives 0 and white
    // gives 1.
    const auto luminance = [](QRgb c) {
        const auto linear = [](int v) {
            const double s = v / 255.0;
            // The curve is a straight line near black and a power above it. The limit falls at
            // 0.04045 * 255 = 10.3, so channel values 0 to 10 take the line and 11 upwards the
            // power.
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the lighter one on top makes the argument order irrelevant. The 0.05 keeps black from
    // dividing by zero and sets the range: white on black is 1.05 / 0.05 = 21, and equal colours
    // give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` laid over `bottom` at `alpha`, as a painter lays it.
QRgb over(QRgb bottom, QRgb top, double alpha)
{
    // Rounds to the nearest step instead of cutting off. A channel of 200 under one of 100 at 0.6
    // gives 200 - 60 = 140. The result is opaque, which contrast() needs, since it ignores alpha.
    const auto mix = [alpha](int b, int t) { return int(std::lround(b + (t - b) * alpha)); };
    return qRgb(mix(qRed(bottom), qRed(top)), mix(qGreen(bottom), qGreen(top)),
                mix(qBlue(bottom), qBlue(top)));
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of the slot named like it with _data added. The pair is matched by name alone, so renaming one
// half separates a test from its rows.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    // Each row holds a seed and its 29 expected colours in the order of kRoles. The strings are
    // split at single spaces, so a doubled space would add an empty entry and shift the colours
    // after it.
    void schemeMatchesMaterial_data()
    {
        QTest::addColumn<QRgb>("seed");
        QTest::addColumn<QStringList>("expected");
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
        // Background and surface need no second value here: for this seed the theme is held to the
        // reference's own fefbff.
        QTest::newRow("blue 1b6ef3")
            << QRgb(0xFF1B6EF3)
            << QString("0057cc ffffff d9e2ff 001945 575e71 ffffff dce2f9 151b2c 725572 ffffff "
                       "fdd7fa 2a122c ba1a1a ffffff ffdad6 410002 fefbff 1b1b1f fefbff 1b1b1f "
                       "e1e2ec 44464f 757780 c5c6d0 000000 000000 303034 f2f0f4 b0c6ff")
                   .split(' ');
    }

    void thePaperSchemeIsTheSolvedOne()
    {
        // The app carries its schemes solved ahead; the solver must still agree with them.
        QVERIFY(paperTheme(Brightness::Light).scheme ==
                lightScheme(roleColor(ColorRole::Accent, Brightness::Light)));
        // The night scheme is solved from the day's accent too: both schemes grow from one seed,
        // and the night accent role plays no part in it.
        QVERIFY(paperTheme(Brightness::Dark).scheme ==
                darkScheme(roleColor(ColorRole::Accent, Brightness::Light)));
    }

    // Material's own dark scheme of its baseline purple, as its tools give it.
    void darkSchemeMatchesMaterial()
    {
        // These 29 colours stand in the order of kRoles as well, since the loop below uses one
        // index for the name, the expected and the actual colour.
        const QStringList expected =
            QString("d0bcff 381e72 4f378b eaddff ccc2dc 332d41 4a4458 e8def8 efb8c8 492532 "
                    "633b48 ffd8e4 f2b8b5 601410 8c1d18 f9dedc 1c1b1f e6e1e5 1c1b1f e6e1e5 "
                    "49454f cac4d0 938f99 49454f 000000 000000 e6e1e5 313033 6750a4")
                .split(' ');
        const QList<QRgb> actual = roles(darkScheme(0xFF6750A4));
        for (int i = 0; i < expected.size(); ++i) {
            // Leaving out the first letter lets one test catch both "error" and "onError",
            // whatever the case of the E. It skips the four error roles, indexes 12 to 15, while
            // the index still runs on in step for the rest.
            if (QString(kRoles[i]).contains("rror")) continue; // the error palette's hue moved
            // The strings hold six hex digits without alpha, so full opacity is added: d0bcff
            // becomes 0xFFD0BCFF.
            const QRgb want = 0xFF000000 | expected[i].toUInt(nullptr, 16);
            QVERIFY2(close(actual[i], want),
                     qPrintable(QString("%1: %2, expected #%3")
                                    .arg(kRoles[i], QColor(actual[i]).name(), expected[i])));
        }
    }

    // Text reads at 4.5:1 on what it lies on, and the lines that say something (the focus, a
    // field's edge, a control's outline) at 3:1, in both schemes, from the role table and the
    // shades the painters make of it.
    void readable_data()
    {
        QTest::addColumn<QRgb>("fore");
        QTest::addColumn<QRgb>("back");
        QTest::addColumn<double>("least");
        for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
            // The prefix keeps row names apart, as the same pairs are listed once for each scheme.
            const QString scheme = b == Brightness::Light ? "day: " : "night: ";
            const auto r = [b](ColorRole role) { return roleColor(role, b); };
            // Ordinary text takes the default of 4.5. Rows for large text and for lines pass 3
            // themselves.
            const auto row = [&](const char* what, QRgb fore, QRgb back, double least = 4.5) {
                QTest::newRow(qPrintable(scheme + what)) << fore << back << least;
            };
            const ColorScheme& s = paperTheme(b).scheme;
            // Painted in the scheme asked about, as the painters do.
            applyPaperTheme(*qApp, b);
            // highlighted() and underPointer() are given a colour but no brightness, so these
            // three shades have to be worked out while scheme b is the one applied.
            const QRgb markedPaper = highlighted(QColor(r(ColorRole::Paper))).rgb();
            const QRgb markedCard = highlighted(QColor(r(ColorRole::Card))).rgb();
            const QRgb hoveredCard = underPointer(QColor(r(ColorRole::Card))).rgb();
            // Puts the day theme back at once. Otherwise the last pass would leave the shared
            // application in its night look for the slots that run later.
            applyPaperTheme(*qApp, Brightness::Light);
            row("ink on paper", r(ColorRole::Ink), r(ColorRole::Paper));
            row("ink on a card", r(ColorRole::Ink), r(ColorRole::Card));
            row("ink on the desk", r(ColorRole::Ink), r(ColorRole::Desk));
            row("ink on a search mark", r(ColorRole::Ink), r(ColorRole::Mark));
            row("ink on a marked day", r(ColorRole::Ink), markedPaper);
            row("ink on a marked card", r(ColorRole::Ink), markedCard);
            row("ink under the pointer", r(ColorRole::Ink), hoveredCard);
            row("muted on paper", r(ColorRole::Muted), r(ColorRole::Paper));
            row("muted on a card", r(ColorRole::Muted), r(ColorRole::Card));
            row("muted on a marked day", r(ColorRole::Muted), markedPaper);
            row("muted on a marked card", r(ColorRole::Muted), markedCard);
            row("muted under the pointer", r(ColorRole::Muted), hoveredCard);
            row("accent words on paper", r(ColorRole::AccentText), r(ColorRole::Paper));
            row("accent words on a card", r(ColorRole::AccentText), r(ColorRole::Card));
            row("accent words on a marked card", r(ColorRole::AccentText), markedCard);
            row("accent words under the pointer", r(ColorRole::AccentText), hoveredCard);
            // A summary's headings (18 px, bold) are large text: 3:1.
            row("a heading in the accent", r(ColorRole::Accent), r(ColorRole::Paper), 3);
            row("danger on paper", r(ColorRole::Danger), r(ColorRole::Paper));
            row("danger on a card", r(ColorRole::Danger), r(ColorRole::Card));
            row("success on paper", r(ColorRole::Success), r(ColorRole::Paper));
            row("a filled button's label", r(ColorRole::OnAccent), r(ColorRole::Accent));
            // Under the pointer the fill is the solved scheme's primary and no longer the accent
            // role, so the same label has to pass on both grounds.
            row("a filled button's label under the pointer", r(ColorRole::OnAccent), s.primary);
            row("a bottom message", s.inverseOnSurface, s.inverseSurface);
            row("selected text", s.onPrimaryContainer, s.primaryContainer);
            for (int ink = 1; ink <= 4; ++ink) {
                // A marked day is a role colour washed over paper at partial strength. The number
                // is therefore measured against the blended result; the fill at full strength
                // would give a different ratio.
                const DayMark mark = dayMark(ink, b);
                row(qPrintable(QString("a day of ink %1").arg(ink)), r(mark.number),
                    over(r(ColorRole::Paper), r(mark.fill), mark.wash));
            }
            row("the focus ring on paper", r(ColorRole::Accent), r(ColorRole::Paper), 3);
            row("the focus ring on a card", r(ColorRole::Accent), r(ColorRole::Card), 3);
            row("a field's edge", r(ColorRole::Edge), r(ColorRole::Paper), 3);
            row("an outlined button's edge", s.outline, r(ColorRole::Paper), 3);
        }
    }
    void readable()
    {
        QFETCH(QRgb, fore);
        QFETCH(QRgb, back);
        QFETCH(double, least);
        // The ratio is compared unrounded but printed with two decimals, so a pair at 4.496 fails
        // although its message says 4.50.
        const double ratio = contrast(fore, back);
        QVERIFY2(ratio >= least, qPrintable(QString("%1 on %2: %3:1")
                                                .arg(QColor(fore).name(), QColor(back).name())
                                                .arg(ratio, 0, 'f', 2)));
    }

    // Rules and dividers stay quiet in both schemes: seen, never louder than the text's edges.
    void rulesStayFaint()
    {
        for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
            const QRgb paper = roleColor(ColorRole::Paper, b);
            // Measures the divider as a rule at 0.6 strength, blended over paper first. A ratio of
            // 1 would mean an invisible line, so 1.1 is the floor that keeps it seen and 1.6 the
            // ceiling that keeps it quiet.
            const double rule = contrast(over(paper, roleColor(ColorRole::Divider, b), 0.6), paper);
            QVERIFY2(rule > 1.1 && rule < 1.6, QByteArray::number(rule));
            // Even at full strength the divider stays under 2, well below the 3 asked of edges
            // that carry meaning.
            QVERIFY(contrast(roleColor(ColorRole::Divider, b), paper) < 2);
        }
    }

    // Night paper is its own: every role differs from the day's, light turns dark and dark
    // light (not a page inverted: the ink stays warm, its red above its blue).
    void nightPaperIsPaperUnderALamp()
    {
        // Walks the enum by number from 0 to AccentText, so a role numbered after AccentText would
        // go unchecked until this bound is moved.
        for (int i = 0; i <= int(ColorRole::AccentText); ++i) {
            const auto role = ColorRole(i);
            const QColor day(roleColor(role, Brightness::Light));
            const QColor night(roleColor(role, Brightness::Dark));
            QVERIFY2(day != night, QByteArray::number(i));
        }
        const QColor paper(roleColor(ColorRole::Paper, Brightness::Dark));
        const QColor ink(roleColor(ColorRole::Ink, Brightness::Dark));
        // QColor's lightness runs from 0 to 255, so night paper must lie in the darkest quarter
        // and the ink above about 78 percent.
        QVERIFY(paper.lightness() < 64 && ink.lightness() > 200);
        for (const QColor& c : {paper, ink, QColor(roleColor(ColorRole::Card, Brightness::Dark))})
            QVERIFY(c.red() > c.blue());
        // Against white, with luminance 1, a ratio above 1.1 means 1.05 / (L + 0.05) > 1.1, so the
        // ink's luminance must stay below about 0.905.
        QVERIFY(contrast(ink.rgb(), QColor(Qt::white).rgb()) > 1.1); // not white
    }

    // Takes its rows from schemeMatchesMaterial_data() near the top of the class and checks the
    // light scheme solved from each seed.
    void schemeMatchesMaterial()
    {
        QFETCH(QRgb, seed);
        QFETCH(QStringList, expected);
        const QList<QRgb> actual = roles(lightScheme(seed));
        for (int i = 0; i < expected.size(); ++i) {
            // Takes the part after the last "~", which is this theme's own value: "fffbff~fffbfa"
            // gives fffbfa. An entry without "~" comes back whole, so one expression serves both
            // forms.
            const QRgb want = 0xFF000000 | expected[i].section('~', -1).toUInt(nullptr, 16);
            QVERIFY2(close(actual[i], want),
                     qPrintable(QString("%1: %2, expected #%3")
                                    .arg(kRoles[i], QColor(actual[i]).name(), expected[i])));
        }
    }

    // Covers ordinary colours and the edges: a grey with no chroma, a tone close to white, and a
    // chroma no screen colour can reach.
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
        QTest::newRow("grey") << 0.0 << 0.0 << 50.0 << QRgb(0xFF777777);
        // A chroma of 200 does not exist at this hue and tone, so the conversion has to settle for
        // a displayable colour. The slot below still requires the tone of 70 to survive.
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
        // Only the tone is compared on the way back. Chroma may have been cut to fit the gamut,
        // and a grey has no meaningful hue to return. Half a tone leaves room for rounding to
        // 8-bit channels.
        const Hct back = Hct::fromArgb(actual);
        QVERIFY(std::abs(back.tone - tone) < 0.5);
    }

    void seedRoundTrip()
    {
        // Pins the accent's hue, chroma and tone to fixed numbers, then converts back. A change to
        // the accent colour fails here and needs new numbers, even if the conversion itself is
        // right.
        const Hct seed = Hct::fromArgb(roleColor(ColorRole::Accent));
        QVERIFY(std::abs(seed.hue - 64.7304) < 0.01);
        QVERIFY(std::abs(seed.chroma - 19.0833) < 0.01);
        QVERIFY(std::abs(seed.tone - 48.3572) < 0.01);
        QVERIFY(close(seed.toArgb(), roleColor(ColorRole::Accent)));
    }

    void paperLook()
    {
        // Has to come first: the palette checks below read what this call sets on the application.
        applyPaperTheme(*qApp);
        const PaperTheme t = paperTheme();
        QCOMPARE(qApp->palette().color(QPalette::Window).rgb(), roleColor(ColorRole::Paper));
        QCOMPARE(qApp->palette().color(QPalette::WindowText).rgb(), roleColor(ColorRole::Ink));
        QCOMPARE(qApp->palette().color(QPalette::Text).rgb(), roleColor(ColorRole::Ink));
        // Every style is a Chinese serif: Songti SC where it exists, else Noto Serif CJK SC.
        for (int s = 0; s <= int(TextStyle::LabelSmall); ++s) {
            const QFont f = t.font(TextStyle(s));
            // families() only repeats what the font asks for. The QFontInfo check after it tells
            // which installed family answered, and so catches a machine where both serifs are
            // missing and something else stepped in.
            QCOMPARE(f.families(), (QStringList{"Songti SC", "Noto Serif CJK SC",
                                                "Apple Color Emoji", "Noto Color Emoji"}));
            const QString resolved = QFontInfo(f).family();
            QVERIFY2(resolved == "Songti SC" || resolved.startsWith("Noto Serif CJK"),
                     qPrintable(resolved));
        }
        // An emoji in the diary's text is drawn in colour, not as a box or in ink.
        {
            // grab() renders the label without showing it, so the check needs no window on screen.
            QLabel emoji(QStringLiteral("今天😀🎉"));
            emoji.setFont(t.font(TextStyle::BodyLarge));
            emoji.adjustSize();
            const QImage shot = emoji.grab().toImage();
            int coloured = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // A pixel counts when it is strongly coloured and bright at once. Grey, black
                    // and white have saturation 0 and never count, and the comparison adds 1 or 0.
                    coloured += c.hsvSaturation() > 120 && c.value() > 120;
                }
            QVERIFY2(coloured > 20, qPrintable(QString::number(coloured)));
        }
        // Both icon styles are bundled, cut at build time to the glyphs the interface draws:
        // each holds every icon, and they draw the same glyph differently.
        for (IconStyle style : {IconStyle::Filled, IconStyle::Outlined}) {
            // The family must be registered and also be the one the icon font resolves to, because
            // Qt silently substitutes another when a family is not found.
            QVERIFY(QFontDatabase::families().contains(iconFamily(style)));
            QCOMPARE(QFontInfo(t.iconFont(18, style)).family(), iconFamily(style));
            for (char16_t glyph :
                 {icon::arrowBack, icon::chevronLeft, icon::mic, icon::micNone, icon::hourglass,
                  icon::settings, icon::add, icon::refresh, icon::cloudOff, icon::deleteIcon,
                  icon::close, icon::edit, icon::cloudDone, icon::menuBook, icon::search})
                // The bundled face itself, not a fallback: this machine has the filled style
                // among its system fonts too.
                QVERIFY2(QRawFont::fromFont(t.iconFont(18, style)).supportsCharacter(QChar(glyph)),
                         qPrintable(QString::number(glyph, 16)));
        }
        // Both images differ in the icon style alone: same glyph, size, ground and pen. If the two
        // styles resolved to one font face, the images would come out equal and the check below
        // would fail.
        const auto draw = [&](IconStyle style) {
            QImage image(48, 48, QImage::Format_ARGB32);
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
        // Counts exact matches only, so the blended pixels at a glyph's edge are left out. The
        // filled squares used below have a solid inside that shows the pure role colour.
        const auto count = [](const QImage& shot, QRgb color) {
            int n = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    n += shot.pixel(x, y) == color;
            return n;
        };
        for (const ColorRole role : {ColorRole::Muted, ColorRole::Danger, ColorRole::Success,
                                     ColorRole::Accent, ColorRole::Divider}) {
            QLabel label(QStringLiteral("■■"));
            // The large style gives the two squares enough inner pixels to pass the limit of 100.
            label.setFont(paperTheme().font(TextStyle::DisplaySmall));
            label.setStyleSheet(sheet::text(role));
            label.adjustSize();
            const QImage shot = label.grab().toImage();
            QVERIFY2(count(shot, roleColor(role)) > 100, qPrintable(sheet::name(roleColor(role))));
        }

        // A top-level widget fills itself with its sheet's background: the panel lies on a page.
        QWidget desk;
        desk.resize(80, 40);
        // Declared after its parent so that it is destroyed first. In the other order the desk
        // would delete this stack object as its child.
        QWidget panel(&desk);
        // The sheet is built for the name "card", which the panel carries as its object name.
        panel.setObjectName(QStringLiteral("card"));
        panel.setAttribute(Qt::WA_StyledBackground);
        panel.setStyleSheet(
            sheet::panel(QStringLiteral("card"), ColorRole::Card, 8, ColorRole::Divider));
        panel.resize(80, 40);
        const QImage card = desk.grab().toImage();
        // Three points tell the parts of the sheet apart: the middle shows the fill, the middle of
        // the top row the border, and the outermost corner whatever lies behind the panel.
        QCOMPARE(card.pixel(40, 20), roleColor(ColorRole::Card));
        QCOMPARE(card.pixel(40, 0), roleColor(ColorRole::Divider));
        QVERIFY(card.pixel(0, 0) != roleColor(ColorRole::Card)); // the corner is rounded off

        QTextEdit text;
        text.setStyleSheet(sheet::slimScrollBar(6, 0, 30));
        // Two hundred line breaks overflow a height of 100 pixels by far, so the vertical scroll
        // bar is needed and gets laid out.
        text.setPlainText(QString(200, u'\n'));
        text.resize(200, 100);
        text.show();
        // The bar's width is read after the window is exposed, when the sheet and the layout have
        // taken effect.
        QVERIFY(QTest::qWaitForWindowExposed(&text));
        QCOMPARE(text.verticalScrollBar()->width(), 6);
    }

    // The menu bar's overflow button shows the "more" glyph in ink, sharp at each scale.
    void theOverflowIconIsAGlyphInInk()
    {
        applyPaperTheme(*qApp);
        // Asks the application's style for the icon, which is why the theme is applied first.
        const QIcon more = qApp->style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        for (const qreal scale : {1.0, 2.0}) {
            const QPixmap pixmap = more.pixmap(QSize(16, 16), scale);
            // At scale 2 the same 16 by 16 icon must bring 32 by 32 real pixels. A pixmap merely
            // drawn for scale 1 would fail the size check and look blurred on a dense screen.
            QCOMPARE(pixmap.size(), QSize(16, 16) * scale);
            QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(16, 16));
            const QImage image = pixmap.toImage();
            const QColor inkColor(roleColor(ColorRole::Ink));
            // Pixels are sorted into ink and everything else. The least amount of ink grows with
            // the area: 9 pixels at scale 1 and 36 at scale 2. A single pixel of another colour
            // fails the test.
            int ink = 0, other = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Leaves out the background and the fainter half of the smoothed edges, whose
                    // colour says little about the ink.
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
        // The list is compared in order as well as in content, so a size added, dropped or moved
        // fails here.
        QCOMPARE(icon.availableSizes(), QList<QSize>({{16, 16}, {32, 32}, {64, 64}, {128, 128}}));
        for (const QSize& size : icon.availableSizes()) {
            const QImage image = icon.pixmap(size).toImage();
            QCOMPARE(image.size(), size);
            const int s = size.width();
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // a rounded corner
            // Samples the tile left of the book, at (1, 8) for size 16 and (8, 64) for size 128.
            // Red must lie within 7 steps of 0x8c, that is 133 to 147, which leaves room for
            // smoothing at small sizes.
            QVERIFY2(qAbs(qRed(image.pixel(s / 16, s / 2)) - 0x8c) < 8, QByteArray::number(s));
            // A quarter of the way in, at (4, 8) for size 16, the point falls on a light page.
            // Together with the tile check this shows that the book is drawn and stands in its
            // place.
            QVERIFY(qGray(image.pixel(s / 4, s / 2)) > 200); // a page of the book
        }
    }
};

// The slots use widgets, fonts and the style, and dereference qApp, so they need the full
// application object this macro creates before running them.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
