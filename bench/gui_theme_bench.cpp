// GUI-thread time of the settings that change the whole open window, at 1040x760 with the theme page pushed
// over the tools hub: a text-scale change (relayout of every page), a primary-colour change (a known colour
// and one never chosen, whose scheme is made on the colour worker first) and a theme-mode change (the new
// scheme applied by the theme manager, without its cross-fade), each up to the repainted window; and a change
// of language (every text relabelled) up to the repainted window.

#include "app_element_host.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "manager/theme_manager.h"
#include "pages/app_screens.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "views/tools/theme_view.h"
#include "views/tools/tools_view.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

namespace {

using namespace qv;

struct ThemeBenchWindow {
    StateContainer state;
    Theme theme{SchemeRoles::baseline(false), 1.0};
    RenderGate render;
    AppElementHost elements{state};
    ViewContext ctx{{&state, &theme, &render, nullptr, nullptr, &elements}};
    QWidget window;
    OverlayHost* overlay = nullptr;
    Navigator* nav = nullptr;
    std::unique_ptr<ThemeManager> manager;
    QImage frame;

    ThemeBenchWindow() {
        ThemeProps props = ThemeProps::defaultTheme();
        props.themeMode = AppThemeMode::light;
        state.notifier(themeSettingProvider).setValue(props);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(1040, 760);
        state.notifier(viewSizeProvider).setValue({1040, 760});
        nav = new Navigator(ctx, new ToolsView(ctx, appScreens()), &window);
        nav->setGeometry(window.rect());
        overlay = new OverlayHost(ctx, &window);
        ctx.setOverlay(overlay);
        window.show();
        manager = std::make_unique<ThemeManager>(ctx, &window);
        manager->applyNow();
        auto pushing = nav->push(new ThemeView(ctx));
        settle();
        frame = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~ThemeBenchWindow() {
        overlay->closeAll();
        AppLocalizations::load(Locale(QStringLiteral("en")));
    }
    void settle() {
        // The push's transition, then whatever the change posted.
        for (int i = 0; i < 40; ++i)
            QCoreApplication::processEvents();
    }
    void change(const std::function<void(ThemeProps&)>& fn) {
        state.notifier(themeSettingProvider).update([&](const ThemeProps& t) {
            ThemeProps next = t;
            fn(next);
            return next;
        });
    }
    void repaint() {
        QCoreApplication::processEvents();
        window.render(&frame, {}, {}, QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.constBits());
    }
};

void BM_ThemeTextScaleChange(benchmark::State& state) {
    ThemeBenchWindow w;
    w.change([](ThemeProps& t) { t.textScale.enable = true; });
    w.settle();
    int step = 0;
    for (auto _ : state) {
        const double scale = (++step % 2) ? 1.2 : 1.0;
        w.change([scale](ThemeProps& t) { t.textScale.scale = scale; });
        w.repaint();
    }
    state.counters["scale"] = w.theme.textScale();
}
BENCHMARK(BM_ThemeTextScaleChange)->Unit(benchmark::kMillisecond);

// Through the preset colours; each scheme is made once and then comes from the cache, as on a second visit.
void BM_ThemePrimaryColorChange(benchmark::State& state) {
    ThemeBenchWindow w;
    const QList<qint64> colors = ThemeProps::presetColors();
    int step = 0;
    for (auto _ : state) {
        const qint64 color = colors[++step % colors.size()];
        w.change([color](ThemeProps& t) { t.primaryColor = color; });
        w.manager->applyNow();
        w.repaint();
    }
}
BENCHMARK(BM_ThemePrimaryColorChange)->Unit(benchmark::kMillisecond);

// A colour never chosen before: its scheme is made (the colour library in the script engine) on the theme
// manager's colour worker. The GUI thread's part is timed: the change that hands the seed to the worker,
// then, once the scheme is made (the wait is outside the timing), its apply and the repaint.
void BM_ThemeNewPrimaryColorChange(benchmark::State& state) {
    ThemeBenchWindow w;
    quint32 step = 0;
    int onWorker = 0;
    for (auto _ : state) {
        const qint64 color = 0xFF000000LL | ((++step * 2654435761u) & 0xFFFFFFu);
        w.change([color](ThemeProps& t) { t.primaryColor = color; });
        onWorker += w.manager->isComputing() ? 1 : 0;
        state.PauseTiming();
        w.manager->waitForScheme();
        state.ResumeTiming();
        w.manager->applyNow();
        w.repaint();
    }
    // 1: every scheme was made on the worker, none on the GUI thread.
    state.counters["onWorker"] = state.iterations() ? double(onWorker) / double(state.iterations()) : 0;
}
BENCHMARK(BM_ThemeNewPrimaryColorChange)->Unit(benchmark::kMillisecond);

void BM_ThemeModeChange(benchmark::State& state) {
    ThemeBenchWindow w;
    int step = 0;
    for (auto _ : state) {
        const AppThemeMode mode = (++step % 2) ? AppThemeMode::dark : AppThemeMode::light;
        w.change([mode](ThemeProps& t) { t.themeMode = mode; });
        w.manager->applyNow();
        w.repaint();
    }
}
BENCHMARK(BM_ThemeModeChange)->Unit(benchmark::kMillisecond);

// As the application does on a change of the language setting: the catalogue, then every text relabelled.
void BM_LanguageChangeRelabel(benchmark::State& state) {
    ThemeBenchWindow w;
    const Locale locales[] = {Locale(QStringLiteral("ru")), Locale(QStringLiteral("ja")),
                              Locale(QStringLiteral("en"))};
    int step = 0;
    for (auto _ : state) {
        AppLocalizations::load(locales[++step % 3]);
        w.ctx.notifyLocaleChanged();
        w.repaint();
    }
}
BENCHMARK(BM_LanguageChangeRelabel)->Unit(benchmark::kMillisecond);

} // namespace
