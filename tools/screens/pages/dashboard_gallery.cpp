// The dashboard screen connected with traffic flowing: totals in the donut and a speed line of 30 samples.

#include "base/fixed_list.h"
#include "database/storage_notifiers.h"
#include "models/view_common.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cmath>

namespace dashboard_gallery {

QWidget* buildWith(qv::ScreenFrame& f, double sideWidth) {
    auto& state = f.ctx.state();
    state.notifier(qv::sideWidthProvider).setValue(sideWidth);
    state.notifier(qv::viewSizeProvider)
        .setValue(qv::Size{double(f.window->width()), double(f.window->height())});
    QWidget* view = f.screen(qv::routes::kDashboard);
    qv::FixedList<qv::Traffic> samples(30);
    for (int i = 0; i < 30; ++i)
        samples.add(qv::Traffic{40'000 + 30'000 * std::sin(i / 3.0) + 900 * i,
                                220'000 + 150'000 * std::cos(i / 4.0)});
    state.notifier(qv::trafficsProvider).setValue(samples);
    state.notifier(qv::totalTrafficProvider).setValue(qv::Traffic{38.4 * 1024 * 1024, 412.7 * 1024 * 1024});
    // The stored list arrives first (empty here), then the one shown.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    state.notifier(qv::profilesProvider).setValue({qv::Profile::normal(QStringLiteral("Zentorra"))});
    state.notifier(qv::networkSettingProvider).update([](qv::NetworkProps n) {
        n.systemProxy = true;
        return n;
    });
    state.notifier(qv::realTunEnableProvider).setValue(true);
    state.notifier(qv::runTimeProvider).setValue(qint64(95'000));
    return view;
}

qv::ScreenRegistration reg(QStringLiteral("dashboard"), qv::routes::kDashboard,
                           [](qv::ScreenFrame& f) { return buildWith(f, 0); });
// As beside a side bar that leaves 740 px of content: 12 columns at the wide size.
qv::ScreenRegistration regSide(QStringLiteral("dashboard_sidebar"), qv::routes::kDashboard,
                               [](qv::ScreenFrame& f) { return buildWith(f, 300); });

} // namespace dashboard_gallery
