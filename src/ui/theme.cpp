#include "ui/theme.h"

#include "platform/system_fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QStyleOption>
#include <QToolTip>
#include <QWidget>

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

namespace {

// The fonts ready before the first text is measured: the system's read (on Linux, read ahead
// beside the toolkit's start and the first window's making) and the icon fonts the app ships
// added, so that every machine draws the same icons. Adding a font throws away every face the
// toolkit has loaded, so these come before any.
void prepareFonts()
{
    static const bool prepared = [] {
        SystemFonts::ready();
        return QFontDatabase::addApplicationFont(
                   QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")) >= 0 &&
               QFontDatabase::addApplicationFont(
                   QStringLiteral(":/fonts/MaterialIconsOutlined-Regular.ttf")) >= 0;
    }();
    Q_UNUSED(prepared);
}

} // namespace

QString iconFamily(IconStyle style)
{
    prepareFonts();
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

namespace {

Brightness s_brightness = Brightness::Light;

// What is written from the roles again when the scheme changes: a child of what it writes for,
// gone with it.
class SchemeFollower : public QObject {
public:
    SchemeFollower(QObject* context, std::function<void()> apply)
        : QObject(context), apply(std::move(apply))
    {
        all().push_back(this);
    }
    ~SchemeFollower() override { std::erase(all(), this); }

    static std::vector<SchemeFollower*>& all()
    {
        static std::vector<SchemeFollower*> followers;
        return followers;
    }

    std::function<void()> apply;
};

// A widget's own sheet, written again by its recipe.
class SheetFollower : public SchemeFollower {
public:
    SheetFollower(QWidget* widget, std::function<QString()> make)
        : SchemeFollower(widget, [this, widget] { widget->setStyleSheet(this->make()); }),
          make(std::move(make))
    {}

    std::function<QString()> make;
};

} // namespace

Brightness brightness()
{
    return s_brightness;
}

QColor highlighted(const QColor& background)
{
    const QColor mark(roleColor(ColorRole::Mark));
    return QColor::fromRgbF(background.redF() * 0.55 + mark.redF() * 0.45,
                            background.greenF() * 0.55 + mark.greenF() * 0.45,
                            background.blueF() * 0.55 + mark.blueF() * 0.45);
}

QColor underPointer(const QColor& background)
{
    return s_brightness == Brightness::Dark ? background.lighter(112) : background.darker(103);
}

QRgb pointerWash(int alpha)
{
    // A lamp's light is warm, and a light wash on dark paper shows less than a dark one by day.
    return s_brightness == Brightness::Dark ? qRgba(0xFF, 0xF1, 0xDC, alpha * 3 / 2)
                                            : qRgba(0, 0, 0, alpha);
}

void followScheme(QObject* context, std::function<void()> apply)
{
    apply();
    new SchemeFollower(context, std::move(apply));
}

namespace sheet {

void setText(QWidget* widget, ColorRole role)
{
    set(widget, [role] { return text(role); });
}

void set(QWidget* widget, std::function<QString()> make)
{
    widget->setStyleSheet(make());
    for (QObject* child : widget->children())
        if (auto* follower = dynamic_cast<SheetFollower*>(child)) {
            follower->make = std::move(make);
            return;
        }
    new SheetFollower(widget, std::move(make));
}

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

// ColorScheme::dark of the same seed, solved ahead as the light one.
constexpr ColorScheme kNightScheme = {
    0xFFFFB86F, 0xFF4A2800, 0xFF693C00, 0xFFFFDCBD,             // primary
    0xFFE1C1A4, 0xFF402C18, 0xFF59422C, 0xFFFFDCBE,             // secondary
    0xFFC0CC9A, 0xFF2A3410, 0xFF404B24, 0xFFDCE8B4,             // tertiary
    0xFFFFB4AB, 0xFF690005, 0xFF93000A, 0xFFFFDAD6,             // error
    0xFF201B16, 0xFFEBE0D9, 0xFF201B16, 0xFFEBE0D9,             // background, surface
    0xFF51453A, 0xFFD5C3B5, 0xFF9D8E81, 0xFF51453A,             // surface variant, outline
    0xFF000000, 0xFF000000, 0xFFEBE0D9, 0xFF352F2B, 0xFF8A5100, // shadow … inverse primary
};

// The roles both papers set alike, from the colour roles and the scheme of one brightness.
void setPaperRoles(QPalette& p, const ColorScheme& c, Brightness brightness)
{
    const auto role = [brightness](ColorRole r) { return QColor(roleColor(r, brightness)); };
    for (const QPalette::ColorRole paper :
         {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
        p.setColor(paper, role(ColorRole::Paper));
    for (const QPalette::ColorRole ink :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        p.setColor(ink, role(ColorRole::Ink));
    p.setColor(QPalette::PlaceholderText, role(ColorRole::Muted));
    p.setColor(QPalette::Mid, role(ColorRole::Divider));
    p.setColor(QPalette::AlternateBase, QColor(c.surfaceVariant));
    p.setColor(QPalette::Highlight, QColor(c.primaryContainer));
    p.setColor(QPalette::HighlightedText, QColor(c.onPrimaryContainer));
    p.setColor(QPalette::Link, QColor(c.primary));
}

// The day's paper over the platform's own palette: the roles it does not set stay the
// platform's.
PaperTheme makePaperTheme()
{
    PaperTheme t;
    t.scheme = kPaperScheme;
    setPaperRoles(t.palette, t.scheme, Brightness::Light);
    return t;
}

// Night paper sets every colour of the palette: none may come from the platform's light one.
PaperTheme makeNightTheme()
{
    PaperTheme t;
    t.scheme = kNightScheme;
    const ColorScheme& c = t.scheme;
    const auto role = [](ColorRole r) { return QColor(roleColor(r, Brightness::Dark)); };
    // Text, button, light, dark, mid, text, bright text, base, window.
    QPalette p(role(ColorRole::Ink), role(ColorRole::Paper), role(ColorRole::Card),
               role(ColorRole::Desk), role(ColorRole::Divider), role(ColorRole::Ink),
               role(ColorRole::Ink), role(ColorRole::Paper), role(ColorRole::Paper));
    setPaperRoles(p, c, Brightness::Dark);
    p.setColor(QPalette::Shadow, QColor(c.shadow));
    p.setColor(QPalette::Midlight, role(ColorRole::Card));
    p.setColor(QPalette::LinkVisited, QColor(c.secondary));
    p.setColor(QPalette::NoRole, QColor(Qt::transparent));
    p.setColor(QPalette::Disabled, QPalette::Highlight, role(ColorRole::Divider));
    t.palette = p;
    return t;
}

// A glyph of the icon font in a role's colour, drawn at the size asked for each time it is
// shown: an icon that is never shown costs no font, shaping or pixmap, and one shown after a
// change of scheme is in the new scheme's colour.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(QChar glyph, ColorRole role, IconStyle style)
        : m_glyph(glyph), m_role(role), m_style(style)
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setFont(paperTheme().iconFont(std::min(rect.width(), rect.height()), m_style));
        painter->setPen(QColor(roleColor(m_role)));
        painter->drawText(rect, Qt::AlignCenter, QString(m_glyph));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, pixmap.rect(), mode, state);
        }
        if (mode != QIcon::Disabled) return pixmap;
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_glyph, m_role, m_style); }

private:
    QChar m_glyph;
    ColorRole m_role;
    IconStyle m_style;
};

// The application's own style with a few changes. The menu bar's overflow button is a glyph of
// the icon font: the style's own icon is a file whose format Qt finds by asking every image
// plug-in, which loads each (gif, ico, jpeg, svg) as the menu bar is made, before the first
// paint; the glyph is drawn only if the menu bar ever overflows. The edges that say where
// to type or what has the keyboard are drawn so that they read on either paper: the style's
// own draw a field's edge a step darker than the window behind it (faint by day, lost at
// night) and its focus a step darker than the selection's pale wash. And what a sheet for the
// whole application gave, drawn here instead: the rules between sections and the tooltips'
// edges in the divider's colour, stacks of pages on paper, full dots for a typed secret.
class PaperStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        if (which != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        return glyphIcon(icon::more, ColorRole::Ink);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const auto draw = [&](const QStyleOption* edged) {
            QProxyStyle::drawPrimitive(element, edged, painter, widget);
        };
        switch (element) {
        case PE_PanelTipLabel:
            // A tooltip: paper with a rule's line around it.
            painter->fillRect(option->rect, option->palette.toolTipBase());
            painter->setPen(QColor(roleColor(ColorRole::Divider)));
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            return;
        case PE_FrameFocusRect:
            if (option->state & State_KeyboardFocusChange) {
                // A little room around the label, as far as the widget reaches.
                QRect ring = option->rect.adjusted(-3, -1, 3, 1);
                if (widget) ring &= widget->rect();
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(QPen(QColor(roleColor(ColorRole::Accent)), 2));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(QRectF(ring).adjusted(1, 1, -1, -1), 4, 4);
                painter->restore();
            }
            return;
        case PE_FrameLineEdit:
        case PE_PanelLineEdit:
            if (drawEdged<QStyleOptionFrame>(option, draw)) return;
            break;
        case PE_PanelButtonCommand:
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
            if (drawEdged<QStyleOptionButton>(option, draw)) return;
            break;
        default:
            break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (element == CE_ShapedFrame && frame &&
            (frame->frameShape == QFrame::HLine || frame->frameShape == QFrame::VLine)) {
            // A rule between sections: one line of the divider's colour across its middle.
            const QRect r = option->rect;
            const bool across = frame->frameShape == QFrame::HLine;
            const int width = std::max(1, frame->lineWidth);
            painter->fillRect(across
                                  ? QRect(r.left(), r.center().y() - width / 2, r.width(), width)
                                  : QRect(r.center().x() - width / 2, r.top(), width, r.height()),
                              QColor(roleColor(ColorRole::Divider)));
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        // A tooltip's words a little way in from its edge.
        if (metric == PM_ToolTipLabelFrameWidth) return 4;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        // A typed secret shows as full dots (●): the serif face's bullet (•) is a speck.
        if (hint == SH_LineEdit_PasswordCharacter) return 0x25CF;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void polish(QWidget* widget) override
    {
        // A widget is polished before anything in it is measured or drawn: the first one's
        // fonts are made ready then, not when the look is set, which comes before the first
        // window is made (and the system's fonts may still be being read).
        prepareFonts();
        QProxyStyle::polish(widget);
        // A stack of pages lies on paper, whatever shows behind it.
        if (qobject_cast<QStackedWidget*>(widget)) widget->setAutoFillBackground(true);
    }
    using QProxyStyle::polish;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        const auto draw = [&](const QStyleOption* edged) {
            QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(edged),
                                            painter, widget);
        };
        if (control == CC_SpinBox && drawEdged<QStyleOptionSpinBox>(option, draw)) return;
        if (control == CC_ComboBox && drawEdged<QStyleOptionComboBox>(option, draw)) return;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    // Draws with a copy of `option` whose palette gives the style's edges the Edge role and its
    // focus the accent; false when `option` is not an `Option`.
    template <typename Option, typename Draw>
    static bool drawEdged(const QStyleOption* option, const Draw& draw)
    {
        const auto* typed = qstyleoption_cast<const Option*>(option);
        if (!typed) return false;
        Option edged = *typed;
        edged.palette = edgedPalette(typed->palette);
        draw(&edged);
        return true;
    }

    // The style takes an edge as the window's colour darker by 140 % and the focus as the
    // highlight's darker by 125 %: the palette it is given holds the colours that give the roles.
    // Kept per palette, so that the style's own cache of what it drew keeps working.
    static QPalette edgedPalette(const QPalette& palette)
    {
        static QHash<qint64, QPalette> edged;
        const auto kept = edged.constFind(palette.cacheKey());
        if (kept != edged.constEnd()) return *kept;
        if (edged.size() > 32) edged.clear();
        QPalette p = palette;
        p.setColor(QPalette::Window, QColor(roleColor(ColorRole::Edge)).lighter(140));
        p.setColor(QPalette::Highlight, QColor(roleColor(ColorRole::Accent)).lighter(125));
        edged.insert(palette.cacheKey(), p);
        return p;
    }
};

} // namespace

const PaperTheme& paperTheme(Brightness brightness)
{
    // Made once each, and night paper only if it is ever shown: painters ask for the theme on
    // every paint.
    if (brightness == Brightness::Dark) {
        static const PaperTheme night = makeNightTheme();
        return night;
    }
    static const PaperTheme theme = makePaperTheme();
    return theme;
}

const PaperTheme& paperTheme()
{
    return paperTheme(s_brightness);
}

QIcon glyphIcon(char16_t glyph, ColorRole role, IconStyle style)
{
    return QIcon(new GlyphIconEngine(QChar(glyph), role, style));
}

void applyPaperTheme(QApplication& app, Brightness brightness)
{
    static const bool styled = (app.setStyle(new PaperStyle), true); // the app owns it
    Q_UNUSED(styled);
    // The day's palette is made from the platform's own before night paper can replace it.
    const PaperTheme& day = paperTheme(Brightness::Light);
    static bool applied = false;
    const bool changes = applied && brightness != s_brightness;
    applied = true;
    s_brightness = brightness;
    const PaperTheme& t = brightness == Brightness::Dark ? paperTheme(Brightness::Dark) : day;
    // Ink on paper through the palette, and the diary's face through the application's font: no
    // sheet of the application's own, which would have every widget styled through the sheets'
    // engine (about 2 ms of the first screen's polish). What is disabled keeps the ink, but a
    // field that waits (the reminder's time while it is off) looks it.
    QPalette palette = t.palette;
    for (const QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, r, QColor(roleColor(ColorRole::Ink)));
    app.setPalette(palette);
    QPalette waiting = palette;
    waiting.setColor(QPalette::Disabled, QPalette::Text, QColor(roleColor(ColorRole::Muted)));
    app.setPalette(waiting, "QAbstractSpinBox");
    QToolTip::setPalette(palette);
    // Every class of widget in the diary's face: setting the application's font drops the ones a
    // platform gives its menus, buttons and labels (macOS gives its own; a change of its
    // appearance may give them again).
    app.setFont(t.font(TextStyle::BodyLarge));
    if (!changes) return;
    // Every widget takes the new palette now, not at the event loop's next turn: what follows
    // (and a picture taken at once) sees the new scheme.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    // The sheets first: a widget's sheet written again gives the widget back the palette it had
    // before its sheet, so the palettes are written after them. A follower's work may end
    // another's widget.
    std::vector<QPointer<SchemeFollower>> sheets, others;
    for (SchemeFollower* follower : SchemeFollower::all())
        (dynamic_cast<SheetFollower*>(follower) ? sheets : others).emplace_back(follower);
    for (const auto* followers : {&sheets, &others})
        for (const QPointer<SchemeFollower>& follower : *followers)
            if (follower) follower->apply();
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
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
