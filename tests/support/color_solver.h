#pragma once

// Material's colour maths, for the test that checks the theme's pre-solved scheme: the app
// ships the solved colours, not the solver.
#include "ui/theme.h"

namespace velloria::test {

// A colour in Material's HCT space: CAM16 hue and chroma with CIE L* as tone.
struct Hct {
    double hue = 0, chroma = 0, tone = 0;

    static Hct fromArgb(QRgb argb);
    // The sRGB colour of this hue and tone with the chroma asked for, or the most chroma the
    // gamut allows at that hue and tone.
    QRgb toArgb() const;
};

// Material's light scheme from tonal palettes of one seed colour.
ColorScheme lightScheme(QRgb seed);
// Material's dark scheme from the same tonal palettes.
ColorScheme darkScheme(QRgb seed);

} // namespace velloria::test
