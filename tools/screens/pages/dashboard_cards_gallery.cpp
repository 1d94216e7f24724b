// The dashboard cards the home page does not place: the segmented routing card in both modes, the three
// switch cards (TUN on, the system proxy off), the two address cards in each of their faces and the memory
// card, in the dashboard's grid; and the route card in global mode beside them, which takes its own height.

#include "models/view_common.h"
#include "providers/setup/network_detection.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/config_state.h"
#include "views/dashboard/address_cards.h"
#include "views/dashboard/dashboard_view.h"
#include "views/dashboard/mode_cards.h"
#include "views/dashboard/route_cards.h"
#include "views/dashboard/switch_cards.h"
#include "views/dashboard/traffic_cards.h"
#include "widgets/dashboard_card.h"
#include "widgets/grid.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace dashboard_cards_gallery {

QWidget* build(qv::ScreenFrame& f) {
    auto& ctx = f.ctx;
    auto& state = ctx.state();
    state.notifier(qv::patchClashConfigProvider).update([](qv::PatchClashConfig c) {
        c.tun.enable = true;
        c.mode = qv::Mode::global;
        return c;
    });
    state.notifier(qv::localIpProvider).setValue(QStringLiteral("192.168.31.24"));
    state.notifier(qv::networkDetectionProvider)
        .setValue(qv::NetworkDetectionState{
            false, qv::IpInfo{QStringLiteral("203.0.113.54"), QStringLiteral("jp")}});

    auto* scroll = new QScrollArea(f.window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 16, 16, 88);
    auto* host = new QWidget(page);
    auto* grid = new qv::Grid(host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setMainAxisSpacing(ctx.theme().mAp(14));
    grid->setCrossAxisSpacing(ctx.theme().mAp(14));
    grid->setCrossAxisCount(qv::dashboardColumns(f.window->width()));
    outer->addWidget(host);
    outer->addStretch(1);
    scroll->setWidget(page);

    const auto add = [&](QWidget* card, int span) {
        grid->addWidget(card, qv::GridItem{span, std::nullopt});
    };
    add(new qv::OutboundModeV2(ctx, host), 8);
    add(new qv::CurrentRoute(ctx, host), 8);
    add(new qv::TUNButton(ctx, {}, host), 4);
    add(new qv::SystemProxyButton(ctx, {}, host), 4);
    add(new qv::VpnButton(ctx, {}, host), 4);
    add(new qv::IntranetIP(ctx, host), 4);
    add(new qv::NetworkDetectionCard(ctx, host), 4);
    add(new qv::MemoryInfo(ctx, nullptr, host), 4);

    // The faces that need a state of their own: a second container each, gone after the cards (the holder
    // is made after the grid's host, so it goes after it).
    struct Keep : QObject {
        using QObject::QObject;
        std::vector<std::unique_ptr<qv::StateContainer>> states;
    };
    auto* keep = new Keep(page);
    const auto isolated = [&](QList<qv::StateSeed> seed) {
        keep->states.push_back(std::make_unique<qv::StateContainer>(std::move(seed)));
        return new qv::ViewContext(
            {keep->states.back().get(), &ctx.theme(), &ctx.render(), nullptr, &ctx.clock()}, keep);
    };
    auto* timeout = isolated(QList<qv::StateSeed>{});
    timeout->state()
        .notifier(qv::networkDetectionProvider)
        .setValue(qv::NetworkDetectionState{false, std::nullopt});
    add(new qv::NetworkDetectionCard(*timeout, host), 4);
    auto* loading = isolated(QList<qv::StateSeed>{});
    add(new qv::NetworkDetectionCard(*loading, host), 4);
    auto* noNetwork = isolated(QList<qv::StateSeed>{});
    noNetwork->state().notifier(qv::localIpProvider).setValue(QString());
    add(new qv::IntranetIP(*noNetwork, host), 4);
    auto* smart = isolated(QList<qv::StateSeed>{});
    add(new qv::OutboundModeV2(*smart, host), 8);
    return scroll;
}

qv::ScreenRegistration reg(QStringLiteral("dashboard_cards"), build);

} // namespace dashboard_cards_gallery
