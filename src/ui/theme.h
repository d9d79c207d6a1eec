#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace velloria {

// A colour in Material's HCT space: CAM16 hue and chroma with CIE L* as tone.
struct Hct {
    double hue = 0, chroma = 0, tone = 0;

    static Hct fromArgb(QRgb argb);
    // The sRGB colour of this hue and tone with the chroma asked for, or the most chroma the
    // gamut allows at that hue and tone.
    QRgb toArgb() const;
};

// Material's colour roles for a light scheme, taken from tonal palettes of one seed colour.
struct ColorScheme {
    QRgb primary, onPrimary, primaryContainer, onPrimaryContainer;
    QRgb secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QRgb tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QRgb error, onError, errorContainer, onErrorContainer;
    QRgb background, onBackground, surface, onSurface;
    QRgb surfaceVariant, onSurfaceVariant, outline, outlineVariant;
    QRgb shadow, scrim, inverseSurface, inverseOnSurface, inversePrimary;

    static ColorScheme light(QRgb seed);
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

// The diary's look: warm paper, dark ink, a brown seed.
struct PaperTheme {
    static constexpr QRgb kAccent = 0xFF8C6D4F; // the brown of headings, notices and pills
    static constexpr QRgb kSeed = kAccent;      // the colour scheme grows from it
    static constexpr QRgb kPaper = 0xFFFBF7EC;
    static constexpr QRgb kInk = 0xFF3E3A33;
    static constexpr QRgb kDivider = 0xFFE3DAC6;
    static constexpr QRgb kMuted = 0xFF8A8172;
    static constexpr QRgb kDanger = 0xFFC62828; // errors and signing out

    ColorScheme scheme;
    QPalette palette;

    // "Songti SC" at the style's size in ink, falling back to "Noto Serif CJK SC" so that
    // Chinese is set as a serif where the macOS font is missing.
    QFont font(TextStyle style) const;
    // The icon font at `pixelSize`: Material Icons, or its outlined style.
    QFont iconFont(int pixelSize, IconStyle style = IconStyle::Filled) const;
    // The application-wide style sheet: paper backgrounds, ink text, flat bars, divider colour.
    QString styleSheet() const;
};

const PaperTheme& paperTheme();
// Sets the theme's palette, font, icon font and style sheet on the application.
void applyPaperTheme(QApplication& app);

// Code points of the Material Icons font used by the app.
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
} // namespace icon

} // namespace velloria
