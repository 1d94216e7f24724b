/*
 * Builds the home page: a scaffold whose body scrolls a column of banners above a grid of cards.
 * The constructor makes all the widgets once, taking the kinds and their order from
 * dashboardPageWidgets() and each card from the factory. After that the page only adjusts itself:
 * the dashboard state's content width sets the column count, theme metrics set the spacing, and a
 * language change sets the title. The kind and pointer of each card are kept so that card() can
 * find it later.
 */
#include "views/dashboard/dashboard_view.h"
#include "widgets/scroll_bar.h"

#include "enum/enum_ops.h"
#include "models/view_dashboard.h"
#include "providers/state/shell_state.h"
#include "views/account/zentorra_account.h"
#include "views/account/zentorra_banners.h"
#include "views/dashboard/address_cards.h"
#include "views/dashboard/connect_button.h"
#include "views/dashboard/mode_cards.h"
#include "views/dashboard/route_cards.h"
#include "views/dashboard/switch_cards.h"
#include "views/dashboard/traffic_cards.h"
#include "widgets/dashboard_card.h"
#include "widgets/empty_state.h"
#include "widgets/grid.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

const QList<DashboardWidget>& dashboardPageWidgets() {
    static const QList<DashboardWidget> kinds{
        DashboardWidget::zentorraAccount, DashboardWidget::connectButton, DashboardWidget::currentRoute,
        DashboardWidget::outboundMode,    DashboardWidget::trafficUsage,  DashboardWidget::networkSpeed};
    return kinds;
}

int dashboardColumns(double contentWidth) {
    // Rounded up, so 560 px still gives 2 and the minimum of 8 columns, while 561 px gives 3 and
    // thus 12.
    const double c = std::ceil(contentWidth / 280);
    // Converting an infinity or NaN to int is undefined, so such a width gets the minimum.
    if (!std::isfinite(c)) return 8;
    return std::max(8, 4 * int(c));
}

// Makes a new card on each call, owned by its parent as Qt widgets are. It knows more kinds than
// the page places, and a value outside the cases yields null. Without a default label, compilers
// can warn when a new kind has no case.
QWidget* buildDashboardCard(ViewContext& ctx, DashboardWidget kind, QWidget* parent) {
    switch (kind) {
    case DashboardWidget::zentorraAccount:
        return new ZentorraAccount(ctx, parent);
    case DashboardWidget::connectButton:
        return new ConnectButton(ctx, parent);
    case DashboardWidget::currentRoute:
        return new CurrentRoute(ctx, parent);
    case DashboardWidget::outboundMode:
        return new OutboundMode(ctx, parent);
    case DashboardWidget::outboundModeV2:
        return new OutboundModeV2(ctx, parent);
    case DashboardWidget::trafficUsage:
        return new TrafficUsage(ctx, parent);
    case DashboardWidget::networkSpeed:
        return new NetworkSpeed(ctx, parent);
    case DashboardWidget::networkDetection:
        return new NetworkDetectionCard(ctx, parent);
    case DashboardWidget::tunButton:
        return new TUNButton(ctx, {}, parent);
    case DashboardWidget::vpnButton:
        return new VpnButton(ctx, {}, parent);
    case DashboardWidget::systemProxyButton:
        return new SystemProxyButton(ctx, {}, parent);
    case DashboardWidget::intranetIp:
        return new IntranetIP(ctx, parent);
    case DashboardWidget::memoryInfo:
        return new MemoryInfo(ctx, nullptr, parent);
    }
    return nullptr;
}

DashboardView::DashboardView(ViewContext& ctx, QWidget* parent, CardFactory factory)
    : QWidget(parent), ctx_(ctx), scaffold_(new CommonScaffold(ctx, this)) {
    setObjectName(QStringLiteral("dashboardView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold_);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width; as the horizontal bar is off, the cards have to fit
    // by column count rather than by sideways scrolling.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    CommonScrollBar::attach(scroll, ctx.theme());
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 88);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    banners_ = new QWidget(content);
    banners_->setObjectName(QStringLiteral("dashboardBanners"));
    auto* bannerColumn = new QVBoxLayout(banners_);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(0);
    bannerColumn->addWidget(new ZentorraRemoteBanner(ctx, banners_));
    bannerColumn->addWidget(new ZentorraUpdateBanner(ctx, banners_));
    bannerColumn->addWidget(new ZentorraNoPlanBanner(ctx, banners_));
    column->addWidget(banners_);

    auto* gridHost = new QWidget(content);
    gridHost->setObjectName(QStringLiteral("dashboardGrid"));
    grid_ = new Grid(gridHost);
    grid_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(gridHost);
    column->addStretch(1);
    // Comes after the content has its layout: QScrollArea needs the layout in place when it takes
    // the widget over. From here the scroll area owns the content.
    scroll->setWidget(content);
    scaffold_->setBody(scroll);

    // Calling an empty std::function throws, so the built-in builder stands in before the loop
    // runs.
    if (!factory)
        factory = [](ViewContext& c, DashboardWidget kind, QWidget* p) {
            return buildDashboardCard(c, kind, p);
        };
    // The order of the list is the order in which the cards enter the grid. Cards get gridHost as
    // parent, because the grid lays out that widget's children.
    for (DashboardWidget kind : dashboardPageWidgets()) {
        QWidget* card = factory(ctx, kind, gridHost);
        cards_.append({kind, card});
        grid_->addWidget(card, GridItem{dashboardWidgetCells(kind), std::nullopt});
    }
    auto spacing = [this] {
        grid_->setMainAxisSpacing(ctx_.theme().mAp(14));
        grid_->setCrossAxisSpacing(ctx_.theme().mAp(14));
    };
    // The signal reports only later changes, so the first spacing is set by hand.
    spacing();
    connect(&ctx.theme(), &Theme::metricsChanged, this, spacing);
    // The columns follow the width held in the dashboard state, not this widget's own width, so
    // resizing the view alone does not change them.
    bindState(ctx, dashboardStateProvider, this,
              [this](const DashboardState& s) { setColumns(dashboardColumns(s.contentWidth)); });
    onRetranslate(ctx, this, [this] { scaffold_->setTitle(ctx_.l10n().dashboard()); });
}

// Null also for kinds that buildDashboardCard() can make but the page leaves out, such as
// tunButton. The pointer stays the page's own; callers must not delete it.
QWidget* DashboardView::card(DashboardWidget kind) const {
    for (const auto& [k, w] : cards_)
        if (k == kind) return w;
    return nullptr;
}

void DashboardView::setColumns(int columns) {
    grid_->setCrossAxisCount(columns);
}

} // namespace qv
