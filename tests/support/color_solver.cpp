/*
 * Converts colours between sRGB and a hue, chroma and tone triple, and builds a light and a dark
 * scheme from one seed. On the way in, hue and chroma come from the forward CAM16 transform and
 * tone from luminance alone. On the way back, the code searches for the J whose luminance matches
 * the tone, first by Newton steps, then by bisection that gives up chroma until the colour fits.
 * Linear channels, XYZ and luminance share a 0 to 100 scale, and both directions read the same
 * viewing constants, computed once on first use.
 */
#include "support/color_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace velloria::test {

namespace {

// --- CIE and sRGB ------------------------------------------------------------------------

constexpr double kEpsilon = 216.0 / 24389.0;
// The two branches of L* meet at kEpsilon: kKappa * kEpsilon is 8, and the cube-root branch also
// gives 116 * 6/29 - 16 = 8 there, so tones do not jump at the switch.
constexpr double kKappa = 24389.0 / 27.0;
constexpr std::array<double, 3> kWhite{95.047, 100.0, 108.883};

double linearized(int channel)
{
    const double n = channel / 255.0;
    return 100.0 * (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4));
}

int delinearized(double linear)
{
    // A negative value takes the straight branch, so pow never sees a negative base.
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    // An overshoot of 100.01 comes to about 255.01 and rounds to 255; the clamp holds anything
    // further out inside a byte.
    return std::clamp(int(std::lround(d * 255.0)), 0, 255);
}

double yFromLstar(double lstar)
{
    // Tone 50 gives ft = 66 / 116 = 0.569, whose cube is 0.184, so Y is about 18.4. The branch is
    // chosen on the cube, which is Y / 100, as in lstarFromY.
    const double ft = (lstar + 16.0) / 116.0;
    const double ft3 = ft * ft * ft;
    return 100.0 * (ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa);
}

double lstarFromY(double y)
{
    const double t = y / 100.0;
    return 116.0 * (t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0) - 16.0;
}

// --- CAM16 under Material's default viewing conditions -----------------------------------

struct Viewing {
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    std::array<double, 3> rgbD;

    static const Viewing& standard()
    {
        // Built by the first caller and constant afterwards. The steps depend on order: aw needs
        // fl, rgbD and nbb, and nbb needs n.
        static const Viewing v = [] {
            Viewing v{};
            const double adapting = 200.0 / M_PI * yFromLstar(50.0) / 100.0;
            const double rW = 0.401288 * kWhite[0] + 0.650173 * kWhite[1] - 0.051461 * kWhite[2];
            const double gW = -0.250268 * kWhite[0] + 1.204414 * kWhite[1] + 0.045854 * kWhite[2];
            const double bW = -0.002079 * kWhite[0] + 0.048952 * kWhite[1] + 0.953127 * kWhite[2];
            const double f = 0.8 + 2.0 / 10.0; // average surround
            // With f at 1, c comes to 0.59 + 0.10 * 1 = 0.69.
            v.c = 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0);
            double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adapting - 42.0) / 92.0));
            d = std::clamp(d, 0.0, 1.0);
            v.nc = f;
            v.rgbD = {d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d,
                      d * (100.0 / bW) + 1.0 - d};
            const double k = 1.0 / (5.0 * adapting + 1.0);
            const double k4 = k * k * k * k;
            const double k4F = 1.0 - k4;
            v.fl = k4 * adapting + 0.1 * k4F * k4F * std::cbrt(5.0 * adapting);
            v.flRoot = std::pow(v.fl, 0.25);
            v.n = yFromLstar(50.0) / kWhite[1];
            v.z = 1.48 + std::sqrt(v.n);
            v.nbb = 0.725 / std::pow(v.n, 0.2);
            v.ncb = v.nbb;
            std::array<double, 3> rgbA{};
            const std::array<double, 3> w{rW, gW, bW};
            for (int i = 0; i < 3; ++i) {
                const double af = std::pow(v.fl * v.rgbD[i] * w[i] / 100.0, 0.42);
                rgbA[i] = 400.0 * af / (af + 27.13);
            }
            // White's own achromatic response, weighted as p2 is in camFromLinear. Dividing by it
            // makes J come out at 100 for white.
            v.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * v.nbb;
            return v;
        }();
        return v;
    }
};

// The hue is in degrees. j is CAM16 lightness, which is not the L* tone that Hct carries.
struct Cam {
    double hue, chroma, j;
};

Cam camFromLinear(double r, double g, double b)
{
    const Viewing& v = Viewing::standard();
    const double x = 0.41233895 * r + 0.35762064 * g + 0.18051042 * b;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = 0.01932141 * r + 0.11916382 * g + 0.95034478 * b;
    const std::array<double, 3> cone{0.401288 * x + 0.650173 * y - 0.051461 * z,
                                     -0.250268 * x + 1.204414 * y + 0.045854 * z,
                                     -0.002079 * x + 0.048952 * y + 0.953127 * z};
    std::array<double, 3> a{};
    for (int i = 0; i < 3; ++i) {
        const double d = v.rgbD[i] * cone[i];
        // A fractional power of a negative number is NaN, so the compression works on the
        // magnitude and the sign is put back afterwards.
        const double af = std::pow(v.fl * std::abs(d) / 100.0, 0.42);
        a[i] = (d < 0 ? -1.0 : 1.0) * 400.0 * af / (af + 27.13);
    }
    const double ca = (11.0 * a[0] - 12.0 * a[1] + a[2]) / 11.0;
    const double cb = (a[0] + a[1] - 2.0 * a[2]) / 9.0;
    const double u = (20.0 * a[0] + 20.0 * a[1] + 21.0 * a[2]) / 20.0;
    const double p2 = (40.0 * a[0] + 20.0 * a[1] + a[2]) / 20.0;
    // atan2 gives -180 to 180 degrees, so a hue of -30 becomes 330.
    double hue = std::atan2(cb, ca) * 180.0 / M_PI;
    if (hue < 0)
        hue += 360.0;
    else if (hue >= 360.0)
        hue -= 360.0;
    const double ac = p2 * v.nbb;
    const double j = 100.0 * std::pow(ac / v.aw, v.c * v.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * M_PI / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * v.nc * v.ncb;
    // The 0.305 keeps the division finite for black, where u is 0; t, j and chroma then all come
    // out as 0.
    const double t = p1 * std::hypot(ca, cb) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, v.n), 0.73);
    return {hue, alpha * std::sqrt(j / 100.0), j};
}

// Linear sRGB (0..100) of a CAM16 colour.
std::array<double, 3> linearFromCam(double j, double chroma, double hue)
{
    const Viewing& v = Viewing::standard();
    // Zero J would divide by zero. A zero alpha makes t, gamma, a and b zero too, leaving only the
    // achromatic part.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, v.n), 0.73), 1.0 / 0.9);
    const double hRad = hue * M_PI / 180.0;
    // Cosine repeats every 360 degrees, so the plain hue gives the same factor as huePrime does in
    // camFromLinear.
    const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
    const double ac = v.aw * std::pow(j / 100.0, 1.0 / v.c / v.z);
    const double p1 = eHue * (50000.0 / 13.0) * v.nc * v.ncb;
    const double p2 = ac / v.nbb;
    const double hSin = std::sin(hRad), hCos = std::cos(hRad);
    // Solves the forward formula for t backwards: gamma is the length of the (a, b) vector, and
    // the hue gives its direction.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos, b = gamma * hSin;
    const std::array<double, 3> adapted{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                                        (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                                        (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    std::array<double, 3> f{};
    for (int i = 0; i < 3; ++i) {
        // Undoes 400 * x / (x + 27.13). A response beyond 400 would make the quotient negative and
        // its power NaN, so it is held at zero.
        const double base =
            std::max(0.0, 27.13 * std::abs(adapted[i]) / (400.0 - std::abs(adapted[i])));
        f[i] =
            (adapted[i] < 0 ? -1.0 : 1.0) * (100.0 / v.fl) * std::pow(base, 1.0 / 0.42) / v.rgbD[i];
    }
    const double x = 1.86206786 * f[0] - 1.01125463 * f[1] + 0.14918677 * f[2];
    const double y = 0.38752654 * f[0] + 0.62144744 * f[1] - 0.00897398 * f[2];
    const double z = -0.01584150 * f[0] - 0.03412294 * f[1] + 1.04996444 * f[2];
    // Nothing is clamped here: channels below 0 or above 100 are how the callers learn that a
    // colour lies outside sRGB.
    return {3.2413774792388685 * x - 1.5376652402851851 * y - 0.49885366846268053 * z,
            -0.9691452513005321 * x + 1.8758853451067872 * y + 0.04156585616912061 * z,
            0.05562093689691305 * x - 0.20395524564742123 * y + 1.0571799111220335 * z};
}

double luminance(const std::array<double, 3>& rgb)
{
    // These weights must stay those of the Y row in camFromLinear and of fromArgb, or a solved
    // colour would miss its tone.
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

// Material's solver lets a channel overshoot by 0.01 before it gives up chroma (the overshoot
// is clamped when the colour is written); without that slack near-white tones lose their hue.
bool inGamut(const std::array<double, 3>& rgb)
{
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= 0.0 && c <= 100.01; });
}

// The colour of `hue` and `chroma` whose luminance is `y`: J found by bisection (luminance
// grows with J at a fixed hue and chroma).
std::array<double, 3> atLuminance(double hue, double chroma, double y)
{
    // White has a J of 100, so 150 leaves room above it. Sixty halvings shrink the range to about
    // 1e-16. The result is not checked against the gamut; toArgb does that.
    double lo = 0.0, hi = 150.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2.0;
        (luminance(linearFromCam(mid, chroma, hue)) < y ? lo : hi) = mid;
    }
    return linearFromCam((lo + hi) / 2.0, chroma, hue);
}

// Material's own first attempt: five Newton steps on J at the requested chroma, taking the last
// step even when not fully converged, as long as it stays (nearly) inside sRGB. Near white this
// keeps the hue where bisection on chroma would fall to CAM16's tinted zero chroma.
std::optional<std::array<double, 3>> byNewtonOnJ(double hue, double chroma, double y)
{
    double j = std::sqrt(y) * 11.0;
    for (int round = 0; round < 5; ++round) {
        const auto rgb = linearFromCam(j, chroma, hue);
        if (rgb[0] < 0 || rgb[1] < 0 || rgb[2] < 0) return std::nullopt;
        const double fnj = luminance(rgb);
        // The step below divides by fnj.
        if (fnj <= 0) return std::nullopt;
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (rgb[0] > 100.01 || rgb[1] > 100.01 || rgb[2] > 100.01) return std::nullopt;
            return rgb;
        }
        // With luminance at twice the target, the step is y * j / (4 * y), so a quarter of j comes
        // off.
        j -= (fnj - y) * j / (2.0 * fnj); // fn'(j) taken as 2 fn(j) / j
    }
    return std::nullopt;
}

QRgb argbFromLinear(const std::array<double, 3>& rgb)
{
    return qRgb(delinearized(rgb[0]), delinearized(rgb[1]), delinearized(rgb[2]));
}

QRgb tone(double hue, double chroma, double toneValue)
{
    return Hct{hue, chroma, toneValue}.toArgb();
}

} // namespace

Hct Hct::fromArgb(QRgb argb)
{
    const double r = linearized(qRed(argb)), g = linearized(qGreen(argb)),
                 b = linearized(qBlue(argb));
    const Cam cam = camFromLinear(r, g, b);
    // The tone is taken from luminance, not from cam.j, because toArgb matches luminance when it
    // goes back.
    return {cam.hue, cam.chroma, lstarFromY(0.2126 * r + 0.7152 * g + 0.0722 * b)};
}

QRgb Hct::toArgb() const
{
    // The end tones are plain black and white whatever the hue and chroma, so the searches below
    // never get a target of 0.
    if (tone <= 0.0001) return qRgb(0, 0, 0);
    if (tone >= 99.9999) return qRgb(255, 255, 255);
    const double y = yFromLstar(tone);
    // Palettes add 60 to a hue without wrapping it: 330 arrives as 390 and folds to 30. The added
    // 360 brings negative hues round, so -30 becomes 330.
    const double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
    if (chroma < 0.0001) {
        const int grey = delinearized(y);
        return qRgb(grey, grey, grey);
    }
    if (const auto exact = byNewtonOnJ(h, chroma, y)) return argbFromLinear(*exact);
    // Out of gamut: keep the tone exact and give up chroma until the colour fits sRGB.
    std::array<double, 3> best = atLuminance(h, chroma, y);
    if (!inGamut(best)) {
        // lo is the highest chroma found to fit, or 0 at the start, and hi is one that does not.
        // best follows lo, so the last fitting colour is returned, not the last one tried.
        double lo = 0.0, hi = chroma;
        best = atLuminance(h, 0.0, y);
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2.0;
            const auto rgb = atLuminance(h, mid, y);
            if (inGamut(rgb)) {
                lo = mid;
                best = rgb;
            } else {
                hi = mid;
            }
        }
    }
    return argbFromLinear(best);
}

namespace {

// The tonal palettes a scheme takes its roles from: primary, secondary, tertiary, the two
// neutrals and error, each a tone away.
struct Palettes {
    // The seed's hue, and the chroma of the primary palette only; the other palettes have fixed
    // chromas.
    double hue, primary;
    QRgb a1(double t) const { return tone(hue, primary, t); }
    QRgb a2(double t) const { return tone(hue, 16.0, t); }
    QRgb a3(double t) const { return tone(hue + 60.0, 24.0, t); }
    QRgb n1(double t) const { return tone(hue, 4.0, t); }
    QRgb n2(double t) const { return tone(hue, 8.0, t); }
    // Takes nothing from the seed, so the error colours are the same in every scheme of the same
    // brightness.
    QRgb err(double t) const { return tone(25.0, 84.0, t); }
};

Palettes palettesOf(QRgb seed)
{
    const Hct s = Hct::fromArgb(seed);
    // A nearly grey seed is raised to chroma 48 so that the primary still shows colour, while a
    // seed at 70 keeps its 70.
    return {s.hue, std::max(48.0, s.chroma)};
}

} // namespace

ColorScheme lightScheme(QRgb seed)
{
    const Palettes p = palettesOf(seed);
    // The values are positional and must follow the order ColorScheme expects; a swapped pair
    // would still compile, since all of them are QRgb.
    return ColorScheme{
        p.a1(40), p.a1(100), p.a1(90), p.a1(10), p.a2(40),  p.a2(100),  p.a2(90),  p.a2(10),
        p.a3(40), p.a3(100), p.a3(90), p.a3(10), p.err(40), p.err(100), p.err(90), p.err(10),
        p.n1(99), p.n1(10),  p.n1(99), p.n1(10), p.n2(90),  p.n2(30),   p.n2(50),  p.n2(80),
        p.n1(0),  p.n1(0),   p.n1(20), p.n1(95), p.a1(80),
    };
}

ColorScheme darkScheme(QRgb seed)
{
    const Palettes p = palettesOf(seed);
    // Same places as in lightScheme with other tones: the first goes from 40 to 80, the second
    // from 100 to 20.
    return ColorScheme{
        p.a1(80), p.a1(20), p.a1(30), p.a1(90), p.a2(80),  p.a2(20),  p.a2(30),  p.a2(90),
        p.a3(80), p.a3(20), p.a3(30), p.a3(90), p.err(80), p.err(20), p.err(30), p.err(90),
        p.n1(10), p.n1(90), p.n1(10), p.n1(90), p.n2(30),  p.n2(80),  p.n2(60),  p.n2(30),
        p.n1(0),  p.n1(0),  p.n1(90), p.n1(20), p.a1(40),
    };
}

} // namespace velloria::test
