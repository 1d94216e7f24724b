#pragma once

// Keeps the window's one Theme in step with the theme settings: the light or dark scheme generated from the
// primary colour and variant (the dark one through pure black when asked), the effective text scale, and a
// 200 ms cross-fade between two schemes. It also reports the size of the window's content as the view size.
// A change that needs a scheme not made before has it made on the colour worker (a thread with its own
// script engine), so that the GUI thread does not wait for the colour library; the window keeps its
// colours until the scheme comes, then fades to it.

#include "base/state.h"
#include "color/dynamic_color.h"
#include "models/view_common.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace qv {

class ViewContext;
struct ThemeProps;
struct ColorSchemeSeed;
enum class Brightness;

// The platform's text-scale factor as first read (the desktop's font DPI over 96); read once, on first use.
double defaultTextScaleFactor();

class ThemeManager : public QObject {
    Q_OBJECT
public:
    // content: the widget whose size is the view size of the screens.
    ThemeManager(ViewContext& ctx, QWidget* content, QObject* parent = nullptr);

    // The scheme the settings ask for at a brightness (pure black applied to the dark one).
    static SchemeRoles schemeFor(StateContainer& state, Brightness brightness, const ThemeProps& theme);
    // Whether the settings and the system's brightness give the dark scheme.
    static bool isDark(const ThemeProps& theme, Brightness system);

    // Applies the settings now, without the cross-fade (a scheme not made yet is made on this thread).
    void applyNow();
    bool isFading() const { return fade_.state() == QAbstractAnimation::Running; }
    // Whether a scheme is being made on the colour worker (until it is applied).
    bool isComputing() const { return pending_.has_value(); }
    // Blocks until the colour worker's scheme is made (it is applied by the event loop after); for
    // benchmarks, which count only the GUI thread's time.
    void waitForScheme() { worker_.waitForFinished(); }

    static constexpr int kFadeMs = 200;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void refresh(bool animate);
    // Starts making the scheme of seed on the colour worker; answers false when it cannot be (it failed
    // there).
    bool makeInWorker(const ColorSchemeSeed& seed, bool animate);
    void reportViewSize();
    Size contentSize() const;

    ViewContext& ctx_;
    QPointer<QWidget> content_;
    Subscription themeWatch_;
    Subscription brightnessWatch_;
    QVariantAnimation fade_;
    SchemeRoles from_;
    SchemeRoles to_;
    double scale_ = 1.0;
    // The scheme on the worker (seed, brightness and variant packed), and one that failed there, which is
    // then made on this thread (its failure gives the baseline scheme).
    QFutureWatcher<bool> worker_;
    std::optional<quint64> pending_, failed_;
    bool pendingAnimate_ = false;
};

// The scheme between a and b at t (each role blended per ARGB channel; unset roles through their fall-backs).
SchemeRoles blendSchemes(const SchemeRoles& a, const SchemeRoles& b, double t);

} // namespace qv
