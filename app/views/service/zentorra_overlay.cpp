/*
 * Ties together leaving a service page and keeping the customer-service panel alive. The back
 * button of zoxAppBar() asks the page's navigator first and then the ContentOverlayScope found
 * above the page. CsAliveNotifier watches the open overlay, the current page and the session: its
 * value turns true while the support page is uncovered, stays true for a grace period after that,
 * and drops at once when the session key changes.
 */
#include "views/service/zentorra_overlay.h"

#include "providers/state/app_state_shell.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/loaded_list_page.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace qv {

const NotifierProvider<ContentOverlayNotifier>
    contentOverlayProvider(QStringLiteral("contentOverlayProvider"), Lifetime::wholeRun);
const NotifierProvider<CsAliveNotifier> csAliveProvider(QStringLiteral("csAliveProvider"),
                                                        Lifetime::wholeRun);

ContentOverlayScope::ContentOverlayScope(QWidget* panel, std::function<void()> onClose)
    : QObject(panel), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("contentOverlayScope"));
}

ContentOverlayScope* ContentOverlayScope::attach(QWidget* panel, std::function<void()> onClose) {
    // A panel keeps a single scope: attaching again replaces the close action on the existing one.
    if (auto* own = panel->findChild<ContentOverlayScope*>(QString(), Qt::FindDirectChildrenOnly)) {
        own->setOnClose(std::move(onClose));
        return own;
    }
    return new ContentOverlayScope(panel, std::move(onClose));
}

ContentOverlayScope* ContentOverlayScope::of(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (auto* s = w->findChild<ContentOverlayScope*>(QString(), Qt::FindDirectChildrenOnly)) return s;
    return nullptr;
}

AppBar* zoxAppBar(ViewContext& ctx, QWidget* page, const QString& title, const QList<QWidget*>& actions) {
    auto* bar = new AppBar(ctx, page);
    bar->setObjectName(QStringLiteral("zoxAppBar"));
    bar->setInset(4);
    auto* back = new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::arrowBack));
    back->setObjectName(QStringLiteral("zoxBack"));
    QPointer<QWidget> of(page);
    QObject::connect(back, &QAbstractButton::clicked, bar, [of] {
        if (!of) return;
        if (Navigator* nav = Navigator::of(of); nav && nav->canPop()) {
            nav->back();
            return;
        }
        if (ContentOverlayScope* scope = ContentOverlayScope::of(of); scope && scope->onClose())
            scope->onClose()();
    });
    bar->setLeading(back);
    bar->setImplyLeading(false);
    bar->setTitle(title);
    bar->setActions(actions);
    return bar;
}

bool CsAliveNotifier::visibleNow() {
    StateRef& r = ref();
    // Any open overlay, of whatever kind, counts as having left the support page.
    return r.read(contentOverlayProvider) == ContentOverlay::none &&
           r.read(currentPageLabelProvider) == PageLabel::support;
}

bool CsAliveNotifier::build() {
    StateRef& r = ref();
    // The timer is made once and reused when the provider builds again; disposal just stops it.
    if (!timer_) timer_ = std::make_unique<Timer>(Clock::instance());
    r.onDispose([this] { timer_->stop(); });
    r.listen(contentOverlayProvider, [this](ContentOverlay) { sync(); });
    r.listen(currentPageLabelProvider, [this](PageLabel) { sync(); });
    token_ = r.read(zentorraSessionViewProvider).sessionKey;
    r.listen(zentorraSessionViewProvider, [this](const ZentorraSessionView& s) {
        if (s.sessionKey == token_) return;
        token_ = s.sessionKey;
        // destroy() comes before close(), so that a sync() set off by closing the overlay finds
        // the value false and starts no countdown for the old session.
        destroy();
        StateContainer& c = ref().container();
        if (c.read(contentOverlayProvider) == ContentOverlay::cs) c.notifier(contentOverlayProvider).close();
    });
    return visibleNow();
}

void CsAliveNotifier::destroy() {
    timer_->stop();
    setValue(false);
}

void CsAliveNotifier::sync() {
    if (visibleNow()) {
        timer_->stop();
        setValue(true);
        return;
    }
    // A running countdown is not restarted: leaving at 0 s and changing page again at 600 s still
    // ends it at 900 s. If the value is already false there is nothing to count down.
    if (value() && !timerRunning()) timer_->start(kKeepAliveMs, [this] { destroy(); });
}

void zoxLoadedPage(ViewContext& ctx, LoadedListPage* page, std::function<QString()> title) {
    AppBar* bar = zoxAppBar(ctx, page, title(), {page->refreshButton()});
    page->setAppBar(bar);
    // The title is a function so that it can be evaluated again in the new language.
    onRetranslate(ctx, page, [bar, title = std::move(title)] { bar->setTitle(title()); });
}

} // namespace qv
