/*
 * Turns a colour scheme and a text-scale factor into the fonts, line heights and derived colours
 * that widgets paint with, and does the colour arithmetic behind them. Construction and apply()
 * bring the factor into range, and rebuildFonts() fills the font table and voids the measured
 * heights. Heights and derived colours are worked out on first request and kept, the heights until
 * the next font rebuild, the colours until the next apply(). The free colour functions need no
 * theme.
 */
#include "widgets/theme.h"

#include "models/config_parts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

struct StyleSpec {
    qreal size;
    QFont::Weight weight;
    // Pixels at every text scale: only the size is multiplied by the factor.
    qreal letterSpacing;
};

// The type scale at factor 1.0, in pixels.
constexpr std::array<StyleSpec, kTextStyleCount> kStyles{{
    {57, QFont::Normal, -0.25}, // displayLarge
    {45, QFont::Normal, 0},     // displayMedium
    {36, QFont::Normal, 0},     // displaySmall
    {32, QFont::Normal, 0},     // headlineLarge
    {28, QFont::Normal, 0},     // headlineMedium
    {24, QFont::Normal, 0},     // headlineSmall
    {22, QFont::Normal, 0},     // titleLarge
    {16, QFont::Medium, 0.15},  // titleMedium
    {14, QFont::Medium, 0.1},   // titleSmall
    {16, QFont::Normal, 0.5},   // bodyLarge
    {14, QFont::Normal, 0.25},  // bodyMedium
    {12, QFont::Normal, 0.4},   // bodySmall
    {14, QFont::Medium, 0.1},   // labelLarge
    {12, QFont::Medium, 0.5},   // labelMedium
    {11, QFont::Medium, 0.5},   // labelSmall
}};

double clampScale(double f) {
    // A NaN would otherwise come out as 1.4, because its comparisons are all false. A finite 3.0
    // becomes 1.4 and 0.5 becomes 0.8.
    if (!std::isfinite(f)) return 1.0;
    return std::max(0.8, std::min(1.4, f));
}

} // namespace

double effectiveTextScale(const TextScale& setting, double platformFactor) {
    return clampScale(setting.enable ? setting.scale : platformFactor);
}

Theme::Theme(QObject* parent) : Theme(SchemeRoles::baseline(false), 1.0, parent) {}

Theme::Theme(const SchemeRoles& scheme, double textScale, QObject* parent)
    : QObject(parent), scheme_(scheme), scale_(clampScale(textScale)) {
    rebuildFonts();
}

void Theme::apply(const SchemeRoles& scheme, double textScale) {
    const double scale = clampScale(textScale);
    // Compares clamped values, so going from 1.5 to 2.0 is no change: both are 1.4 here.
    const bool scaleChanged = scale != scale_;
    const bool schemeChanged = !(scheme == scheme_);
    scheme_ = scheme;
    scale_ = scale;
    // Must be empty before the signals go out, or a repainting element would get a colour derived
    // from the previous scheme.
    colors_.clear();
    if (scaleChanged) rebuildFonts();
    if (scaleChanged) emit metricsChanged();
    if (scaleChanged || schemeChanged) emit changed();
}

void Theme::rebuildFonts() {
    const QFont base = QGuiApplication::font();
    for (int i = 0; i < kTextStyleCount; ++i) {
        QFont f = base;
        // Whole pixels: labelSmall at 0.8 is 11 * 0.8 = 8.8 and becomes 9.
        f.setPixelSize(std::max(1, int(std::lround(kStyles[size_t(i)].size * scale_))));
        f.setWeight(kStyles[size_t(i)].weight);
        f.setLetterSpacing(QFont::AbsoluteSpacing, kStyles[size_t(i)].letterSpacing);
        fonts_[size_t(i)] = f;
    }
    // Zero marks a height as not measured yet, so lineHeight() measures the new fonts.
    heights_.fill(0);
}

qreal Theme::lineHeight(TextStyle style) const {
    qreal& h = heights_[size_t(style)];
    if (h == 0) h = QFontMetricsF(font(style)).boundingRect(QStringLiteral("X")).height();
    // For a font whose "X" has no height; were this 0 as well, the next call would measure again.
    if (h == 0) h = QFontMetricsF(font(style)).height();
    return h;
}

QFont Theme::monoFont(TextStyle style) const {
    QFont f = font(style);
    f.setFamilies({QStringLiteral("JetBrainsMono")});
    f.setStyleHint(QFont::Monospace);
    return f;
}

// Asks for a family name that registerThemeFonts() maps to the installed one, so the two must
// agree.
QFont Theme::iconFont(qreal pixelSize) {
    QFont f(QStringLiteral("Icons"));
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return f;
}

// A channel of 100 at fraction 0.2 becomes 80 in a light scheme and 131 in a dark one. Both ends
// are opaque, so a translucent colour gains alpha too.
QColor Theme::blendDarken(const QColor& c, double fraction) const {
    return blendColors(c, isDark() ? QColor(Qt::white) : QColor(Qt::black), fraction);
}

// The key stands for the colour alone, not for what make reads: each derived colour needs its own
// key, and make may depend only on the scheme, whose replacement empties the cache.
QColor Theme::cached(const char* key, const std::function<QColor()>& make) const {
    const QByteArray k(key);
    auto it = colors_.constFind(k);
    if (it != colors_.constEnd()) return *it;
    const QColor c = make();
    colors_.insert(k, c);
    return c;
}

QColor Theme::darken3PrimaryContainer() const {
    return cached("darken3PrimaryContainer",
                  [this] { return blendDarken(color(SchemeRole::primaryContainer), 0.3); });
}

QColor Theme::darken2SecondaryContainer() const {
    return cached("darken2SecondaryContainer",
                  [this] { return blendDarken(color(SchemeRole::secondaryContainer), 0.2); });
}

void registerThemeFonts() {
    static bool done = false;
    if (done) return;
    done = true;
    // The design names its faces; the installed families serve them.
    QFont::insertSubstitution(QStringLiteral("Twemoji"), QStringLiteral("Noto Color Emoji"));
    QFont::insertSubstitution(QStringLiteral("JetBrainsMono"), QStringLiteral("JetBrains Mono"));
    QFont::insertSubstitution(QStringLiteral("Icons"), QStringLiteral("Material Icons"));
    // Built in: the account card's figures. Without them the serif style hint stands in.
    for (const char* face : {":/fonts/gelasio/files/gelasio-latin-400-normal.woff",
                             ":/fonts/gelasio/files/gelasio-latin-600-normal.woff"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(face));
}

// Sets the alpha outright instead of multiplying it, so a translucent colour can become more
// opaque.
QColor withAlpha(const QColor& c, int alpha) {
    QColor out = c;
    out.setAlpha(alpha);
    return out;
}

QColor blendColors(const QColor& a, const QColor& b, double t) {
    // Beyond 0..1 the blend could leave the channel range of 0..255.
    t = std::max(0.0, std::min(1.0, t));
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

double relativeLuminance(const QColor& c) {
    // Undoes the sRGB curve, as the weights below hold for linear light: a channel of 0.5 counts
    // as about 0.214.
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor& fore, const QColor& back) {
    QColor solid = back;
    solid.setAlpha(255);
    const QColor drawn = fore.alpha() == 255 ? fore : blendColors(solid, QColor(fore.rgb()), fore.alphaF());
    const double a = relativeLuminance(drawn), b = relativeLuminance(solid);
    // The order of the two does not matter. White on black gives 1.05 / 0.05 = 21, equal colours
    // give 1, and the 0.05 keeps black from dividing by zero.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

namespace {

QColor searchContrastingOn(const QColor& fore, const QColor& back, double ratio) {
    if (contrastRatio(fore, back) >= ratio) return fore;
    // The search works on the opaque colour, so a result found below has lost the alpha of fore.
    const QColor opaque(fore.rgb());
    // Toward the end that stands further from the background first.
    const bool darkBack = relativeLuminance(back) < 0.18;
    // At luminance 0.18 both ends stand about equally far off: white gives 1.05 / 0.23 = 4.57,
    // black 0.23 / 0.05 = 4.6. The first end therefore reaches the default ratio of 4.5 by its
    // last step at the latest.
    for (const QColor& end : darkBack ? std::array{QColor(Qt::white), QColor(Qt::black)}
                                      : std::array{QColor(Qt::black), QColor(Qt::white)}) {
        for (int step = 1; step <= 20; ++step) {
            const QColor c = blendColors(opaque, end, step / 20.0);
            if (contrastRatio(c, back) >= ratio) return c;
        }
    }
    // Neither end reaches the ratio, as with one above 21.
    return darkBack ? QColor(Qt::white) : QColor(Qt::black);
}

struct ContrastKey {
    quint64 fore, back;
    double ratio;
    bool operator==(const ContrastKey&) const = default;
};

size_t qHash(const ContrastKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.fore, k.back, k.ratio);
}

} // namespace

QColor contrastingOn(const QColor& fore, const QColor& back, double ratio) {
    // Painters ask for the same few theme pairs on every paint, and a pair that falls short costs a search
    // of dozens of luminance sums. Bounded: blended (animated) colours must not grow it without end.
    if (!fore.isValid() || !back.isValid()) return searchContrastingOn(fore, back, ratio);
    thread_local QHash<ContrastKey, QColor> known;
    // Holds 16 bits per channel with alpha, but not whether a colour is valid, which is why
    // invalid ones skip the table.
    const ContrastKey key{quint64(fore.rgba64()), quint64(back.rgba64()), ratio};
    // A colour that meets the ratio is kept as an invalid entry: the caller gets its own colour back.
    if (const auto it = known.constFind(key); it != known.cend()) return it->isValid() ? *it : fore;
    // Empties the whole table before the insertion, so it holds at most 512 entries.
    if (known.size() >= 512) known.clear();
    const QColor c = searchContrastingOn(fore, back, ratio);
    known.insert(key, c == fore ? QColor() : c);
    return c;
}

// Each channel is padded to two digits: 10, 200, 255 gives "#0AC8FF".
QString hexText(const QColor& c) {
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QFont adjustSize(QFont f, int delta) {
    // pixelSize() is -1 for a font sized in points, so delta counts in the unit the font already
    // uses. 14 px with a delta of -20 stops at 1.
    if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, f.pixelSize() + delta));
    else
        f.setPointSizeF(std::max(1.0, f.pointSizeF() + delta));
    return f;
}

QFont toBold(QFont f) {
    f.setWeight(QFont::Bold);
    return f;
}

QPalette Theme::palette(QPalette base) const {
    const QColor surface = color(SchemeRole::surface), onSurface = color(SchemeRole::onSurface);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        base.setColor(group, QPalette::Window, surface);
        base.setColor(group, QPalette::WindowText, onSurface);
        base.setColor(group, QPalette::Base, surface);
        base.setColor(group, QPalette::AlternateBase, color(SchemeRole::surfaceContainer));
        base.setColor(group, QPalette::Text, onSurface);
        base.setColor(group, QPalette::Button, color(SchemeRole::surfaceContainerHigh));
        base.setColor(group, QPalette::ButtonText, onSurface);
        base.setColor(group, QPalette::PlaceholderText, color(SchemeRole::onSurfaceVariant));
        base.setColor(group, QPalette::Highlight, color(SchemeRole::primary));
        base.setColor(group, QPalette::HighlightedText, color(SchemeRole::onPrimary));
        base.setColor(group, QPalette::ToolTipBase, color(SchemeRole::inverseSurface));
        base.setColor(group, QPalette::ToolTipText, color(SchemeRole::onInverseSurface));
    }
    QColor faded = onSurface;
    faded.setAlphaF(0.38);
    base.setColor(QPalette::Disabled, QPalette::WindowText, faded);
    base.setColor(QPalette::Disabled, QPalette::Text, faded);
    base.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
    // The other disabled roles, such as Button, keep what base had.
    base.setColor(QPalette::Disabled, QPalette::Window, surface);
    base.setColor(QPalette::Disabled, QPalette::Base, surface);
    return base;
}

} // namespace qv
