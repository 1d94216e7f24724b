#include "pages/home_page.h"

#include "common/app_name.h"
#include "common/print.h"
#include "l10n/catalogue.h"
#include "l10n/message_lookup.h"
#include "l10n/messages_all.h"
#include "manager/app_state_manager.h"
#include "manager/status_manager.h"
#include "pages/app_screens.h"
#include "pages/home_labels.h"
#include "providers/app_state.h"
#include "providers/config_state.h"
#include "providers/global_services.h"
#include "providers/shell_state.h"
#include "widgets/keep_scope.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_cs.h"
#include "zentorra/ui/zentorra_notice.h"
#include "zentorra/ui/zentorra_overlay.h"
#include "zentorra/ui/zentorra_tour.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr QRgb kSupportDot = 0xFF22C55E;
constexpr QRgb kUnreadDot = 0xFFEF4444; // as the tools hub's announcements row
constexpr int kSlideMs = 300;

bool isMobile(ViewMode mode) {
    return mode == ViewMode::mobile;
}

void paintIcon(QPainter& p, const Theme&, const QString& icon, const QRectF& box, const QColor& color) {
    p.setFont(Theme::iconFont(box.height()));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, QString(navigationIconGlyph(icon)));
}

void paintDot(QPainter& p, const QPointF& centre, qreal diameter, const QColor& color) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
    p.restore();
}

QFont weighted(QFont f, int weight) {
    f.setWeight(QFont::Weight(weight));
    return f;
}

// A text to be read in every catalogue.
struct EveryCatalogueText {
    QString key;
    l10n::Args args;
};

// The texts of keys in every catalogue (English where one lacks a key), one pass over the catalogues:
// [i] holds the texts of keys[i].
QList<QStringList> textsInEveryCatalogue(const QList<EveryCatalogueText>& keys) {
    QList<QStringList> out(keys.size());
    const l10n::Catalogue& english = l10n::englishTexts();
    l10n::forEachCatalogue([&](const QString& name, const l10n::Catalogue* c) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const int id = l10n::keyId(keys[i].key);
            if (id < 0) continue;
            const l10n::Entry* e = c ? c->entry(id) : nullptr;
            if (!e) e = english.entry(id);
            if (e) out[i] << l10n::evaluate(*e, keys[i].args, name);
        }
    });
    return out;
}

// The advance of texts in a font with what the font lacks (the ideographs and kana of the Chinese and
// Japanese catalogues) counted one em each, as their fall-back face draws them: measuring them there would
// load the large CJK faces at every start, whatever the language shown.
class SideTextMeasure {
public:
    explicit SideTextMeasure(const QFont& font) : metrics_(font), primary_(QRawFont::fromFont(font)) {}
    qreal advance(const QString& text) const {
        if (!primary_.isValid()) return metrics_.horizontalAdvance(text);
        QString own;
        qreal lacking = 0;
        for (const char32_t c : text.toUcs4()) {
            if (primary_.supportsCharacter(c))
                own += QString::fromUcs4(&c, 1);
            else
                lacking += primary_.pixelSize();
        }
        return metrics_.horizontalAdvance(own) + lacking;
    }

private:
    QFontMetricsF metrics_;
    QRawFont primary_;
};

// Row paddings and the gap between icon and text, as the rows are painted.
constexpr int kSideRowInset = 8, kSideIcon = 22, kSideIconGap = 14;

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
    std::optional<bool> updated;
    try {
        auto running = actions.updateSubscription();
        updated = co_await std::move(running);
    } catch (const std::exception&) {
        updated = false;
    }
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
        if (!home || !answer || !answer->toBool() || !actions.signOut) co_return;
        auto leaving = actions.signOut();
        co_await std::move(leaving);
    } catch (const std::exception& e) {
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
        if (link == HomeLink::updateSubscription) runSubscriptionUpdate(this, actions_);
        if (link == HomeLink::logOut) runSignOut(this, ctx_.services(), actions_);
        if (link == HomeLink::checkUpdate && actions_.checkUpdate) actions_.checkUpdate();
        if (link == HomeLink::referralRewards)
            ctx_.state().notifier(contentOverlayProvider).setValue(ContentOverlay::invite);
        if (link == HomeLink::announcements)
            ctx_.state().notifier(contentOverlayProvider).setValue(ContentOverlay::notice);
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
        const int w = content_->width();
        const qreal t = v.toReal();
        if (leaving_) leaving_->move(int(-slideSign_ * t * w), 0);
        if (Slot* s = slotFor(shown_); s && s->holder) s->holder->move(int(slideSign_ * (1 - t) * w), 0);
    });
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
    apply(NavigationState{}, initial);
    bindState(ctx, navigationStateProvider, this, [this](const NavigationState& next) {
        const NavigationState previous = state_;
        apply(previous, next);
    });
    bindState(ctx, contentOverlayProvider, this, [this](ContentOverlay value) { applyOverlay(value); });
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
    slide_.stop();
}

void HomePage::apply(const NavigationState& previous, const NavigationState& next) {
    state_ = next;
    const bool mobile = isMobile(next.viewMode);
    const bool layoutChanged = mobile != mobile_ || !hasShown_;
    if (mobile != mobile_ && hasShown_) dropSlots(); // desktop pages sit in navigators of their own
    mobile_ = mobile;
    sidebar_->setVisible(!mobile);
    bottomBar_->setVisible(mobile);
    sidebar_->setItems(next.navigationItems, next.currentIndex);
    bottomBar_->setItems(next.navigationItems, next.currentIndex);
    if (layoutChanged) layoutParts();
    if (layoutChanged) applyOverlay(ctx_.state().read(contentOverlayProvider));

    // Items of the current layout that are gone take their pages with them.
    for (qsizetype i = slots_.size() - 1; i >= 0; --i) {
        const bool offered =
            std::any_of(next.navigationItems.begin(), next.navigationItems.end(),
                        [&](const NavigationItem& it) { return it.label == slots_[i].label; });
        if (!offered) {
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
        if (!next.navigationItems.isEmpty() || inItems) showLabel(target, false);
        return;
    }
    if (next.pageLabel != previous.pageLabel && inItems) {
        const bool animate =
            mobile && ctx_.state().read(appSettingProvider).isAnimateToPage && ctx_.render().active();
        showLabel(next.pageLabel, animate);
    }
}

HomePage::Slot* HomePage::slotFor(PageLabel label) {
    for (Slot& s : slots_)
        if (s.label == label) return &s;
    return nullptr;
}

HomePage::Slot& HomePage::ensureSlot(const NavigationItem& item) {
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
    if (!item) return;
    slide_.stop();
    if (leaving_) {
        leaving_->hide();
        leaving_->move(0, 0);
        leaving_.clear();
    }
    Slot* old = hasShown_ && label != shown_ ? slotFor(shown_) : nullptr;
    QPointer<QWidget> oldHolder = old ? old->holder : nullptr;
    const bool dropOld = old && old->holder && !static_cast<KeepScope*>(old->holder.data())->keep();
    Slot& slot = ensureSlot(*item);
    QWidget* holder = slot.holder;
    holder->setGeometry(content_->rect());
    holder->show();
    holder->raise();
    if (overlay_) overlay_->raise();
    shown_ = label;
    hasShown_ = true;
    if (oldHolder && oldHolder != holder) {
        if (animate && oldIndex >= 0) {
            slideSign_ = newIndex >= oldIndex ? 1 : -1;
            if (dropOld) {
                // A page that is not kept goes once it has slid out.
                QPointer<QWidget> gone = oldHolder;
                slots_.removeIf([&](const Slot& s) { return s.holder == gone; });
                connect(
                    &slide_, &QVariantAnimation::finished, gone,
                    [gone] {
                        if (gone) static_cast<KeepScope*>(gone.data())->leave();
                    },
                    Qt::SingleShotConnection);
            }
            leaving_ = oldHolder;
            holder->move(slideSign_ * content_->width(), 0);
            slide_.start();
        } else {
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
    hasShown_ = false;
}

void HomePage::applyOverlay(ContentOverlay value) {
    const ContentOverlay shown = mobile_ ? ContentOverlay::none : value;
    sidebar_->setOverlay(value);
    if (shown == overlayShown_ && (shown == ContentOverlay::none || overlay_)) return;
    if (overlay_) {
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
    const bool supportAgain = label == PageLabel::support &&
                              state.read(currentPageLabelProvider) == PageLabel::support &&
                              state.read(contentOverlayProvider) == ContentOverlay::none;
    state.notifier(contentOverlayProvider).close();
    if (Navigator* nav = pageNavigator(label)) nav->popToRoot();
    state.notifier(currentPageLabelProvider).setValue(label);
    if (supportAgain) state.notifier(zentorraCsReloadTickProvider).bump();
}

QWidget* HomePage::page(PageLabel label) const {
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
        if (overlay_->canPop()) return overlay_->back();
        ctx_.state().notifier(contentOverlayProvider).close();
        return true;
    }
    QWidget* current = page(shown_);
    Navigator* nav = current ? Navigator::of(current) : Navigator::of(this);
    if (nav && nav->canPop()) return nav->back();
    return false;
}

QRect HomePage::pageArea() const {
    if (mobile_) return QRect(0, 0, width(), std::max(0, height() - HomeBottomBar::kHeight));
    const int side = sidebar_->sideWidth();
    return QRect(side, 0, std::max(0, width() - side), height());
}

void HomePage::layoutParts() {
    const QRect area = pageArea();
    content_->setGeometry(area);
    for (const Slot& s : slots_)
        if (s.holder) s.holder->setGeometry(content_->rect());
    if (overlay_) overlay_->setGeometry(content_->rect());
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

// ---- HomeSidebar ---------------------------------------------------------------------------------------

namespace {

constexpr HomeLink kLinks[] = {HomeLink::updateSubscription, HomeLink::referralRewards,
                               HomeLink::announcements, HomeLink::checkUpdate};

QString linkIcon(HomeLink link) {
    switch (link) {
    case HomeLink::updateSubscription:
        return QStringLiteral("cloud_sync");
    case HomeLink::referralRewards:
        return QStringLiteral("card_giftcard");
    case HomeLink::announcements:
        return QStringLiteral("campaign");
    case HomeLink::checkUpdate:
        return QStringLiteral("system_update");
    case HomeLink::logOut:
        return QStringLiteral("logout");
    }
    return {};
}

} // namespace

HomeSidebar::HomeSidebar(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setMouseTracking(true);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        linkLines_.fill(0);
        updateGeometry();
        update();
    });
    onRetranslate(ctx, this, [this] {
        linkLines_.fill(0);
        update();
    });
}

namespace {
// The index of a label's entry, or -1.
int homeNavIndex(const QList<NavigationItem>& items, PageLabel label) {
    for (int i = 0; i < int(items.size()); ++i)
        if (items[i].label == label) return i;
    return -1;
}
} // namespace

void HomeSidebar::setItems(const QList<NavigationItem>& items, int currentIndex) {
    if (items == items_ && currentIndex == current_) return;
    items_ = items;
    current_ = currentIndex;
    // The guided tour points at the rows of its pages.
    for (PageLabel label : zentorraTourNavLabels())
        zentorraTourDesktopNavKey(label)->attach(this, [this, label] {
            const int i = homeNavIndex(items_, label);
            return i < 0 ? QRect() : rowRect(i);
        });
    update();
}

void HomeSidebar::setOverlay(ContentOverlay overlay) {
    if (overlay == overlay_) return;
    overlay_ = overlay;
    update();
}

void HomeSidebar::setUpdateTag(const std::optional<QString>& tag) {
    const std::optional<QString> next = tag && !tag->isEmpty() ? tag : std::nullopt;
    if (next == updateTag_) return;
    updateTag_ = next;
    linkLines_[size_t(HomeLink::checkUpdate)] = 0; // its label changed
    update();
}

void HomeSidebar::setUnread(bool unread) {
    if (unread == unread_) return;
    unread_ = unread;
    update();
}

QSize HomeSidebar::sizeHint() const {
    return {sideWidth(), 600};
}

QString HomeSidebar::versionText() const {
    QString version = QCoreApplication::applicationVersion();
    if (version.startsWith(QLatin1Char('v'))) version.remove(0, 1);
    return version;
}

int HomeSidebar::sideWidth() const {
    const Theme& t = ctx_.theme();
    if (width_ > 0 && widthScale_ == t.textScale()) return width_;
    widthScale_ = t.textScale();
    linkLines_.fill(0);
    const SideTextMeasure bold(weighted(t.font(TextStyle::labelLarge), 700));
    const SideTextMeasure small(t.font(TextStyle::labelSmall));
    QList<EveryCatalogueText> keys;
    for (PageLabel label : {PageLabel::dashboard, PageLabel::shop, PageLabel::detection, PageLabel::proxies,
                            PageLabel::support, PageLabel::tools})
        keys.append({zentorraNavLabelKey(label, true), {}});
    for (const char* key :
         {"ztUpdateSubscription", "ztReferralRewards", "ztAnnouncements", "ztCheckForUpdate", "ztLogOut"})
        keys.append({QString::fromLatin1(key), {}});
    // The version line starts under the link's text. (A newer version's name, when one is known, takes a
    // second line where it is wider.)
    keys.append({QStringLiteral("ztCurrentVersionWith"), {versionText()}});
    const QList<QStringList> texts = textsInEveryCatalogue(keys);
    qreal text = 0;
    for (qsizetype i = 0; i < texts.size(); ++i)
        for (const QString& s : texts[i])
            text = std::max(text, (i + 1 == texts.size() ? small : bold).advance(s));
    const int needed = 2 * kSideRowInset + 14 + kSideIcon + kSideIconGap + int(std::ceil(text)) + 14 + 1;
    width_ = std::clamp(needed, kMinWidth, kMaxWidth);
    return width_;
}

int HomeSidebar::rowHeight() const {
    const qreal text = ctx_.theme().lineHeight(TextStyle::labelLarge);
    return int(std::ceil(std::max<qreal>(22, text))) + 22 + 2;
}

// The width of a link's label: the row less its insets, the icon and the gap.
static int sideLinkTextWidth(int sideWidth) {
    return sideWidth - 2 * kSideRowInset - 10 - 14 - kSideIcon - kSideIconGap;
}

int HomeSidebar::linkLines(HomeLink link) const {
    const int width = sideWidth(); // first: a new text scale drops the counts
    int& lines = linkLines_[size_t(link)];
    if (lines == 0) {
        const bool highlighted = link == HomeLink::checkUpdate && updateTag_;
        const QFontMetricsF fm(weighted(ctx_.theme().font(TextStyle::labelLarge), highlighted ? 700 : 500));
        lines = fm.horizontalAdvance(linkText(link)) > sideLinkTextWidth(width) ? 2 : 1;
    }
    return lines;
}

int HomeSidebar::linkHeight(HomeLink link) const {
    const Theme& t = ctx_.theme();
    qreal text = t.lineHeight(TextStyle::labelLarge) * linkLines(link);
    if (link == HomeLink::checkUpdate) text += t.lineHeight(TextStyle::labelSmall) + 2;
    return int(std::ceil(std::max<qreal>(22, text))) + 20 + 2;
}

int HomeSidebar::headerHeight() const {
    const Theme& t = ctx_.theme();
    return 10 + 50 + 8 + int(std::ceil(t.lineHeight(TextStyle::titleSmall))) + 4 +
           int(std::ceil(t.lineHeight(TextStyle::labelSmall))) + 12;
}

QRect HomeSidebar::middleArea() const {
    const int bottom = height() - 10 - linkHeight(HomeLink::logOut) - 4 - 1;
    return QRect(0, headerHeight(), width(), std::max(0, bottom - headerHeight()));
}

int HomeSidebar::maxScroll() const {
    int content = int(items_.size()) * rowHeight() + 8 + 1 + 8 + 12;
    for (HomeLink l : kLinks)
        content += linkHeight(l);
    return std::max(0, content - middleArea().height());
}

void HomeSidebar::scrollBy(int dy) {
    const int next = std::clamp(scroll_ + dy, 0, maxScroll());
    if (next == scroll_) return;
    scroll_ = next;
    update();
}

void HomeSidebar::wheelEvent(QWheelEvent* e) {
    scrollBy(-e->angleDelta().y() / 2);
    e->accept();
}

void HomeSidebar::resizeEvent(QResizeEvent*) {
    scroll_ = std::min(scroll_, maxScroll());
}

int HomeSidebar::middleIndexAt(const QPoint& at, bool rows) const {
    if (!middleArea().contains(at)) return -1;
    if (rows) {
        for (int i = 0; i < int(items_.size()); ++i)
            if (rowRect(i).contains(at)) return i;
        return -1;
    }
    for (int i = 0; i < int(std::size(kLinks)); ++i)
        if (linkRect(kLinks[i]).contains(at)) return i;
    return -1;
}

QRect HomeSidebar::rowRect(int i) const {
    const int y = headerHeight() - scroll_ + i * rowHeight();
    return QRect(kSideRowInset, y + 1, width() - 2 * kSideRowInset, rowHeight() - 2);
}

QRect HomeSidebar::linkRect(HomeLink link) const {
    if (link == HomeLink::logOut) {
        const int h = linkHeight(link);
        return QRect(kSideRowInset, height() - 10 - h + 1, width() - 2 * kSideRowInset, h - 2);
    }
    int y = headerHeight() - scroll_ + int(items_.size()) * rowHeight() + 8 + 1 + 8;
    for (HomeLink l : kLinks) {
        const int h = linkHeight(l);
        if (l == link) return QRect(kSideRowInset, y + 1, width() - 2 * kSideRowInset, h - 2);
        y += h;
    }
    return {};
}

QString HomeSidebar::linkText(HomeLink link) const {
    const AppLocalizations& l = ctx_.l10n();
    switch (link) {
    case HomeLink::updateSubscription:
        return l.ztUpdateSubscription();
    case HomeLink::referralRewards:
        return l.ztReferralRewards();
    case HomeLink::announcements:
        return l.ztAnnouncements();
    case HomeLink::checkUpdate:
        return updateTag_ ? l.ztNewVersionAvailable(*updateTag_) : l.ztCheckForUpdate();
    case HomeLink::logOut:
        return l.ztLogOut();
    }
    return {};
}

void HomeSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    p.fillRect(rect(), t.color(SchemeRole::surfaceContainer));

    // Header: the application icon over the two words.
    const QRectF iconBox((width() - 50) / 2.0, 10, 50, 50);
    QPainterPath box;
    box.addRoundedRect(iconBox, 14, 14);
    p.fillPath(box, t.color(SchemeRole::surfaceContainerHighest));
    const QRectF mark = iconBox.adjusted(8, 7, -8, -9); // 34 x 34, lifted 1 px
    QPainterPath markPath;
    markPath.addRoundedRect(mark, 9, 9);
    QLinearGradient g(mark.topLeft(), mark.bottomRight());
    g.setColorAt(0, t.color(SchemeRole::primary));
    g.setColorAt(1, t.color(SchemeRole::tertiary));
    p.fillPath(markPath, g);
    paintIcon(p, t, QStringLiteral("alt_route"), mark.adjusted(6, 6, -6, -6), t.color(SchemeRole::onPrimary));
    qreal y = iconBox.bottom() + 8;
    QFont title = weighted(t.font(TextStyle::titleSmall), 800);
    p.setFont(title);
    p.setPen(t.color(SchemeRole::onSurface));
    const qreal titleH = t.lineHeight(TextStyle::titleSmall);
    p.drawText(QRectF(0, y, width(), titleH), Qt::AlignCenter, QStringLiteral("Zentorra"));
    y += titleH + 4;
    QFont small = t.font(TextStyle::labelSmall);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(small);
    p.setPen(t.color(SchemeRole::primary));
    p.drawText(QRectF(0, y, width(), t.lineHeight(TextStyle::labelSmall)), Qt::AlignCenter,
               QStringLiteral("Ondril"));

    const QColor variant = t.color(SchemeRole::onSurfaceVariant);
    const auto paintRow = [&](const QRect& r, const QString& icon, const QString& text, QColor fg, QColor bg,
                              int weight, QMargins pad, int lines) {
        if (bg.alpha() > 0) {
            QPainterPath path;
            path.addRoundedRect(r, 12, 12);
            p.fillPath(path, bg);
        }
        const QRect inner = r.marginsRemoved(pad);
        const QRectF iconRect(inner.left(), r.top() + pad.top(), kSideIcon, kSideIcon);
        paintIcon(p, t, icon, iconRect, fg);
        const int textH = lines > 1 ? int(std::ceil(lines * t.lineHeight(TextStyle::labelLarge))) : kSideIcon;
        const QRect textRect(inner.left() + kSideIcon + kSideIconGap, r.top() + pad.top(),
                             inner.width() - kSideIcon - kSideIconGap, textH);
        // Every label is set in its row's own size: the sidebar is as wide as the longest needs, and a link
        // wider still wraps.
        p.setFont(weighted(t.font(TextStyle::labelLarge), weight));
        p.setPen(fg);
        const QColor under = bg.alpha() == 255 ? bg
                                               : blendColors(t.color(SchemeRole::surfaceContainer),
                                                             QColor(bg.rgb()), bg.alphaF());
        if (lines > 1) {
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text);
            // Whether the wrapped text fits its lines is worked out only for the audit.
            if (TextAudit::enabled()) {
                QTextLayout wrap(text, p.font());
                QTextOption wrapping;
                wrapping.setWrapMode(QTextOption::WordWrap);
                wrap.setTextOption(wrapping);
                wrap.beginLayout();
                int count = 0;
                for (QTextLine l = wrap.createLine(); l.isValid(); l = wrap.createLine(), ++count)
                    l.setLineWidth(textRect.width());
                wrap.endLayout();
                const bool whole = count <= lines;
                TextAudit::report(
                    p, textRect,
                    DrawnText{text, whole ? text : text + QStringLiteral("…"), fg, under, false});
            }
        } else {
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                       auditedElide(p, QFontMetricsF(p.font()), text, textRect, fg, under));
        }
        return iconRect;
    };

    // The middle part scrolls (without a bar) between the header and the bottom part.
    p.save();
    p.setClipRect(middleArea());
    for (int i = 0; i < int(items_.size()); ++i) {
        const NavigationItem& item = items_[i];
        const bool selected = i == current_;
        const bool support = item.label == PageLabel::support;
        QColor fg = variant, bg = Qt::transparent;
        int weight = 500;
        if (selected) {
            fg = t.color(SchemeRole::onSecondaryContainer);
            bg = t.color(SchemeRole::secondaryContainer);
            weight = 700;
        } else if (support) {
            fg = t.color(SchemeRole::primary);
            bg = opacity10(t.color(SchemeRole::primary));
            weight = 700;
        } else if (i == hoverRow_) {
            bg = withAlpha(t.color(SchemeRole::onSurface), 20);
        }
        const QRectF icon = paintRow(rowRect(i), item.icon, zentorraNavLabel(item.label, true), fg, bg,
                                     weight, QMargins(14, 11, 14, 11), 1);
        if (support) paintDot(p, QPointF(icon.right() - 2, icon.top() + 3), 7, QColor::fromRgb(kSupportDot));
    }

    const auto divider = [&](int y) {
        p.fillRect(QRect(12, y, width() - 24, 1), t.color(SchemeRole::outlineVariant));
    };
    divider(headerHeight() - scroll_ + int(items_.size()) * rowHeight() + 8);
    for (int i = 0; i < int(std::size(kLinks)); ++i) {
        const HomeLink link = kLinks[i];
        const QRect r = linkRect(link);
        // The referral and announcement links stand for the panels they open.
        const bool selected = (link == HomeLink::referralRewards && overlay_ == ContentOverlay::invite) ||
                              (link == HomeLink::announcements && overlay_ == ContentOverlay::notice);
        // The update link stands out while a newer version is known.
        const bool highlighted = link == HomeLink::checkUpdate && updateTag_;
        QColor fg = variant;
        QColor bg = i == hoverLink_ ? withAlpha(t.color(SchemeRole::onSurface), 20) : QColor(Qt::transparent);
        if (selected) {
            fg = t.color(SchemeRole::onSecondaryContainer);
            bg = t.color(SchemeRole::secondaryContainer);
        } else if (highlighted) {
            fg = t.color(SchemeRole::primary);
            bg = withAlpha(t.color(SchemeRole::primary), i == hoverLink_ ? 46 : 31); // 12 %, more on hover
        }
        const int lines = linkLines(link);
        const QRectF icon = paintRow(r, linkIcon(link), linkText(link), fg, bg,
                                     selected || highlighted ? 700 : 500, QMargins(10, 10, 14, 10), lines);
        if (link == HomeLink::announcements && unread_)
            paintDot(p, QPointF(icon.right() - 2, icon.top() + 3), 8, QColor::fromRgba(kUnreadDot));
        if (link == HomeLink::checkUpdate) {
            const qreal textH =
                lines > 1 ? std::ceil(lines * t.lineHeight(TextStyle::labelLarge)) : kSideIcon;
            p.setFont(t.font(TextStyle::labelSmall));
            const QColor under = t.color(SchemeRole::surfaceContainer);
            const QColor pen = contrastingOn(withAlpha(variant, int(variant.alpha() * 0.7)), under);
            p.setPen(pen);
            const QRectF line(r.left() + 10 + kSideIcon + kSideIconGap, r.top() + 10 + textH,
                              r.right() - 14 - (r.left() + 10 + kSideIcon + kSideIconGap),
                              t.lineHeight(TextStyle::labelSmall) + 2);
            p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                       auditedElide(p, QFontMetricsF(p.font()),
                                    ctx_.l10n().ztCurrentVersionWith(versionText()), line, pen, under, true));
        }
    }
    p.restore();
    const QRect out = linkRect(HomeLink::logOut);
    divider(out.top() - 1 - 4 - 1);
    paintRow(out, linkIcon(HomeLink::logOut), linkText(HomeLink::logOut), t.color(SchemeRole::error),
             hoverLink_ == int(std::size(kLinks)) ? withAlpha(t.color(SchemeRole::error), 20)
                                                  : QColor(Qt::transparent),
             500, QMargins(10, 10, 14, 10), linkLines(HomeLink::logOut));
}

void HomeSidebar::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    const int row = middleIndexAt(at, true);
    int link = middleIndexAt(at, false);
    if (linkRect(HomeLink::logOut).contains(e->position().toPoint())) link = int(std::size(kLinks));
    if (row != hoverRow_ || link != hoverLink_) {
        hoverRow_ = row;
        hoverLink_ = link;
        setCursor(row >= 0 || link >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void HomeSidebar::leaveEvent(QEvent*) {
    hoverRow_ = hoverLink_ = -1;
    update();
}

void HomeSidebar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    if (const int row = middleIndexAt(at, true); row >= 0) {
        emit itemChosen(items_[row].label);
        return;
    }
    if (const int link = middleIndexAt(at, false); link >= 0) {
        emit linkChosen(kLinks[link]);
        return;
    }
    if (linkRect(HomeLink::logOut).contains(at)) emit linkChosen(HomeLink::logOut);
}

// ---- HomeBottomBar -------------------------------------------------------------------------------------

HomeBottomBar::HomeBottomBar(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    onRetranslate(ctx, this, [this] { update(); });
}

void HomeBottomBar::setItems(const QList<NavigationItem>& items, int currentIndex) {
    if (items == items_ && currentIndex == current_) return;
    items_ = items;
    current_ = currentIndex;
    // The guided tour points at the icons of its pages' destinations.
    for (PageLabel label : zentorraTourNavLabels())
        zentorraTourMobileNavKey(label)->attach(this, [this, label] {
            const int i = homeNavIndex(items_, label);
            return i < 0 ? QRect() : iconRect(i);
        });
    update();
}

void HomeBottomBar::setUnread(bool unread) {
    if (unread == unread_) return;
    unread_ = unread;
    update();
}

QRect HomeBottomBar::iconRect(int i) const {
    const QRect r = destinationRect(i);
    return {r.center().x() - 12, 16, 24, 24};
}

QRect HomeBottomBar::destinationRect(int i) const {
    const int n = std::max(1, int(items_.size()));
    const int w = width() / n;
    return QRect(i * w, 0, i == n - 1 ? width() - i * w : w, height());
}

void HomeBottomBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    // Elevation 3 over the page: a soft line of shadow along the top edge.
    p.fillRect(rect(), t.color(SchemeRole::surfaceContainer));
    QLinearGradient shade(0, 0, 0, 3);
    shade.setColorAt(0, withAlpha(t.color(SchemeRole::shadow), 28));
    shade.setColorAt(1, withAlpha(t.color(SchemeRole::shadow), 0));
    p.fillRect(QRect(0, 0, width(), 3), shade);
    const QFont labelFont = t.font(TextStyle::labelMedium);
    const QFontMetrics fm(labelFont);
    for (int i = 0; i < int(items_.size()); ++i) {
        const NavigationItem& item = items_[i];
        const QRect r = destinationRect(i);
        const bool selected = i == current_;
        const QRectF pill(r.center().x() - 32 + 0.5, 12, 64, 32);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.color(SchemeRole::secondaryContainer));
            p.drawRoundedRect(pill, 16, 16);
        }
        const QRectF icon(pill.center().x() - 12, pill.center().y() - 12, 24, 24);
        paintIcon(p, t, item.icon, icon,
                  selected ? t.color(SchemeRole::onSecondaryContainer)
                           : t.color(SchemeRole::onSurfaceVariant));
        if (item.label == PageLabel::support)
            paintDot(p, QPointF(icon.right() - 1, icon.top() + 2), 7, QColor::fromRgb(kSupportDot));
        if (item.label == PageLabel::tools && unread_)
            paintDot(p, QPointF(icon.right() - 1, icon.top() + 2), 8, QColor::fromRgba(kUnreadDot));
        p.setFont(labelFont);
        p.setPen(selected ? t.color(SchemeRole::onSurface) : t.color(SchemeRole::onSurfaceVariant));
        const QRect text(r.left() + 2, int(pill.bottom()) + 4, r.width() - 4, fm.height());
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(zentorraNavLabel(item.label, false), Qt::ElideRight, text.width()));
    }
}

void HomeBottomBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    for (int i = 0; i < int(items_.size()); ++i)
        if (destinationRect(i).contains(e->position().toPoint())) {
            emit itemChosen(items_[i].label);
            return;
        }
}

} // namespace qv
