#include "views/proxies/proxies_view.h"

#include "l10n/app_localizations.h"
#include "providers/app_state.h"
#include "providers/config_state.h"
#include "providers/delay_test.h"
#include "providers/proxies_control.h"
#include "providers/proxies_state.h"
#include "views/proxies/providers_view.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_setting.h"
#include "widgets/buttons.h"
#include "widgets/empty_state.h"
#include "widgets/floating_action_button.h"
#include "widgets/popup_menu.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr QChar kGlyphMore(0xe5d4);
constexpr QChar kGlyphTune(0xe429);
constexpr QChar kGlyphPoll(0xe801);
constexpr qreal kTabPadding = 16;
constexpr qreal kTabGap = 24;
} // namespace

// ---- Tabs ------------------------------------------------------------------------------------------

ProxyGroupTabs::ProxyGroupTabs(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("proxyGroupTabs"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        setNames(names_);
        updateGeometry();
    });
}

QSize ProxyGroupTabs::sizeHint() const {
    return {400, int(std::ceil(ctx_.theme().lineHeight(TextStyle::titleSmall) + 28))};
}

void ProxyGroupTabs::setNames(const QStringList& names) {
    names_ = names;
    lefts_.clear();
    widths_.clear();
    const QFontMetricsF fm(ctx_.theme().font(TextStyle::titleSmall));
    qreal x = kTabPadding;
    for (const QString& n : names_) {
        const qreal w = fm.horizontalAdvance(n);
        lefts_.append(x);
        widths_.append(w);
        x += w + kTabGap;
    }
    if (current_ >= names_.size()) current_ = names_.isEmpty() ? -1 : 0;
    clampScroll();
    update();
}

qreal ProxyGroupTabs::contentWidth() const {
    if (names_.isEmpty()) return 0;
    // Room for the fade at the end while the row overflows.
    return lefts_.last() + widths_.last() + kTabPadding * 2;
}

void ProxyGroupTabs::clampScroll() {
    scroll_ = std::clamp<qreal>(scroll_, 0, std::max<qreal>(0, contentWidth() - width()));
}

void ProxyGroupTabs::ensureVisible(int index) {
    if (index < 0 || index >= names_.size()) return;
    const qreal left = lefts_[index] - kTabPadding;
    const qreal right = lefts_[index] + widths_[index] + kTabPadding * 2;
    if (left < scroll_) scroll_ = left;
    if (right > scroll_ + width()) scroll_ = right - width();
    clampScroll();
}

void ProxyGroupTabs::setCurrent(int index) {
    current_ = index;
    ensureVisible(index);
    update();
}

QRectF ProxyGroupTabs::tabRect(int index) const {
    if (index < 0 || index >= names_.size()) return {};
    return QRectF(lefts_[index] - scroll_ - kTabGap / 2, 0, widths_[index] + kTabGap, height());
}

void ProxyGroupTabs::resizeEvent(QResizeEvent*) {
    clampScroll();
    ensureVisible(current_);
}

void ProxyGroupTabs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = ctx_.theme();
    const QFont f = theme.font(TextStyle::titleSmall);
    p.setFont(f);
    for (int i = 0; i < names_.size(); ++i) {
        const QRectF r(lefts_[i] - scroll_, 0, widths_[i], height());
        if (r.right() < 0 || r.left() > width()) continue;
        p.setPen(i == current_ ? theme.color(SchemeRole::primary)
                               : theme.color(SchemeRole::onSurfaceVariant));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, names_[i]);
        if (i == current_) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.color(SchemeRole::primary));
            p.drawRoundedRect(QRectF(r.left(), height() - 3, r.width(), 3), 1.5, 1.5);
        }
    }
    if (overflows() && scroll_ < contentWidth() - width() - 0.5) {
        const QColor surface = theme.color(SchemeRole::surface);
        QLinearGradient fade(width() - 48, 0, width(), 0);
        fade.setColorAt(0, opacity0(surface));
        fade.setColorAt(1, surface);
        p.fillRect(QRectF(width() - 48, 0, 48, height()), fade);
    }
}

void ProxyGroupTabs::mouseReleaseEvent(QMouseEvent* e) {
    for (int i = 0; i < names_.size(); ++i)
        if (tabRect(i).contains(e->position())) {
            if (onPicked) onPicked(i);
            return;
        }
}

void ProxyGroupTabs::wheelEvent(QWheelEvent* e) {
    const QPoint d = e->angleDelta();
    scroll_ -= (std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y()) / 2.0;
    clampScroll();
    update();
}

// ---- Tab layout ------------------------------------------------------------------------------------

ProxiesTabView::ProxiesTabView(ViewContext& ctx, DelayTestEngine* engine, ProxiesControl* control,
                               QWidget* parent)
    : QWidget(parent), ctx_(ctx), engine_(engine), control_(control), autoTest_(ctx.clock()) {
    setObjectName(QStringLiteral("proxiesTabView"));
    stack_ = new QStackedLayout(this);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tabs_ = new ProxyGroupTabs(ctx, page);
    grid_ = new ProxiesListView(ctx, ProxiesListView::Mode::grid, engine, control, page);
    column->addWidget(tabs_);
    column->addWidget(grid_, 1);
    empty_ = new NullStatus(ctx, QString(), new ProxyEmptyIllustration(ctx), this);
    stack_->addWidget(page);
    stack_->addWidget(empty_);
    tabs_->onPicked = [this](int i) { selectTab(i); };
    onRetranslate(ctx, this, [this] { empty_->setLabel(ctx_.l10n().nullTip(ctx_.l10n().proxies())); });
    bindState(ctx, proxiesTabStateProvider, this, [this](const ProxiesTabState& s) { apply(s); });
}

std::optional<QString> ProxiesTabView::currentGroupName() const {
    const int i = tabs_->current();
    if (i < 0 || i >= names_.size()) return std::nullopt;
    return names_[i];
}

void ProxiesTabView::apply(const ProxiesTabState& state) {
    state_ = state;
    QStringList names;
    for (const Group& g : state.groups)
        names.append(g.name);
    if (names != names_ || tabs_->current() < 0) {
        // A new list of names: open on the current group; an equal list keeps the tab.
        names_ = names;
        tabs_->setNames(names_);
        const int at = state.currentGroupName ? int(names_.indexOf(*state.currentGroupName)) : -1;
        if (!names_.isEmpty()) {
            selectTab(std::max(0, at));
            stack_->setCurrentIndex(0);
        } else {
            tabs_->setCurrent(-1);
        }
    }
    if (names_.isEmpty()) {
        stack_->setCurrentIndex(1);
        return;
    }
    showGroup();
}

void ProxiesTabView::showGroup() {
    const auto name = currentGroupName();
    if (!name) return;
    if (!shown_.isEmpty()) scrollOf_.insert(shown_, grid_->verticalScrollBar()->value());
    for (const Group& g : state_.groups)
        if (g.name == *name) {
            grid_->setContent({g}, {}, state_.columns, state_.proxyCardType);
            break;
        }
    if (shown_ != *name) grid_->verticalScrollBar()->setValue(scrollOf_.value(*name, 0));
    shown_ = *name;
}

void ProxiesTabView::selectTab(int index) {
    if (index < 0 || index >= names_.size()) return;
    tabs_->setCurrent(index);
    showGroup();
    const QString name = names_[index];
    if (control_) control_->updateCurrentGroupName(name);
    autoTest_.start(kAutoTestDelayMs, [this, name] {
        if (!isVisible() || !engine_ || currentGroupName() != name) return;
        for (const Group& g : state_.groups)
            if (g.name == name) {
                runForView(engine_->autoTestUntested(g.name, g.all, g.testUrl), this, [] {});
                return;
            }
    });
}

void ProxiesTabView::delayTestCurrentGroup(std::function<void()> done) {
    const auto name = currentGroupName();
    QList<Proxy> members;
    std::optional<QString> url;
    for (const Group& g : grid_->groups())
        if (name && g.name == *name) {
            members = g.all;
            url = g.testUrl;
        }
    if (!engine_) {
        if (done) done();
        return;
    }
    auto finish = [done] {
        if (done) done();
    };
    runForView(engine_->delayTest(members, url), this, finish, [finish](const QString&) { finish(); });
}

void ProxiesTabView::scrollToGroupSelected() {
    if (const auto name = currentGroupName()) grid_->scrollToSelected(*name);
}

// ---- Page ------------------------------------------------------------------------------------------

ProxiesView::ProxiesView(ViewContext& ctx, DelayTestEngine* engine, ProxiesControl* control, QWidget* parent)
    : QWidget(parent), ctx_(ctx), engine_(engine), control_(control) {
    setObjectName(QStringLiteral("proxiesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new CommonScaffold(ctx, this);
    column->addWidget(scaffold_);
    onRetranslate(ctx, this, [this] { scaffold_->setTitle(ctx_.l10n().ztNavLinesDesktop()); });
    scaffold_->setSearchState(AppBarSearchState{.onSearch = [this](const QString& q) {
        ctx_.state().notifier(queryProvider(QueryTag::proxies)).setValue(q);
    }});
    bindState(ctx, loadingProvider(LoadingTag::proxies), this,
              [this](bool on) { scaffold_->setLoading(on); });
    bindState(ctx, currentPageLabelProvider, this, [this](PageLabel label) {
        if (label != PageLabel::proxies && scaffold_->isSearching()) scaffold_->handleExitSearching();
    });
    bindState(ctx, providersProvider, this,
              [this](const QList<ExternalProvider>& providers) { hasProviders_ = !providers.isEmpty(); });
    bindState(ctx, proxiesStyleSettingProvider, this, [this](const ProxiesStyleProps& style) {
        const bool tab = style.type == ProxiesType::tab;
        if (built_ && tab == isTab_) return;
        isTab_ = tab;
        built_ = true;
        rebuild();
    });
}

void ProxiesView::rebuild() {
    QList<QWidget*> actions;
    if (isTab_) {
        auto* tabs = new ProxiesTabView(ctx_, engine_, control_);
        tabView_ = tabs;
        auto* locate = new CommonIconButton(ctx_, CommonIconButton::Kind::standard, QString(kGlyphLocate));
        locate->setObjectName(QStringLiteral("proxiesLocate"));
        connect(locate, &QAbstractButton::clicked, this, [this] {
            if (tabView_) tabView_->scrollToGroupSelected();
        });
        actions.append(locate);
        scaffold_->setBody(tabs);
        scaffold_->watchScrollArea(tabs->grid());
        auto* fab = new CommonFloatingActionButton(ctx_, QString(kGlyphPing), ctx_.l10n().delayTest());
        fab->setObjectName(QStringLiteral("proxiesDelayTest"));
        onRetranslate(ctx_, fab, [this, fab] { fab->setLabel(ctx_.l10n().delayTest()); });
        connect(fab, &QAbstractButton::clicked, this, [this, fab] {
            // Hidden while the test runs, so it cannot be pressed twice.
            if (testing_ || !tabView_) return;
            testing_ = true;
            fab->hide();
            QPointer<QWidget> guard(fab);
            tabView_->delayTestCurrentGroup([this, guard] {
                testing_ = false;
                if (guard) guard->show();
            });
        });
        scaffold_->setFloatingActionButton(fab);
    } else {
        auto* body = new QWidget;
        auto* stack = new QStackedLayout(body);
        auto* list = new ProxiesListView(ctx_, ProxiesListView::Mode::list, engine_, control_, body);
        auto* empty = new NullStatus(ctx_, QString(), new ProxyEmptyIllustration(ctx_), body);
        onRetranslate(ctx_, empty,
                      [this, empty] { empty->setLabel(ctx_.l10n().nullTip(ctx_.l10n().proxies())); });
        stack->addWidget(list);
        stack->addWidget(empty);
        bindState(ctx_, proxiesListStateProvider, list, [list, stack](const ProxiesListState& s) {
            list->setContent(s.groups, s.currentUnfoldSet, s.columns, s.proxyCardType);
            stack->setCurrentIndex(s.groups.isEmpty() ? 1 : 0);
        });
        listView_ = list;
        scaffold_->setBody(body);
        scaffold_->watchScrollArea(list);
        scaffold_->setFloatingActionButton(nullptr);
    }
    auto* menu = new CommonPopupBox(
        ctx_,
        [this](CommonPopupBox::Open open) -> QWidget* {
            auto* more = new CommonIconButton(ctx_, CommonIconButton::Kind::standard, QString(kGlyphMore));
            more->setObjectName(QStringLiteral("proxiesMenu"));
            connect(more, &QAbstractButton::clicked, more, [this, open] {
                open(QPoint(0, ctx_.state().read(viewModeProvider) == ViewMode::mobile ? 0 : 20));
            });
            return more;
        },
        [this]() -> QWidget* { return new CommonPopupMenu(ctx_, menuItems()); });
    actions.append(menu);
    scaffold_->setActions(actions);
}

void ProxiesView::setProvidersControl(ProvidersControl* control, ProvidersControl::PickBytes pick) {
    providers_ = control;
    pick_ = std::move(pick);
}

QList<PopupMenuItemData> ProxiesView::menuItems() {
    QList<PopupMenuItemData> items;
    items.append({ctx_.l10n().settings(), [this] { openSettings(); }, QString(kGlyphTune), false, {}});
    if (hasProviders_)
        items.append({ctx_.l10n().providers(), [this] { openProviders(); }, QString(kGlyphPoll), false, {}});
    return items;
}

void ProxiesView::openSettings() {
    ViewContext* ctx = &ctx_;
    runForView<std::optional<QVariant>>(
        showSheet(
            ctx_, [ctx] { return buildProxiesSettingSheet(*ctx); }, SheetProps{.isScrollControlled = true}),
        this, [](std::optional<QVariant>) {});
}

void ProxiesView::openProviders() {
    ViewContext* ctx = &ctx_;
    ProvidersControl* control = providers_;
    ProvidersControl::PickBytes pick = pick_;
    runForView<std::optional<QVariant>>(
        showExtend(ctx_, this, [ctx, control, pick] { return buildProvidersSheet(*ctx, control, pick); }),
        this, [](std::optional<QVariant>) {});
}

} // namespace qv
