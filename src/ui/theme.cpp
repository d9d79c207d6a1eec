#include "ui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QProxyStyle>

#include <algorithm>

namespace velloria {

QFont PaperTheme::font(TextStyle style) const
{
    // Material 3 type scale: pixel size and weight.
    struct TypeScale {
        int px;
        QFont::Weight weight;
    };
    static const TypeScale scale[] = {
        {57, QFont::Normal}, {45, QFont::Normal}, {36, QFont::Normal}, {32, QFont::Normal},
        {28, QFont::Normal}, {24, QFont::Normal}, {22, QFont::Normal}, {16, QFont::Medium},
        {14, QFont::Medium}, {16, QFont::Normal}, {14, QFont::Normal}, {12, QFont::Normal},
        {14, QFont::Medium}, {12, QFont::Medium}, {11, QFont::Medium},
    };
    const TypeScale& size = scale[int(style)];
    QFont f;
    f.setFamilies(textFamilies());
    f.setPixelSize(size.px);
    f.setWeight(size.weight);
    return f;
}

QStringList textFamilies()
{
    // The serif CJK face first; emoji in colour after it (macOS's own, else Noto's).
    return {QStringLiteral("Songti SC"), QStringLiteral("Noto Serif CJK SC"),
            QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji")};
}

QString iconFamily(IconStyle style)
{
    // The fonts the app ships, cut and named its own (scripts/subset-icons.py).
    return style == IconStyle::Outlined ? QStringLiteral("Velloria Icons Outlined")
                                        : QStringLiteral("Velloria Icons");
}

QFont PaperTheme::iconFont(int pixelSize, IconStyle style) const
{
    QFont f(iconFamily(style));
    f.setPixelSize(pixelSize);
    return f;
}

namespace sheet {

QString name(QRgb color)
{
    const QColor c = QColor::fromRgba(color);
    return c.alpha() == 255 ? c.name() : c.name(QColor::HexArgb);
}

QString text(ColorRole role)
{
    return QStringLiteral("color: %1; background: transparent;").arg(name(roleColor(role)));
}

QString glyph(ColorRole role, IconStyle style)
{
    return text(role) + QStringLiteral(" font-family: '%1';").arg(iconFamily(style));
}

QString panel(const QString& objectName, ColorRole fill, int radius,
              std::optional<ColorRole> border)
{
    return QStringLiteral("#%1 { background: %2; border-radius: %3px; border: %4; }")
        .arg(objectName, name(roleColor(fill)))
        .arg(radius)
        .arg(border ? QStringLiteral("1px solid ") + name(roleColor(*border))
                    : QStringLiteral("none"));
}

QString slimScrollBar(int width, int margin, int minHandle)
{
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: %1px; margin: %2px; }"
               "QScrollBar::handle:vertical { background: %3; border-radius: 3px;"
               " min-height: %4px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
               " { background: none; }")
        .arg(width)
        .arg(margin)
        .arg(name(roleColor(ColorRole::Divider)))
        .arg(minHandle);
}

QString application()
{
    const QString paper = name(roleColor(ColorRole::Paper)), ink = name(roleColor(ColorRole::Ink));
    return QStringLiteral(
               "QWidget { color: %2; font-family: %4; }"
               "QMainWindow, QDialog, QStackedWidget, QScrollArea, QScrollArea > QWidget > QWidget"
               " { background: %1; }"
               "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %3; }"
               "QToolTip { color: %2; background: %1; border: 1px solid %3; }"
               // A field that waits (the reminder's time while it is off) looks it.
               "QAbstractSpinBox:disabled { color: %5; }")
        .arg(paper, ink, name(roleColor(ColorRole::Divider)),
             QLatin1Char('\'') + textFamilies().join(QStringLiteral("', '")) + QLatin1Char('\''),
             name(roleColor(ColorRole::Muted)));
}

} // namespace sheet

namespace {

// ColorScheme::light(roleColor(ColorRole::Accent)), solved ahead: solving it costs start-up about 9
// ms. tst_theme checks that the solver still gives exactly these.
constexpr ColorScheme kPaperScheme = {
    0xFF8A5100, 0xFFFFFFFF, 0xFFFFDCBD, 0xFF2C1600,             // primary
    0xFF725A42, 0xFFFFFFFF, 0xFFFFDCBE, 0xFF291806,             // secondary
    0xFF58633A, 0xFFFFFFFF, 0xFFDCE8B4, 0xFF161F01,             // tertiary
    0xFFBA1A1A, 0xFFFFFFFF, 0xFFFFDAD6, 0xFF410002,             // error
    0xFFFFFBFA, 0xFF201B16, 0xFFFFFBFA, 0xFF201B16,             // background, surface
    0xFFF2DFD1, 0xFF51453A, 0xFF837468, 0xFFD5C3B5,             // surface variant, outline
    0xFF000000, 0xFF000000, 0xFF352F2B, 0xFFFAEFE7, 0xFFFFB86F, // shadow … inverse primary
};

PaperTheme makePaperTheme()
{
    PaperTheme t;
    t.scheme = kPaperScheme;
    const ColorScheme& c = t.scheme;
    QPalette& p = t.palette;
    p.setColor(QPalette::Window, QColor(roleColor(ColorRole::Paper)));
    p.setColor(QPalette::Base, QColor(roleColor(ColorRole::Paper)));
    p.setColor(QPalette::AlternateBase, QColor(c.surfaceVariant));
    p.setColor(QPalette::WindowText, QColor(roleColor(ColorRole::Ink)));
    p.setColor(QPalette::Text, QColor(roleColor(ColorRole::Ink)));
    p.setColor(QPalette::ButtonText, QColor(roleColor(ColorRole::Ink)));
    p.setColor(QPalette::ToolTipText, QColor(roleColor(ColorRole::Ink)));
    p.setColor(QPalette::PlaceholderText, QColor(roleColor(ColorRole::Muted)));
    p.setColor(QPalette::Button, QColor(roleColor(ColorRole::Paper)));
    p.setColor(QPalette::ToolTipBase, QColor(roleColor(ColorRole::Paper)));
    p.setColor(QPalette::Highlight, QColor(c.primaryContainer));
    p.setColor(QPalette::HighlightedText, QColor(c.onPrimaryContainer));
    p.setColor(QPalette::Link, QColor(c.primary));
    p.setColor(QPalette::Mid, QColor(roleColor(ColorRole::Divider)));
    return t;
}

// A glyph of the icon font in the ink's colour, drawn at the size asked for when it is first
// shown: an icon that is never shown costs no font, shaping or pixmap.
class GlyphIconEngine : public QIconEngine {
public:
    explicit GlyphIconEngine(QChar glyph) : m_glyph(glyph) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setFont(paperTheme().iconFont(std::min(rect.width(), rect.height())));
        painter->setPen(QColor(roleColor(ColorRole::Ink)));
        painter->drawText(rect, Qt::AlignCenter, QString(m_glyph));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, pixmap.rect(), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_glyph); }

private:
    QChar m_glyph;
};

// The application's own style with one change: the menu bar's overflow button is a glyph of the
// icon font. The style's own icon is a file whose format Qt finds by asking every image
// plug-in, which loads each (gif, ico, jpeg, svg) as the menu bar is made, before the first
// paint; the glyph is drawn only if the menu bar ever overflows.
class PaperStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        if (which != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        return QIcon(new GlyphIconEngine(QChar(icon::more)));
    }
};

} // namespace

const PaperTheme& paperTheme()
{
    // Solving the scheme's colours is not free, and painters ask for the theme on every paint.
    static const PaperTheme theme = makePaperTheme();
    return theme;
}

void applyPaperTheme(QApplication& app)
{
    // The icon font ships inside the app, so every machine draws the same icons.
    static const bool iconsLoaded =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")) >=
            0 &&
        QFontDatabase::addApplicationFont(
            QStringLiteral(":/fonts/MaterialIconsOutlined-Regular.ttf")) >= 0;
    Q_UNUSED(iconsLoaded);
    static const bool styled = (app.setStyle(new PaperStyle), true); // the app owns it
    Q_UNUSED(styled);
    const PaperTheme& t = paperTheme();
    app.setPalette(t.palette);
    app.setFont(t.font(TextStyle::BodyLarge));
    app.setStyleSheet(sheet::application());
}

QIcon appIcon()
{
    // From images read as PNG and nothing else: a file name makes QIcon look for an icon engine
    // plug-in, and a reader left to find the format asks every image plug-in, loading each.
    QIcon icon;
    for (const int size : {16, 32, 64, 128}) {
        QImageReader png(QStringLiteral(":/icons/velloria-%1.png").arg(size), "png");
        png.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(png.read()));
    }
    return icon;
}

} // namespace velloria
