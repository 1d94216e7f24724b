#include "manager/theme_manager.h"

#include "models/config_parts.h"
#include "providers/shell/common_actions.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/shell_state.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

// The colour worker: one thread, so one script engine beside the GUI thread's (the engine lives in the
// thread and ends with it, after half a minute without work).
QThreadPool& themeColorWorker() {
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(30'000);
        return true;
    }();
    (void)once;
    return pool;
}

quint64 themeSeedKey(const ColorSchemeSeed& s) {
    return (quint64(quint32(s.seed)) << 16) | (quint64(s.brightness == Brightness::dark) << 8) |
           quint64(int(s.variant));
}

} // namespace

double defaultTextScaleFactor() {
    static const double factor = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
        return dpi > 0 ? dpi / 96.0 : 1.0;
    }();
    return factor;
}

SchemeRoles blendSchemes(const SchemeRoles& a, const SchemeRoles& b, double t) {
    SchemeRoles out = t < 0.5 ? a : b;
    for (int r = 0; r < kSchemeRoleCount; ++r) {
        const auto role = SchemeRole(r);
        out.raw(role) = blendColors(a.get(role), b.get(role), t);
    }
    return out;
}

bool ThemeManager::isDark(const ThemeProps& theme, Brightness system) {
    switch (theme.themeMode) {
    case AppThemeMode::light:
        return false;
    case AppThemeMode::dark:
        return true;
    case AppThemeMode::system:
        break;
    }
    return system == Brightness::dark;
}

SchemeRoles ThemeManager::schemeFor(StateContainer& state, Brightness brightness, const ThemeProps& theme) {
    ColorSchemeRequest request;
    request.brightness = brightness;
    // Not through the generated-scheme source: a source that lives would make each new scheme at once, on
    // this thread, when the colour changes.
    const SchemeRoles scheme = generateColorScheme(state.read(colorSchemeSeedProvider(request)));
    return brightness == Brightness::dark ? toPureBlack(scheme, theme.pureBlack) : scheme;
}

ThemeManager::ThemeManager(ViewContext& ctx, QWidget* content, QObject* parent)
    : QObject(parent), ctx_(ctx), content_(content) {
    fade_.setDuration(kFadeMs);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setEasingCurve(curves::easeInOut());
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (fade_.state() == QAbstractAnimation::Running)
            ctx_.theme().apply(blendSchemes(from_, to_, v.toReal()), scale_);
    });
    connect(&fade_, &QVariantAnimation::finished, this, [this] { ctx_.theme().apply(to_, scale_); });
    // Any change of the theme settings (mode, pure black, colour, variant, text scale) or of the system's
    // brightness gives a new scheme; an equal one changes nothing.
    themeWatch_ = ctx.state().listen(themeSettingProvider, [this](const ThemeProps&) { refresh(true); });
    brightnessWatch_ = ctx.state().listen(systemBrightnessProvider, [this](Brightness) { refresh(true); });
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (!active && isFading()) {
            fade_.stop();
            ctx_.theme().apply(to_, scale_);
        }
    });
    connect(&worker_, &QFutureWatcherBase::finished, this, [this] {
        if (!worker_.isFinished()) return;
        if (!worker_.result()) failed_ = pending_;
        pending_.reset();
        refresh(pendingAnimate_);
    });
    if (content) content->installEventFilter(this);
    applyNow();
    // The start value, before anything is laid out; each later layout pass reports through the theme
    // actions.
    if (content) ctx.state().notifier(viewSizeProvider).setValue(contentSize());
}

void ThemeManager::applyNow() {
    refresh(false);
}

void ThemeManager::refresh(bool animate) {
    StateContainer& state = ctx_.state();
    const ThemeProps theme = state.read(themeSettingProvider);
    const Brightness brightness =
        isDark(theme, state.read(systemBrightnessProvider)) ? Brightness::dark : Brightness::light;
    const double scale = effectiveTextScale(theme.textScale, defaultTextScaleFactor());
    Theme& t = ctx_.theme();
    // While the window is drawn, a scheme not made yet is made on the worker; until it comes the window keeps
    // the colours it shows or fades to (at the new text scale).
    if (animate && ctx_.render().active()) {
        ColorSchemeRequest request;
        request.brightness = brightness;
        const ColorSchemeSeed seed = state.read(colorSchemeSeedProvider(request));
        if (!hasScheme(QRgb(quint32(seed.seed)), seed.brightness == Brightness::dark, seed.variant) &&
            makeInWorker(seed, animate)) {
            if (scale != scale_) {
                fade_.stop();
                scale_ = scale;
                t.apply(to_, scale);
            }
            return;
        }
    }
    SchemeRoles next;
    try {
        next = schemeFor(state, brightness, theme);
    } catch (const DynamicColorError&) {
        // Without the colour library the screens still need a readable scheme.
        next = SchemeRoles::baseline(brightness == Brightness::dark);
    }
    const SchemeRoles current = t.scheme();
    fade_.stop();
    to_ = next;
    scale_ = scale;
    if (!animate || !ctx_.render().active() || current == next) {
        t.apply(next, scale);
        return;
    }
    // The text scale takes effect at once (it relayouts); the colours cross-fade.
    from_ = current;
    t.apply(current, scale);
    fade_.start();
}

bool ThemeManager::makeInWorker(const ColorSchemeSeed& seed, bool animate) {
    const quint64 key = themeSeedKey(seed);
    if (failed_ == key) return false;
    pendingAnimate_ = animate;
    if (pending_ == key && worker_.isRunning()) return true;
    pending_ = key;
    const QRgb rgb = QRgb(quint32(seed.seed));
    const bool dark = seed.brightness == Brightness::dark;
    const ColorSchemeVariant variant = seed.variant;
    // The scheme lands in the kept schemes; the next refresh takes it from there.
    worker_.setFuture(QtConcurrent::run(&themeColorWorker(), [rgb, dark, variant] {
        try {
            buildScheme(rgb, dark, variant);
            return true;
        } catch (...) {
            return false;
        }
    }));
    return true;
}

bool ThemeManager::eventFilter(QObject* watched, QEvent* e) {
    if (watched == content_ && e->type() == QEvent::Resize) reportViewSize();
    return QObject::eventFilter(watched, e);
}

Size ThemeManager::contentSize() const {
    return Size{double(content_->width()), double(content_->height())};
}

void ThemeManager::reportViewSize() {
    if (!content_) return;
    ctx_.state().notifier(themeActionProvider).updateViewSize(contentSize());
}

} // namespace qv
