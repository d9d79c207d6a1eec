#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

class QApplication;
class QWidget;

namespace velloria {

// Material's colour roles for a light scheme, taken from tonal palettes of one seed colour
// (the accent); the app keeps them solved ahead.
struct ColorScheme {
    QRgb primary, onPrimary, primaryContainer, onPrimaryContainer;
    QRgb secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QRgb tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QRgb error, onError, errorContainer, onErrorContainer;
    QRgb background, onBackground, surface, onSurface;
    QRgb surfaceVariant, onSurfaceVariant, outline, outlineVariant;
    QRgb shadow, scrim, inverseSurface, inverseOnSurface, inversePrimary;

    bool operator==(const ColorScheme&) const = default;
};

// Material 3's type scale.
enum class TextStyle {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};

// Material Icons comes in two styles; some controls are drawn in outline.
enum class IconStyle { Filled, Outlined };
QString iconFamily(IconStyle style);
// The faces of the diary's text, in fallback order: the serif CJK face, then colour emoji.
QStringList textFamilies();

// The diary's colours by what they are for: one table, read by painters, palettes and style
// sheets alike.
enum class ColorRole {
    Paper,    // the page
    Ink,      // text
    Muted,    // dates, hints and second lines
    Accent,   // the brown of headings, pills and focus rings; the scheme grows from it
    Divider,  // rules, separators, scroll bars
    Danger,   // errors and signing out
    Success,  // a server that answers
    Card,     // summary cards and notices on the paper
    Desk,     // around the open book
    Mark,     // behind the words a search found, as a highlighter pen marks them
    OnAccent, // text and icons on the accent's fill
    Edge,     // a field's edge: a line that says where to type, so never as faint as a rule
    // The accent in words the size of the text (notices, labels, a line under the pointer): a
    // shade darker by day, where the accent itself reads only at 4.4:1.
    AccentText,
};

// The table's two schemes: the day's paper, and night paper (paper under a lamp: warm dark
// paper, warm light ink, rules as faint as by day).
enum class Brightness { Light, Dark };

constexpr QRgb roleColor(ColorRole role, Brightness brightness)
{
    constexpr QRgb light[] = {
        0xFFFBF7EC, // Paper
        0xFF3E3A33, // Ink
        0xFF6A6358, // Muted: 4.5:1 on every paper it sits on (0xFF8A8172 read at 3.0 to 3.6:1)
        0xFF8C6D4F, // Accent
        0xFFE3DAC6, // Divider
        0xFFC62828, // Danger
        0xFF2E7D32, // Success
        0xFFEFE8D5, // Card
        0xFFF5F0E4, // Desk
        0xFFF3D98F, // Mark
        0xFFFFFFFF, // OnAccent
        0xFF837468, // Edge: the scheme's outline
        0xFF7A5F45, // AccentText
    };
    constexpr QRgb dark[] = {
        0xFF2B2620, // Paper
        0xFFECE3D2, // Ink
        0xFFB8AD98, // Muted
        0xFFD6B088, // Accent
        0xFF4A4238, // Divider
        0xFFF28B7D, // Danger
        0xFF8FCB8C, // Success
        0xFF363027, // Card
        0xFF1F1C18, // Desk
        0xFF5E4C22, // Mark
        0xFF2B2116, // OnAccent
        0xFF8A7F6D, // Edge
        0xFFD6B088, // AccentText: the accent itself, which reads under the lamp
    };
    return (brightness == Brightness::Dark ? dark : light)[int(role)];
}

// The scheme painted now (applyPaperTheme sets it).
Brightness brightness();
// `role` in the scheme painted now.
inline QRgb roleColor(ColorRole role)
{
    return roleColor(role, brightness());
}
// `background` as a highlighter pen marks it (the day the calendar chose): the mark laid over it.
QColor highlighted(const QColor& background);
// Where the pointer rests: a shade over `background`, darker on the day's paper, lighter at
// night.
QColor underPointer(const QColor& background);
// A wash `alpha` strong for a control under the pointer, over whatever lies below it.
QRgb pointerWash(int alpha);

// Runs `apply` now, and again each time the scheme changes while `context` lives: for what is
// written from the roles once (a palette, a document's formats).
void followScheme(QObject* context, std::function<void()> apply);

// The one place that writes style sheets, from the colour roles.
namespace sheet {
// Gives `widget` the sheet `make` writes, now and again each time the scheme changes; a later
// call replaces `make`.
void set(QWidget* widget, std::function<QString()> make);
// The same with the sheet of text in `role` (text()).
void setText(QWidget* widget, ColorRole role);
// "#rrggbb", or "#aarrggbb" for a colour that is not opaque.
QString name(QRgb color);
// Text in `role` on whatever lies below it.
QString text(ColorRole role);
// An icon glyph in `role` on whatever lies below it, its family named in the sheet as well as by
// setFont.
QString glyph(ColorRole role, IconStyle style);
// The widget named `objectName` filled with `fill`, its corners rounded by `radius` px, with a
// 1 px line in `border` when one is given.
QString panel(const QString& objectName, ColorRole fill, int radius,
              std::optional<ColorRole> border = std::nullopt);
// A slim vertical scroll bar of `width` px (its `margin` included): a rounded handle in the
// divider colour at least `minHandle` px long, no arrows, no track.
QString slimScrollBar(int width, int margin, int minHandle);
} // namespace sheet

// The diary's look: warm paper, dark ink, a brown seed.
struct PaperTheme {
    ColorScheme scheme;
    QPalette palette;

    // "Songti SC" at the style's size in ink, falling back to "Noto Serif CJK SC" so that
    // Chinese is set as a serif where the macOS font is missing.
    QFont font(TextStyle style) const;
    // The icon font at `pixelSize`: Material Icons, or its outlined style.
    QFont iconFont(int pixelSize, IconStyle style = IconStyle::Filled) const;
};

// The theme painted now, or the one of `brightness`.
const PaperTheme& paperTheme();
const PaperTheme& paperTheme(Brightness brightness);
// Sets the theme's palette, font, icon font and style on the application. Given another
// scheme than the one painted, it changes every window at once: the sheets and palettes written
// from the roles are written again (sheet::set, followScheme) and every widget repaints.
void applyPaperTheme(QApplication& app, Brightness brightness = Brightness::Light);

// A glyph of the icon font as an icon in `role`, drawn at the size it is shown at, in the
// scheme of that moment.
QIcon glyphIcon(char16_t glyph, ColorRole role, IconStyle style = IconStyle::Filled);

// The app's icon (the window's, the about box's), drawn at build time at the sizes a window
// icon is given.
QIcon appIcon();

// Code points of the Material Icons font used by the app. Every icon is written as a 0xE...
// literal in src/ui: the build keeps only the glyphs so written (scripts/subset-icons.py).
namespace icon {
inline constexpr char16_t arrowBack = 0xE5C4;
inline constexpr char16_t chevronLeft = 0xE5CB; // every page's 返回
inline constexpr char16_t mic = 0xE029;
inline constexpr char16_t micNone = 0xE02A;
inline constexpr char16_t hourglass = 0xE88B;
inline constexpr char16_t settings = 0xE8B8;
inline constexpr char16_t add = 0xE145;
inline constexpr char16_t refresh = 0xE5D5;
inline constexpr char16_t cloudOff = 0xE2C1;
inline constexpr char16_t deleteIcon = 0xE872;
inline constexpr char16_t close = 0xE5CD;
inline constexpr char16_t edit = 0xE3C9;
inline constexpr char16_t cloudDone = 0xE2BF;
inline constexpr char16_t menuBook = 0xEA19;
inline constexpr char16_t search = 0xE8B6;
inline constexpr char16_t cancel = 0xE5C9; // a text field's clear button
inline constexpr char16_t more = 0xE5D3;   // the menu bar's overflow
inline constexpr char16_t chevronRight = 0xE5CC;
inline constexpr char16_t calendarMonth = 0xEBCC;
} // namespace icon

} // namespace velloria
