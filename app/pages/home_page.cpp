/*
 * Shows one main page at a time, next to a sidebar on desktop or above a bottom bar on mobile,
 * with an optional panel over it. Choosing a destination just writes a provider; the new
 * navigation state comes back through apply, which updates both bars, drops pages no longer
 * offered and lets showLabel build, raise or slide the page. Built pages live in slots_, shown_
 * names the current one and leaving_ the one sliding out. Code that changes pages stops the slide
 * first, since its frames move both holders.
 */
#include "pages/home_page.h"

#include "base/app_name.h"
#include "l10n/app_localizations.h"
#include "manager/app_state_manager.h"
#include "manager/status_manager.h"
#include "models/print.h"
#include "pages/app_screens.h"
#include "pages/home_bottom_bar.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "providers/state/shell_state.h"
#include "views/service/zentorra_overlay.h"
#include "views/support/zentorra_cs.h"
#include "views/support/zentorra_notice.h"
#include "widgets/home_labels.h"
#include "widgets/keep_scope.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int kSlideMs = 300;

bool isMobile(ViewMode mode) {
    return mode == ViewMode::mobile;
}

// The placeholder of a main page without a view: its name, centred on the surface.
class PlaceholderPage : public QWidget {
public:
    PlaceholderPage(ViewContext& ctx, PageLabel label, QWidget* parent)
        : QWidget(parent), ctx_(ctx), label_(label) {
        setObjectName(QStringLiteral("placeholderPage"));
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
        onRetranslate(ctx, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Theme& t = ctx_.theme();
        p.fillRect(rect(), t.color(SchemeRole::surface));
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        p.setFont(t.font(TextStyle::titleMedium));
        p.drawText(rect(), Qt::AlignCenter, zentorraNavLabel(label_, true));
    }

private:
    ViewContext& ctx_;
    PageLabel label_;
};

// The subscription update link: the message says how it went; a user guided to a plan gets none.
QCoro::Task<void> runSubscriptionUpdate(QPointer<HomePage> home, HomeActions actions) {
    if (!actions.updateSubscription) co_return;
    // Three outcomes: true and false each show a message, and an empty value ends quietly. An
    // exception counts as false.
    std::optional<bool> updated;
    try {
        auto running = actions.updateSubscription();
        updated = co_await std::move(running);
    } catch (const std::exception&) {
        updated = false;
    }
    // The page may have been destroyed during the wait; the QPointer is null then, and there is
    // nowhere to show the message.
    if (!home || !updated) co_return;
    const AppLocalizations& l = currentAppLocalizations();
    showNotifier(home, *updated ? l.ztSubscriptionUpdated() : l.ztUpdateFailedRetry());
}

// The log-out link: a plain confirmation; only "Exit" signs out, tapping outside counts as no.
QCoro::Task<void> runSignOut(QPointer<HomePage> home, GlobalServices* services, HomeActions actions) {
    if (!services) co_return;
    const AppLocalizations& l = currentAppLocalizations();
    DialogRequest request;
    request.title = l.ztSignOut();
    request.message = l.ztSignOutConfirmShort();
    request.actions = {{l.ztCancel(), false}, {l.ztExit(), true}};
    try {
        auto asking = services->showCommonDialog(std::move(request));
        const std::optional<QVariant> answer = co_await std::move(asking);
        // An empty answer, meaning the dialog was dismissed, and a false one both stop here. So
        // does a page that went away while the dialog was open.
        if (!home || !answer || !answer->toBool() || !actions.signOut) co_return;
        auto leaving = actions.signOut();
        co_await std::move(leaving);
    } catch (const std::exception& e) {
        // The link handler does not await this task, so an exception leaving it would reach no
        // one; it is logged instead.
        commonPrint().log(QStringLiteral("sign-out failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
    }
}

} // namespace

QWidget* placeholderPage(ViewContext& ctx, PageLabel label, QWidget* parent) {
    return new PlaceholderPage(ctx, label, parent);
}

// ---- HomePage ------------------------------------------------------------------------------------------

HomePage::HomePage(ViewContext& ctx, MainPageBuilder builder, QWidget* parent)
    : QWidget(parent), ctx_(ctx), builder_(builder ? std::move(builder) : MainPageBuilder(&placeholderPage)),
      overlayPanels_([](ViewContext& c, ContentOverlay overlay, QWidget* parent) {
          return appScreens().panel(overlay, c, parent);
      }) {
    setObjectName(QStringLiteral("homePage"));
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("homeContent"));
    sidebar_ = new HomeSidebar(ctx, this);
    sidebar_->setObjectName(QStringLiteral("homeSidebar"));
    bottomBar_ = new HomeBottomBar(ctx, this);
    bottomBar_->setObjectName(QStringLiteral("homeBottomBar"));
    connect(sidebar_, &HomeSidebar::itemChosen, this, &HomePage::selectFromSidebar);
    connect(sidebar_, &HomeSidebar::linkChosen, this, [this](HomeLink link) {
        // The task is not awaited and can outlive this handler, which is why it gets its own copy
        // of the actions and a guarded pointer to the page.
        if (link == HomeLink::updateSubscription) runSubscriptionUpdate(this, actions_);
        if (link == HomeLink::logOut) runSignOut(this, ctx_.services(), actions_);
        if (link == HomeLink::checkUpdate && actions_.checkUpdate) actions_.checkUpdate();
        if (link == HomeLink::referralRewards) appScreens().open(routes::kInvite, ctx_, this);
        if (link == HomeLink::announcements) appScreens().open(routes::kNotice, ctx_, this);
        emit linkActivated(link);
    });
    connect(bottomBar_, &HomeBottomBar::itemChosen, this,
            [this](PageLabel label) { ctx_.state().notifier(currentPageLabelProvider).setValue(label); });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // The sidebar's width follows the text scale.
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { layoutParts(); });

    slide_.setDuration(kSlideMs);
    slide_.setEasingCurve(curves::easeOut());
    slide_.setStartValue(0.0);
    slide_.setEndValue(1.0);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Both holders move together, one content width apart. With w = 400, slideSign_ = 1 and t
        // = 0.25, the old page is at -100 and the new one at 300.
        const int w = content_->width();
        const qreal t = v.toReal();
        if (leaving_) leaving_->move(int(-slideSign_ * t * w), 0);
        if (Slot* s = slotFor(shown_); s && s->holder) s->holder->move(int(slideSign_ * (1 - t) * w), 0);
    });
    // Both pages are put back at x = 0, so that a kept page is in place when it is shown again.
    connect(&slide_, &QVariantAnimation::finished, this, [this] {
        if (leaving_) {
            leaving_->hide();
            leaving_->move(0, 0);
        }
        leaving_.clear();
        if (Slot* s = slotFor(shown_); s && s->holder) s->holder->move(0, 0);
    });

    // The page follows the current page label; an item list of another length re-aligns without motion.
    NavigationState initial = ctx.state().read(navigationStateProvider);
    // hasShown_ is still false here, so this first call lays out the parts, applies the current
    // overlay and jumps to a page without a slide.
    apply(NavigationState{}, initial);
    bindState(ctx, navigationStateProvider, this, [this](const NavigationState& next) {
        // A copy is needed: apply overwrites state_ first, and a reference to it would make the
        // old and new states look equal.
        const NavigationState previous = state_;
        apply(previous, next);
    });
    bindState(ctx, contentOverlayProvider, this, [this](ContentOverlay value) { applyOverlay(value); });
    overlayStyle_ = ctx.state().read(systemUiOverlayStyleStateProvider);
    bindState(ctx, systemUiOverlayStyleStateProvider, this,
              [this](const SystemUiOverlayStyle& style) { overlayStyle_ = style; });
    // The badges of the navigation: a newer version on the update link, unread notices on the
    // announcements link and the bottom bar's tools icon.
    sidebar_->setUpdateTag(ctx.state().read(zentorraUpdateVersionProvider));
    bindState(ctx, zentorraUpdateVersionProvider, this,
              [this](const std::optional<QString>& tag) { sidebar_->setUpdateTag(tag); });
    const auto unread = [this](bool on) {
        sidebar_->setUnread(on);
        bottomBar_->setUnread(on);
    };
    unread(ctx.state().read(zentorraNoticeUnreadProvider));
    bindState(ctx, zentorraNoticeUnreadProvider, this, unread);
}

HomePage::~HomePage() {
    // Stopped before the members and child widgets go, so that no further frame tries to move
    // them.
    slide_.stop();
}

void HomePage::apply(const NavigationState& previous, const NavigationState& next) {
    // Stored before anything else, because showLabel looks up the items in state_ and not in a
    // parameter.
    state_ = next;
    const bool mobile = isMobile(next.viewMode);
    const bool layoutChanged = mobile != mobile_ || !hasShown_;
    if (mobile != mobile_ && hasShown_) dropSlots(); // desktop pages sit in navigators of their own
    // Must be set before a page is built or the overlay is applied: ensureSlot, applyOverlay and
    // pageArea all read it.
    mobile_ = mobile;
    sidebar_->setVisible(!mobile);
    bottomBar_->setVisible(mobile);
    sidebar_->setItems(next.navigationItems, next.currentIndex);
    bottomBar_->setItems(next.navigationItems, next.currentIndex);
    if (layoutChanged) layoutParts();
    // Mobile hides the panel without changing the provider, so on the way back to desktop the
    // stored value has to be applied again.
    if (layoutChanged) applyOverlay(ctx_.state().read(contentOverlayProvider));

    // Items of the current layout that are gone take their pages with them.
    for (qsizetype i = slots_.size() - 1; i >= 0; --i) {
        // The loop runs backwards, so removing slot i does not shift the slots still to be
        // checked.
        const bool offered =
            std::any_of(next.navigationItems.begin(), next.navigationItems.end(),
                        [&](const NavigationItem& it) { return it.label == slots_[i].label; });
        if (!offered) {
            // deleteLater keeps the widget alive until control is back in the event loop, so a
            // page whose own action led here is not destroyed while its code still runs.
            if (slots_[i].holder) slots_[i].holder->deleteLater();
            slots_.removeAt(i);
        }
    }
    const bool countChanged = previous.navigationItems.size() != next.navigationItems.size();
    const bool inItems = std::any_of(next.navigationItems.begin(), next.navigationItems.end(),
                                     [&](const NavigationItem& it) { return it.label == next.pageLabel; });
    if (!hasShown_ || layoutChanged || countChanged) {
        // Jump to the current page, or the first item when it is not offered.
        PageLabel target =
            inItems ? next.pageLabel
                    : (next.navigationItems.isEmpty() ? next.pageLabel : next.navigationItems.first().label);
        // With an empty item list nothing is shown and hasShown_ stays as it is. When the current
        // label is not offered, the first item is shown, but the label in the state is left
        // unchanged.
        if (!next.navigationItems.isEmpty() || inItems) showLabel(target, false);
        return;
    }
    if (next.pageLabel != previous.pageLabel && inItems) {
        // The slide needs all three: the mobile layout, the user's setting and active rendering.
        // Otherwise the page is swapped at once.
        const bool animate =
            mobile && ctx_.state().read(appSettingProvider).isAnimateToPage && ctx_.render().active();
        showLabel(next.pageLabel, animate);
    }
}

// The result points into slots_ and is valid until the next append or removal. Its holder may
// already be null, so callers check that too.
HomePage::Slot* HomePage::slotFor(PageLabel label) {
    for (Slot& s : slots_)
        if (s.label == label) return &s;
    return nullptr;
}

HomePage::Slot& HomePage::ensureSlot(const NavigationItem& item) {
    // A slot whose holder was destroyed elsewhere is of no use: it is removed and the page is
    // built anew, which keeps one slot per label.
    if (Slot* s = slotFor(item.label); s && s->holder) return *s;
    if (Slot* s = slotFor(item.label)) slots_.removeIf([&](const Slot& x) { return &x == s; });
    Slot slot;
    slot.label = item.label;
    QWidget* page = builder_(ctx_, item.label, nullptr);
    const auto name = enumName(item.label);
    page->setObjectName(page->objectName().isEmpty()
                            ? QStringLiteral("page_") + QString::fromUtf8(name.data(), qsizetype(name.size()))
                            : page->objectName());
    page->setProperty("qv-page-label", int(item.label));
    slot.page = page;
    QWidget* inner = page;
    // On desktop each page gets a navigator of its own, so what it pushes covers the content area
    // and leaves the sidebar visible. On mobile the holder contains the page directly, and
    // pageNavigator therefore finds none.
    if (!mobile_) {
        auto* nav = new Navigator(ctx_, page, nullptr);
        nav->setObjectName(QStringLiteral("pageNavigator"));
        inner = nav;
    }
    slot.holder = new KeepScope(inner, item.keep, content_);
    slot.holder->setGeometry(content_->rect());
    slots_.append(slot);
    return slots_.last();
}

void HomePage::showLabel(PageLabel label, bool animate) {
    const NavigationItem* item = nullptr;
    int newIndex = -1, oldIndex = -1;
    for (qsizetype i = 0; i < state_.navigationItems.size(); ++i) {
        if (state_.navigationItems[i].label == label) {
            item = &state_.navigationItems[i];
            newIndex = int(i);
        }
        if (state_.navigationItems[i].label == shown_) oldIndex = int(i);
    }
    // A label that is not offered leaves the current page alone.
    if (!item) return;
    // stop() does not emit finished, so the clean-up of that handler for the leaving page is
    // repeated here.
    slide_.stop();
    if (leaving_) {
        leaving_->hide();
        leaving_->move(0, 0);
        leaving_.clear();
    }
    Slot* old = hasShown_ && label != shown_ ? slotFor(shown_) : nullptr;
    // The holder and its keep flag are read before ensureSlot, whose append may move the storage
    // of slots_ and leave old dangling.
    QPointer<QWidget> oldHolder = old ? old->holder : nullptr;
    const bool dropOld = old && old->holder && !static_cast<KeepScope*>(old->holder.data())->keep();
    Slot& slot = ensureSlot(*item);
    // Taken out of the slot now, because the removals further down shift slots_ and the reference
    // may then name another slot.
    QWidget* holder = slot.holder;
    holder->setGeometry(content_->rect());
    holder->show();
    holder->raise();
    // raise() has just put the page on top of its siblings, so an open panel must be lifted above
    // it again.
    if (overlay_) overlay_->raise();
    shown_ = label;
    hasShown_ = true;
    if (oldHolder && oldHolder != holder) {
        if (animate && oldIndex >= 0) {
            // Moving to a later item brings the new page in from the right, and to an earlier one
            // from the left. On 400 px, going from item 1 to 3 starts the new page at x = 400, and
            // going from 3 to 1 starts it at -400.
            slideSign_ = newIndex >= oldIndex ? 1 : -1;
            if (dropOld) {
                // A page that is not kept goes once it has slid out.
                QPointer<QWidget> gone = oldHolder;
                // The slot goes before the slide ends, so that a return to this label in the
                // meantime builds a new page and does not reuse the one on its way out.
                slots_.removeIf([&](const Slot& s) { return s.holder == gone; });
                // Connected after the constructor's own finished handler and so run after it: the
                // page is hidden first and then leaves. The page is also the context object, so
                // the connection disappears if the page is destroyed earlier.
                connect(
                    &slide_, &QVariantAnimation::finished, gone,
                    [gone] {
                        if (gone) static_cast<KeepScope*>(gone.data())->leave();
                    },
                    Qt::SingleShotConnection);
            }
            // Set before start(), which may deliver the first frame at once and needs to know both
            // pages.
            leaving_ = oldHolder;
            holder->move(slideSign_ * content_->width(), 0);
            slide_.start();
        } else {
            // Without a slide the old page leaves right away. When leave() returns false, its slot
            // goes as well.
            if (!static_cast<KeepScope*>(oldHolder.data())->leave())
                slots_.removeIf([&](const Slot& s) { return s.holder == oldHolder; });
        }
    }
}

void HomePage::dropSlots() {
    slide_.stop();
    leaving_.clear();
    for (const Slot& s : slots_)
        if (s.holder) s.holder->deleteLater();
    slots_.clear();
    // Makes the next showLabel act like the first: no old page to hide and no slide.
    hasShown_ = false;
}

void HomePage::applyOverlay(ContentOverlay value) {
    const ContentOverlay shown = mobile_ ? ContentOverlay::none : value;
    // The sidebar gets the real value even on mobile, where the panel itself is held back.
    sidebar_->setOverlay(value);
    // Nothing changes when the same panel is already up. If the value is the same but its widget
    // is missing, the code goes on and tries to build the panel again.
    if (shown == overlayShown_ && (shown == ContentOverlay::none || overlay_)) return;
    if (overlay_) {
        // Hidden by hand because deleteLater removes it only later, and until then it would still
        // cover the page.
        overlay_->hide();
        overlay_->deleteLater();
    }
    overlay_.clear();
    overlayPanel_.clear();
    overlayShown_ = shown;
    if (shown == ContentOverlay::none) return;
    QWidget* panel = overlayPanels_ ? overlayPanels_(ctx_, shown, nullptr) : nullptr;
    if (!panel) return; // a value whose panel is not registered shows the page below
    overlayPanel_ = panel;
    // A navigator of its own, so that what the panel opens covers the content area only; its first page
    // closes the overlay where a pushed page would go back.
    auto* nav = new Navigator(ctx_, panel, content_);
    nav->setObjectName(QStringLiteral("overlayNavigator"));
    ContentOverlayScope::attach(nav,
                                [state = &ctx_.state()] { state->notifier(contentOverlayProvider).close(); });
    nav->setGeometry(content_->rect());
    nav->show();
    nav->raise();
    overlay_ = nav;
}

Navigator* HomePage::overlayNavigator() const {
    return overlay_;
}

void HomePage::releaseHiddenPages() {
    slide_.stop();
    if (leaving_) {
        leaving_->hide();
        leaving_->move(0, 0);
        leaving_.clear();
    }
    if (Slot* s = slotFor(shown_); s && s->holder) s->holder->move(0, 0);
    // The holders are collected first and deleted after removeIf, so that no page destructor runs
    // while slots_ is being rearranged. Should one deletion take another holder with it, its
    // QPointer is null and deleting that does nothing.
    QList<QPointer<QWidget>> gone;
    slots_.removeIf([&](const Slot& s) {
        if (s.label == shown_ && s.holder) return false;
        gone.append(s.holder);
        return true;
    });
    // At once, not later: the heap they free is handed back right after this.
    for (const QPointer<QWidget>& holder : gone)
        delete holder.data();
}

void HomePage::selectFromSidebar(PageLabel label) {
    StateContainer& state = ctx_.state();
    // Worked out before the providers are written, since close() would make the last condition
    // true. Choosing support while a panel covers it thus just uncovers the page; choosing it
    // again with no panel open asks for a reload.
    const bool supportAgain = label == PageLabel::support &&
                              state.read(currentPageLabelProvider) == PageLabel::support &&
                              state.read(contentOverlayProvider) == ContentOverlay::none;
    state.notifier(contentOverlayProvider).close();
    // A desktop page that was already built returns to its first page before it is shown; one not
    // built yet has no navigator.
    if (Navigator* nav = pageNavigator(label)) nav->popToRoot();
    state.notifier(currentPageLabelProvider).setValue(label);
    if (supportAgain) state.notifier(zentorraCsReloadTickProvider).bump();
}

QWidget* HomePage::page(PageLabel label) const {
    // The page sits inside its holder, so s.page is handed out only while the holder still exists.
    for (const Slot& s : slots_)
        if (s.label == label && s.holder) return s.page;
    return nullptr;
}

Navigator* HomePage::pageNavigator(PageLabel label) const {
    for (const Slot& s : slots_)
        if (s.label == label && s.holder)
            return qobject_cast<Navigator*>(static_cast<KeepScope*>(s.holder.data())->child());
    return nullptr;
}

bool HomePage::back() {
    // An open panel lies over the page: its own pages go back first, then the panel closes.
    if (overlay_) {
        // The panel takes the back action whenever it is open, even if the page under it has pages
        // of its own to pop.
        if (overlay_->canPop()) return overlay_->back();
        ctx_.state().notifier(contentOverlayProvider).close();
        return true;
    }
    QWidget* current = page(shown_);
    Navigator* nav = current ? Navigator::of(current) : Navigator::of(this);
    if (nav && nav->canPop()) return nav->back();
    // False means that nothing was left to go back to, and the caller decides what happens then.
    return false;
}

QRect HomePage::pageArea() const {
    // Whatever the bar does not cover: on desktop, a 1000 px wide window with a 200 px sidebar
    // leaves x 200 and width 800. The lower bound of 0 covers windows smaller than the bar.
    if (mobile_) return QRect(0, 0, width(), std::max(0, height() - HomeBottomBar::kHeight));
    const int side = sidebar_->sideWidth();
    return QRect(side, 0, std::max(0, width() - side), height());
}

void HomePage::layoutParts() {
    const QRect area = pageArea();
    content_->setGeometry(area);
    // This also puts the holders back at x = 0; during a slide the next frame moves them again,
    // using the new width.
    for (const Slot& s : slots_)
        if (s.holder) s.holder->setGeometry(content_->rect());
    if (overlay_) overlay_->setGeometry(content_->rect());
    // Both bars are placed even while hidden, so apply can switch between them by visibility
    // alone.
    sidebar_->setGeometry(0, 0, sidebar_->sideWidth(), height());
    bottomBar_->setGeometry(0, height() - HomeBottomBar::kHeight, width(), HomeBottomBar::kHeight);
    // What the sidebar takes of the view's width.
    ctx_.state().notifier(sideWidthProvider).setValue(mobile_ ? 0.0 : double(width() - area.width()));
}

void HomePage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutParts();
}

void HomePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

} // namespace qv
