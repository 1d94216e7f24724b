/*
 * Runs the proxies page in one of two forms chosen by the stored style: tabs over one group's
 * grid, or a single list of groups. The page binds the shared state in its constructor, and
 * rebuild() swaps body, bar actions and floating button when the form changes. In the tab form a
 * picked tab, a new state and a change of profile all end in showGroup(), which fills the grid
 * from the last applied state and ties the scroll position to profile and group. A delay test goes
 * from the button through the page and the tab view to the engine, and a callback travels with it
 * to bring the button back.
 */
#include "views/proxies/proxies_view.h"

#include "l10n/app_localizations.h"
#include "providers/proxies/delay_test.h"
#include "providers/proxies/proxies_control.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/proxies_state.h"
#include "views/proxies/providers_view.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_setting.h"
#include "widgets/buttons.h"
#include "widgets/empty_state.h"
#include "widgets/floating_action_button.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/popup_menu.h"
#include "widgets/scaffold.h"
#include "widgets/setting_cards.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <utility>

namespace qv {

namespace {
constexpr QChar kGlyphMore(0xe5d4);
constexpr QChar kGlyphTune(0xe429);
constexpr QChar kGlyphPoll(0xe801);
} // namespace

// ---- Delay test button -----------------------------------------------------------------------------

namespace {
// Ease-in-out-back: the standard cubic (0.68, -0.55, 0.265, 1.55), which overshoots at both ends.
QEasingCurve delayTestCurve() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    // The control points with y of -0.55 and 1.55 push the progress below 0 and above 1, so the
    // animated value passes 1 near one end and drops under 0 near the other. hitButton() and
    // paintEvent() have to cope with both.
    c.addCubicBezierSegment(QPointF(0.68, -0.55), QPointF(0.265, 1.55), QPointF(1, 1));
    return c;
}
} // namespace

DelayTestButton::DelayTestButton(ViewContext& ctx, std::function<void(std::function<void()>)> onPressed,
                                 QWidget* parent)
    : CommonFloatingActionButton(ctx, QString(kGlyphPing), ctx.l10n().delayTest(), parent), ctx_(ctx),
      onPressed_(std::move(onPressed)) {
    setObjectName(QStringLiteral("proxiesDelayTest"));
    anim_.setObjectName(QStringLiteral("delayTestController"));
    anim_.setDuration(kDurationMs);
    // The value is the scale of the face: 1 at rest, 0 gone. Running forward hides the button and
    // running backward brings it back.
    anim_.setStartValue(1.0);
    anim_.setEndValue(0.0);
    anim_.setEasingCurve(delayTestCurve());
    connect(&anim_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&anim_, &QAbstractAnimation::finished, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, &DelayTestButton::press);
    onRetranslate(ctx, this, [this] { setLabel(ctx_.l10n().delayTest()); });
}

// Without a valid animation value the button counts as at rest, so it is drawn in full and can be
// pressed.
qreal DelayTestButton::value() const {
    const QVariant v = anim_.currentValue();
    return v.isValid() ? v.toReal() : 1.0;
}

// Changing the direction of a running animation turns it round where it stands, so a test that
// ends while the button is still shrinking makes it grow again from that size. Only a stopped
// animation needs start(), which begins at the far end when the direction is backward.
void DelayTestButton::run(QAbstractAnimation::Direction direction) {
    anim_.setDirection(direction);
    if (anim_.state() != QAbstractAnimation::Running) anim_.start();
    // Nothing is drawn while the window is not: straight to the end.
    if (!ctx_.render().active())
        anim_.setCurrentTime(direction == QAbstractAnimation::Forward ? kDurationMs : 0);
}

// Hides the button and hands the callback a function that brings it back. The callback has to see
// that this function is called at the end of the test, or the button stays away.
void DelayTestButton::press() {
    if (anim_.state() == QAbstractAnimation::Running) return;
    run(QAbstractAnimation::Forward);
    // The test can outlast the button, for instance when the page changes to the list form
    // meanwhile; the weak pointer then turns the late call into nothing.
    QPointer<DelayTestButton> self(this);
    if (onPressed_)
        onPressed_([self] {
            if (self) self->run(QAbstractAnimation::Backward);
        });
}

bool DelayTestButton::hitButton(const QPoint& pos) const {
    // Away, or on its way: not to be pressed.
    return anim_.state() != QAbstractAnimation::Running && value() >= 1 &&
           CommonFloatingActionButton::hitButton(pos);
}

void DelayTestButton::paintEvent(QPaintEvent*) {
    const qreal v = value();
    // A negative scale would draw the face mirrored, so the stretch of the curve below 0 paints
    // nothing.
    if (v <= 0) return;
    QPainter p(this);
    // Where the curve overshoots, a value of 1.1 draws the face a tenth larger about its centre,
    // while the opacity stays capped at 1.
    p.setOpacity(std::min<qreal>(v, 1));
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    p.scale(v, v);
    p.translate(-c);
    paintFace(p);
}

// ---- Tab layout ------------------------------------------------------------------------------------

QString proxiesTabScrollKey(std::optional<qint64> profileId, const QString& group) {
    // Profile 7 with group "Auto" gives "7_proxiesTabList_Auto"; having no profile gives "null" in
    // place of the number, so that case has keys of its own too.
    const QString profile = profileId ? QString::number(*profileId) : QStringLiteral("null");
    return profile + QStringLiteral("_proxiesTabList_") + group;
}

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
    // The order matters: apply() switches by index, 0 for the tabs with the grid and 1 for the
    // empty notice.
    stack_->addWidget(page);
    stack_->addWidget(empty_);
    // Constructed late and not in the initialiser list, because it needs the scroll bar of the
    // grid made above.
    scroll_.emplace(ctx.elements(), grid_->verticalScrollBar(), this);
    tabs_->onPicked = [this](int i) { selectTab(i); };
    tabs_->onMore = [this] { openGroupPicker(); };
    onRetranslate(ctx, this, [this] { empty_->setLabel(ctx_.l10n().nullTip(ctx_.l10n().proxies())); });
    bindState(ctx, proxiesTabStateProvider, this, [this](const ProxiesTabState& s) { apply(s); });
    // Another profile with the same groups: their positions are that profile's.
    bindState(ctx, currentProfileIdProvider, this, [this](const std::optional<qint64>&) {
        // Without names there is no group to show, and apply() fills the grid once a state with
        // groups arrives.
        if (!names_.isEmpty()) showGroup();
    });
}

// Tabs and names_ share their indexes. The result is empty when no tab is current, as after a
// state without groups.
std::optional<QString> ProxiesTabView::currentGroupName() const {
    const int i = tabs_->current();
    if (i < 0 || i >= names_.size()) return std::nullopt;
    return names_[i];
}

void ProxiesTabView::apply(const ProxiesTabState& state) {
    // Stored first, because selectTab() and showGroup() below read the groups from state_ and not
    // from the argument.
    state_ = state;
    QStringList names;
    for (const Group& g : state.groups)
        names.append(g.name);
    // The comparison includes the order, so the same names rearranged count as a new list. The
    // second condition opens a tab when none is current yet.
    if (names != names_ || tabs_->current() < 0) {
        // A new list of names: open on the current group; an equal list keeps the tab.
        names_ = names;
        tabs_->setNames(names_);
        const int at = state.currentGroupName ? int(names_.indexOf(*state.currentGroupName)) : -1;
        if (!names_.isEmpty()) {
            // A current group that is unset or not among the names gives -1, which max() turns
            // into the first tab. selectTab() then reports that tab's name to the control as the
            // current group.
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
    // When the names are unchanged, this call alone brings new members, columns and card size to
    // the grid, and the tab stays as it was.
    showGroup();
}

void ProxiesTabView::showGroup() {
    const auto name = currentGroupName();
    if (!name) return;
    // Nothing is kept while the content changes: a shorter group would cut the position shown.
    scroll_->setKey(QString());
    for (const Group& g : state_.groups)
        if (g.name == *name) {
            grid_->setContent({g}, {}, state_.columns, state_.proxyCardType);
            break;
        }
    // Set only once the new content is in place, so the position belongs to the profile and group
    // now shown.
    scroll_->setKey(proxiesTabScrollKey(ctx_.state().read(currentProfileIdProvider), *name));
}

void ProxiesTabView::selectTab(int index) {
    if (index < 0 || index >= names_.size()) return;
    tabs_->setCurrent(index);
    showGroup();
    const QString name = names_[index];
    // Every selection is reported, whether it comes from a tab, the picker or apply() opening a
    // new list of names.
    if (control_) control_->updateCurrentGroupName(name);
    autoTest_.start(kAutoTestDelayMs, [this, name] {
        // The conditions are tested when the delay is over, not when the tab is picked: a tab that
        // is no longer current by then, or a page that is hidden, starts no test.
        if (!isVisible() || !engine_ || currentGroupName() != name) return;
        // Looked up again by name, so the members and the test URL come from the latest state and
        // not from the moment of the pick.
        for (const Group& g : state_.groups)
            if (g.name == name) {
                runForView(engine_->autoTestUntested(g.name, g.all, g.testUrl), this, [] {});
                return;
            }
    });
}

bool ProxiesTabView::pickGroup(const QString& name) {
    const int at = int(names_.indexOf(name));
    if (at < 0) return false;
    selectTab(at);
    return true;
}

void ProxiesTabView::openGroupPicker() {
    ViewContext* ctx = &ctx_;
    // The sheet is separate from this view and can still be open when the view is gone, so both it
    // and the picker are held weakly.
    QPointer<ProxiesTabView> self(this);
    runForView<std::optional<QVariant>>(
        showSheet(ctx_,
                  [ctx, self] {
                      auto* picker = new ProxyGroupPicker(*ctx, {});
                      QPointer<ProxyGroupPicker> guard(picker);
                      auto* sheet = new AdaptiveSheetScaffold(*ctx, ctx->l10n().proxyGroup(), picker);
                      sheet->setObjectName(QStringLiteral("proxyGroupSheet"));
                      onRetranslate(*ctx, sheet, [ctx, sheet] { sheet->setTitle(ctx->l10n().proxyGroup()); });
                      // A name no longer shown leaves the sheet open.
                      picker->setOnChosen([self, guard](const QString& name) {
                          // The order counts: pickGroup() decides whether the sheet closes at all,
                          // and the picker is tested after it, so one destroyed in the course of
                          // the switch is not popped.
                          if (self && self->pickGroup(name) && guard) safeNestedPop(guard);
                      });
                      return sheet;
                  }),
        this, [](std::optional<QVariant>) {});
}

// Tests the members the grid holds at this moment. Callers wait for done, so it is called when
// there is no engine, when the test ends and when it fails; the text of a failure is dropped here.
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
    // The view does no filtering of its own; the typed text only goes to the query provider under
    // this page's tag.
    scaffold_->setSearchState(AppBarSearchState{.onSearch = [this](const QString& q) {
        ctx_.state().notifier(queryProvider(QueryTag::proxies)).setValue(q);
    }});
    bindState(ctx, loadingProvider(LoadingTag::proxies), this,
              [this](bool on) { scaffold_->setLoading(on); });
    // The page can outlive the visit to it, so moving to another page ends an open search;
    // otherwise the bar would still be in search mode on return.
    bindState(ctx, currentPageLabelProvider, this, [this](PageLabel label) {
        if (label != PageLabel::proxies && scaffold_->isSearching()) scaffold_->handleExitSearching();
    });
    // Keeping a flag is enough, because menuItems() reads it when the menu is made and no widget
    // has to be updated.
    bindState(ctx, providersProvider, this,
              [this](const QList<ExternalProvider>& providers) { hasProviders_ = !providers.isEmpty(); });
    bindState(ctx, proxiesStyleSettingProvider, this, [this](const ProxiesStyleProps& style) {
        const bool tab = style.type == ProxiesType::tab;
        // Other style fields change through the same provider, and rebuilding for them would throw
        // away the open tab and its widgets. built_ lets the first call through even when the form
        // equals the initial isTab_.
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
        // tabView_ is looked up at the press and not captured. Without a tab view done is still
        // called, since the button has hidden itself and waits for it.
        auto* fab = new DelayTestButton(ctx_, [this](std::function<void()> done) {
            if (tabView_)
                tabView_->delayTestCurrentGroup(std::move(done));
            else
                done();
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
        // Bound to the list and not to the page, so the binding belongs to the widget it fills and
        // does not go on feeding a list that a later rebuild() has replaced.
        bindState(ctx_, proxiesListStateProvider, list, [list, stack](const ProxiesListState& s) {
            list->setContent(s.groups, s.currentUnfoldSet, s.columns, s.proxyCardType);
            stack->setCurrentIndex(s.groups.isEmpty() ? 1 : 0);
        });
        listView_ = list;
        scaffold_->setBody(body);
        scaffold_->watchScrollArea(list);
        // Takes away the button of the tab form, which tests a single current group; in the list,
        // tests are started per group.
        scaffold_->setFloatingActionButton(nullptr);
    }
    auto* menu = new CommonPopupBox(
        ctx_,
        [this](CommonPopupBox::Open open) -> QWidget* {
            auto* more = new CommonIconButton(ctx_, CommonIconButton::Kind::standard, QString(kGlyphMore));
            more->setObjectName(QStringLiteral("proxiesMenu"));
            connect(more, &QAbstractButton::clicked, more, [this, open] {
                // The view mode is read at the press, so a window that has changed between mobile
                // and wider layouts since the build gets the matching offset.
                open(QPoint(0, ctx_.state().read(viewModeProvider) == ViewMode::mobile ? 0 : 20));
            });
            return more;
        },
        [this]() -> QWidget* { return new CommonPopupMenu(ctx_, menuItems()); });
    actions.append(menu);
    scaffold_->setActions(actions);
}

// Both values are used only by openProviders(), so they can be set after the constructor has
// already built the page.
void ProxiesView::setProvidersControl(ProvidersControl* control, ProvidersControl::PickBytes pick) {
    providers_ = control;
    pick_ = std::move(pick);
}

// Called from the popup's builder and not once in rebuild(), so the texts and hasProviders_ are
// those of the time the menu is made.
QList<PopupMenuItemData> ProxiesView::menuItems() {
    QList<PopupMenuItemData> items;
    items.append({ctx_.l10n().settings(), [this] { openSettings(); }, QString(kGlyphTune), false, {}});
    if (hasProviders_)
        items.append({ctx_.l10n().providers(), [this] { openProviders(); }, QString(kGlyphPoll), false, {}});
    return items;
}

// The builder captures the context and not the page, so it does not depend on the page still being
// there. The sheet's result is ignored, because each press in it has already stored its choice.
void ProxiesView::openSettings() {
    ViewContext* ctx = &ctx_;
    runForView<std::optional<QVariant>>(
        showSheet(
            ctx_, [ctx] { return buildProxiesSettingSheet(*ctx); }, SheetProps{.isScrollControlled = true}),
        this, [](std::optional<QVariant>) {});
}

void ProxiesView::openProviders() {
    ViewContext* ctx = &ctx_;
    // Copied into locals so that the builder carries its own control and picker and reads no
    // member of the page.
    ProvidersControl* control = providers_;
    ProvidersControl::PickBytes pick = pick_;
    runForView<std::optional<QVariant>>(
        showExtend(ctx_, this, [ctx, control, pick] { return buildProvidersSheet(*ctx, control, pick); }),
        this, [](std::optional<QVariant>) {});
}

} // namespace qv
