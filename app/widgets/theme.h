#pragma once

// The theme every element paints from: the roles of the current colour scheme (with their fall-backs), the
// text styles at the current text scale, the one-line text heights and derived colours cached per theme, and
// the sizes that follow the text scale (ap, mAp). One Theme object lives for the whole window: a change of
// scheme or scale changes it in place and signals, so elements repaint (and relayout on a scale change)
// instead of being built again.

#include "color/dynamic_color.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPalette>

#include <array>
#include <functional>
#include <optional>

namespace qv {

struct TextScale;

// The text styles of the type scale.
enum class TextStyle {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};
inline constexpr int kTextStyleCount = int(TextStyle::labelSmall) + 1;

// The effective text-scale factor: the chosen scale when enabled, otherwise the platform's, kept in 0.8..1.4.
double effectiveTextScale(const TextScale& setting, double platformFactor);

class Theme : public QObject {
    Q_OBJECT
public:
    // A plain light scheme at factor 1.0 until apply() is called.
    explicit Theme(QObject* parent = nullptr);
    Theme(const SchemeRoles& scheme, double textScale, QObject* parent = nullptr);

    // Takes a new scheme and factor (clamped to 0.8..1.4). Emits changed() when anything differs and, when
    // the factor differs, metricsChanged() first. The caches are dropped either way.
    void apply(const SchemeRoles& scheme, double textScale);

    const SchemeRoles& scheme() const { return scheme_; }
    bool isDark() const { return scheme_.dark; }
    // The role's colour, or its fall-back's when the scheme leaves it unset.
    QColor color(SchemeRole role) const { return scheme_.get(role); }

    double textScale() const { return scale_; }
    // A size that follows the text scale: grows and shrinks by half the scale's deviation.
    qreal ap(qreal v) const { return v * ((scale_ - 1) * 0.5 + 1); }
    // The same, but it only shrinks.
    qreal mAp(qreal v) const { return v * std::min(1.0, (scale_ - 1) * 0.5 + 1); }

    // The style's font at the current text scale.
    const QFont& font(TextStyle style) const { return fonts_[size_t(style)]; }
    // The height of one line ("X") in the style, laid out once per theme.
    qreal lineHeight(TextStyle style) const;
    // The monospace face of rules, scripts and code-like text, at the style's size.
    QFont monoFont(TextStyle style) const;
    // The icon font at a pixel size (not scaled: callers pass ap()/mAp() sizes).
    static QFont iconFont(qreal pixelSize);

    // The colour blended toward black in a light scheme, toward white in a dark one.
    QColor blendDarken(const QColor& c, double fraction) const;
    QColor darken3PrimaryContainer() const;
    QColor darken2SecondaryContainer() const;
    // The widget palette of the scheme, for what Qt paints itself (backgrounds of scroll areas, text fields,
    // tool tips): base keeps every other entry.
    QPalette palette(QPalette base) const;

signals:
    void metricsChanged();
    void changed();

private:
    void rebuildFonts();
    QColor cached(const char* key, const std::function<QColor()>& make) const;

    SchemeRoles scheme_;
    double scale_ = 1.0;
    std::array<QFont, kTextStyleCount> fonts_;
    mutable std::array<qreal, kTextStyleCount> heights_{};
    mutable QHash<QByteArray, QColor> colors_;
};

// Fonts of the design: the emoji face under the name "Twemoji", "JetBrainsMono", "Icons" and the built-in
// "Gelasio" (regular, and semi-bold as "Gelasio SemiBold"). Call once after
// the application object exists; later calls do nothing. The emoji face is not put into the default families
// (its digit and "#" glyphs would win over the text face's); emoji runs ask for "Twemoji" by name.
void registerThemeFonts();

// Fixed alpha steps (of 255).
QColor withAlpha(const QColor& c, int alpha);
inline QColor opacity0(const QColor& c) {
    return withAlpha(c, 0);
}
inline QColor opacity10(const QColor& c) {
    return withAlpha(c, 15);
}
inline QColor opacity15(const QColor& c) {
    return withAlpha(c, 38);
}
inline QColor opacity30(const QColor& c) {
    return withAlpha(c, 77);
}
inline QColor opacity38(const QColor& c) {
    return withAlpha(c, 97);
}
inline QColor opacity50(const QColor& c) {
    return withAlpha(c, 128);
}
inline QColor opacity60(const QColor& c) {
    return withAlpha(c, 153);
}
inline QColor opacity80(const QColor& c) {
    return withAlpha(c, 204);
}
// Linear blend per ARGB channel from a toward b by t.
QColor blendColors(const QColor& a, const QColor& b, double t);
// "#RRGGBB" in upper case, alpha left out.
QString hexText(const QColor& c);

// The least contrast of text against what it is drawn on.
inline constexpr double kTextContrast = 4.5;
// The relative luminance of an opaque colour (0 black .. 1 white).
double relativeLuminance(const QColor& c);
// The contrast ratio (1..21) of a colour drawn over an opaque background; a translucent colour counts as
// blended onto it.
double contrastRatio(const QColor& fore, const QColor& back);
// The colour itself when it meets the ratio against back, else the nearest step of it toward black or white
// (whichever reaches the ratio first) that does; its alpha is kept only when it already meets it.
QColor contrastingOn(const QColor& fore, const QColor& back, double ratio = kTextContrast);

// Font variants the screens use.
QFont adjustSize(QFont f, int delta);
QFont toBold(QFont f);

using CommonTheme = Theme;

} // namespace qv
