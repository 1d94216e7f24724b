/*
 * Shows customer service as a web page inside the app and turns to the default browser when no
 * embedded view can be had. A panel tries a list of hosts in order; a load sequence number makes
 * timers of earlier loads harmless, and one function picks the visible view from the panel's
 * flags. Opening depends on the layout: a chat already on show is reloaded, otherwise the support
 * page, an overlay or a pushed page is used. The support page's host can keep its panel while
 * another page is on show. Reload requests reach the panels through a shared tick, not through
 * direct calls.
 */
#include "views/support/zentorra_cs.h"

#include "l10n/app_localizations.h"
#include "models/error.h"
#include "models/print.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/global_services.h"
#include "providers/state/shell_state.h"
#include "views/service/zentorra_address_dialog.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_shop_parts.h"
#include "views/session/zentorra_captcha.h"
#include "views/support/zentorra_feedback_sheet.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/scaffold.h"
#include "widgets/screen_routes.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "widgets/web_page_view.h"
#include "zentorra/session/session_port.h"
#include "zentorra/support/support_port.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSslCertificate>
#include <QStackedLayout>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kCsAgentGlyph = 0xf0e2;
constexpr char kCsChannel[] = "qvCs";

// One factory for the whole program, created on first use. It stays empty until one is set, and
// initBrowser then builds a CsPageBrowser.
ZentorraCsBrowserFactory& csBrowserFactory() {
    static ZentorraCsBrowserFactory factory;
    return factory;
}

// The origin of a page address, as the page program and the page's window.location give it.
QString csOrigin(const QString& page) {
    // Scheme, host and an explicit port remain. Two addresses that differ only in path, query,
    // fragment or user name thus compare equal, while a different scheme or port keeps them apart.
    return QUrl(page)
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                  QUrl::StripTrailingSlash)
        .toString();
}

// Both sides are reduced to their origin and compared whole. A listed host may therefore carry a
// path, and a longer host name that merely contains a listed one does not match.
bool onCsHost(const QUrl& url, const QStringList& hosts) {
    const QString origin = csOrigin(url.toString());
    for (const QString& h : hosts)
        if (csOrigin(h) == origin) return true;
    return false;
}

// Without a support port the list is empty, which initBrowser treats as a failure and answers with
// the unavailable view.
QStringList csHostsOf(const ViewContext& ctx) {
    SupportPort* support = ctx.ports().support;
    return support ? support->csHosts() : QStringList();
}

// An empty version makes zentorraCsUri leave out its app_version item.
QString csAppVersionOf(const ViewContext& ctx) {
    SupportPort* support = ctx.ports().support;
    return support ? support->appVersion() : QString();
}

using CsAuthorities = std::function<QList<QSslCertificate>(const QUrl&)>;

// The page program, limited to the customer-service hosts' origins; a page's certificate chains to the
// system's authorities or to those authorities gives for its address.
class CsPageBrowser final : public ZentorraCsBrowser {
public:
    CsPageBrowser(const QStringList& hosts, CsAuthorities authorities, QWidget* parent)
        : ZentorraCsBrowser(parent), hosts_(hosts), authorities_(std::move(authorities)) {
        WebPageOptions options;
        QStringList origins;
        // Hosts that share an origin, such as two paths on one server, give a single entry.
        for (const QString& h : hosts)
            if (!origins.contains(csOrigin(h))) origins << csOrigin(h);
        options.pages = origins;
        options.channel = QString::fromLatin1(kCsChannel);
        // The captcha's bridge gives the page chrome.webview.postMessage on these origins (both embedded
        // JSON-encoded); the service's pages call it through ZentorraCS.
        options.script =
            zentorraCaptchaBridgeScript(origins, options.channel) +
            QStringLiteral(
                "\nwindow.ZentorraCS={postMessage:function(m){try{window.chrome.webview.postMessage("
                "String(m));}catch(e){}}};\n");
        view_ = new WebPageView(std::move(options), parent);
        view_->setObjectName(QStringLiteral("csWebView"));
        // The host test comes first and stops the evaluation, so extra authorities are asked for
        // only for addresses on a listed origin.
        view_->setCertificatePolicy([this](const QUrl& url, const QList<QSslCertificate>& chain) {
            return onCsHost(url, hosts_) && zentorraChainEndsIn(chain, authorities_(url), url.host());
        });
        // The view's signals are passed on under the names of ZentorraCsBrowser, so the panel
        // treats this browser and one from a factory alike.
        connect(view_, &WebPageView::windowReady, this, &ZentorraCsBrowser::ready);
        connect(view_, &WebPageView::loadChanged, this,
                [this](WebPageView::Load status, const QUrl&, const QString& error, int code) {
                    // A failure is reported with its text, or with the number when there is none:
                    // code 7 without a text becomes "webview2 7".
                    if (status == WebPageView::Load::succeeded) emit loaded();
                    // A stopped load is one the page (or a new load) cancelled: no host switch.
                    if (status == WebPageView::Load::failed)
                        emit loadFailed(QStringLiteral("webview2 ") +
                                        (error.isEmpty() ? QString::number(code) : error));
                });
        connect(view_, &WebPageView::messagePosted, this, &ZentorraCsBrowser::message);
        connect(view_, &WebPageView::openRequested, this, &ZentorraCsBrowser::openRequested);
        connect(view_, &WebPageView::ended, this, &ZentorraCsBrowser::failed);
    }
    ~CsPageBrowser() override {
        if (view_) view_->stop();
    }
    QWidget* widget() override { return view_; }
    void start() override { view_->start(); }
    void load(const QUrl& url) override {
        view_->start(); // again after the program ended: a reload brings the page back
        view_->load(url);
    }

private:
    QStringList hosts_;
    CsAuthorities authorities_;
    // The view is given the same parent as this object and is not its child, so either may be
    // destroyed first; the guarded pointer lets the destructor tell whether there is still a view
    // to stop.
    QPointer<WebPageView> view_;
};

// Two buttons side by side while both fit whole in the screen they are on, else one above the other.
class CsButtonRow : public QWidget {
protected:
    // The row is built without a parent and gets one when csScreen lays it out, so the filter is
    // installed on that change. The parent's width is watched and not the row's own, because the
    // row is laid out at its preferred width, which itself depends on the direction chosen.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
        return QWidget::event(e);
    }
    // Returns false so that the parent still handles its own resize.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize && watched == parentWidget()) fit();
        return false;
    }

private:
    // The 48 pixels are the left and right margins of 24 that csScreen sets. Buttons of 140 and
    // 160 with a spacing of 12 need 312: a parent 360 wide leaves exactly 312 and keeps them side
    // by side, one 359 wide leaves 311 and stacks them.
    void fit() {
        auto* box = qobject_cast<QBoxLayout*>(layout());
        if (!box) return;
        int needed = box->spacing();
        for (int i = 0; i < box->count(); ++i)
            if (QWidget* w = box->itemAt(i)->widget()) needed += w->sizeHint().width();
        const auto direction =
            parentWidget()->width() - 48 >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (box->direction() != direction) box->setDirection(direction);
    }
};

// Builds one of the panel's full-size states: a ring or the glyph with the given widgets beneath,
// held in the vertical middle by equal stretches at both ends. The result has no parent yet, so
// the caller has to put it into a layout.
QWidget* csScreen(ViewContext& ctx, const QString& name, bool withRing, QList<QWidget*> below) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(12);
    col->addStretch(1);
    if (withRing) {
        auto* ring = new CommonCircleLoading(ctx, w);
        ring->setFixedSize(32, 32);
        col->addWidget(ring, 0, Qt::AlignCenter);
    } else {
        auto* icon = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant,
                                       QString(QChar(kCsAgentGlyph)));
        icon->setIconSize(48);
        icon->setAlignment(Qt::AlignCenter);
        col->addWidget(icon);
    }
    // Lines take the whole width (their text is centred, and wraps at its height); buttons their own.
    for (QWidget* b : below)
        if (qobject_cast<QLabel*>(b))
            col->addWidget(b);
        else
            col->addWidget(b, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return w;
}

// The line is made without text, which the panel's retranslate handler fills in. The small style
// also takes the quieter colour, so hints stand back from the main line.
ZentorraLabel* csLine(ViewContext& ctx, TextStyle style, const QString& name) {
    auto* l = new ZentorraLabel(
        ctx, style, style == TextStyle::bodySmall ? SchemeRole::onSurfaceVariant : SchemeRole::onSurface);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

// A window 639 pixels wide is narrow and one of 640 is not. When there is no window, or it has no
// width yet, the answer is wide.
bool csNarrow(ViewContext& ctx) {
    const QWidget* window = ctx.overlay() ? ctx.overlay()->window() : nullptr;
    return window && window->width() > 0 && window->width() < 640;
}

} // namespace

// Ties the reload button and openZentorraCs to whichever panel exists: they bump the tick, and the
// panel that listens loads again.
const NotifierProvider<ZentorraCsReloadTick>
    zentorraCsReloadTickProvider(QStringLiteral("zentorraCsReloadTick"), Lifetime::wholeRun);

// Has to be called before a panel is first shown, since the panel reads the factory once at that
// moment. Setting an empty factory brings CsPageBrowser back.
void setZentorraCsBrowserFactory(ZentorraCsBrowserFactory factory) {
    csBrowserFactory() = std::move(factory);
}

// The index is clamped: with three hosts, 5 gives the third and -1 the first. Without hosts the
// result is an empty address, which launchExternal tests for. The query built here replaces one
// that the host's address may already have.
QUrl zentorraCsUri(const QStringList& hosts, const QString& email, bool embed, int index,
                   const QString& appVersion) {
    if (hosts.isEmpty()) return {};
    QUrl url(hosts.value(std::clamp<qsizetype>(index, 0, hosts.size() - 1)));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("embed"), embed ? QStringLiteral("1") : QStringLiteral("0"));
    // QUrlQuery leaves a plus sign as it is, and form decoding would read it as a space, so "a+b"
    // is written as "a%2Bb" beforehand. The version below is treated the same way.
    if (!email.isEmpty())
        q.addQueryItem(QStringLiteral("email"),
                       QString(email).replace(QLatin1Char('+'), QStringLiteral("%2B")));
    if (!appVersion.isEmpty())
        q.addQueryItem(QStringLiteral("app_version"),
                       QString(appVersion).replace(QLatin1Char('+'), QStringLiteral("%2B")));
    url.setQuery(q);
    return url;
}

// Turns a page's text into a command, or none for anything it does not know. The two words must
// match exactly, including case. An "open:" command needs a strictly valid https address with a
// host, so other schemes are dropped here before they reach the port.
std::optional<ZentorraCsMessage> zentorraCsMessage(const QString& text) {
    if (text == QLatin1String("close")) return ZentorraCsMessage{ZentorraCsMessage::Kind::close, {}};
    if (text == QLatin1String("feedback")) return ZentorraCsMessage{ZentorraCsMessage::Kind::feedback, {}};
    if (!text.startsWith(QLatin1String("open:"))) return std::nullopt;
    const QUrl url(text.mid(5), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return ZentorraCsMessage{ZentorraCsMessage::Kind::open, url};
}

// ---- ZentorraCsPanel
// ----------------------------------------------------------------------------------------

ZentorraCsPanel::ZentorraCsPanel(ViewContext& ctx, QWidget* parent, std::optional<QStringList> hosts)
    : QWidget(parent), ctx_(ctx), hosts_(hosts ? *hosts : csHostsOf(ctx)) {
    // The constructor builds the four fixed views and their texts; the browser waits for the first
    // showEvent, so a panel that is never shown loads no page. Hosts passed in take the place of
    // the port's list.
    setObjectName(QStringLiteral("zentorraCsPanel"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Shown until the browser's window is ready; the cover below takes over while a page loads in
    // a view that already exists.
    spinner_ = csScreen(ctx, QStringLiteral("csStarting"), true, {});

    auto* loadingText = csLine(ctx, TextStyle::bodyMedium, QStringLiteral("csLoadingText"));
    auto* loadingHint = csLine(ctx, TextStyle::bodySmall, QStringLiteral("csLoadingHint"));
    cover_ = csScreen(ctx, QStringLiteral("csLoading"), true, {loadingText, loadingHint});

    auto* failedText = csLine(ctx, TextStyle::bodyMedium, QStringLiteral("csAllFailedText"));
    auto* buttons = new CsButtonRow;
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight, buttons);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(12);
    auto* reload = new CommonButton(ctx, CommonButton::Kind::filled);
    reload->setObjectName(QStringLiteral("csReload"));
    reload->setIconGlyph(icons::glyph(icons::refresh));
    auto* external = new CommonButton(ctx, CommonButton::Kind::outlined);
    external->setObjectName(QStringLiteral("csOpenExternal"));
    external->setIconGlyph(icons::glyph(icons::openInNew));
    row->addWidget(reload);
    row->addWidget(external);
    failure_ = csScreen(ctx, QStringLiteral("csAllFailed"), false, {failedText, buttons});

    auto* unavailableText = csLine(ctx, TextStyle::bodyMedium, QStringLiteral("csUnavailableText"));
    auto* unavailableOpen = new CommonButton(ctx, CommonButton::Kind::filled);
    unavailableOpen->setObjectName(QStringLiteral("csUnavailableOpen"));
    unavailableOpen->setIconGlyph(icons::glyph(icons::openInNew));
    unavailableView_ =
        csScreen(ctx, QStringLiteral("csUnavailable"), false, {unavailableText, unavailableOpen});

    for (QWidget* w : {spinner_, cover_, failure_, unavailableView_})
        stack_->addWidget(w);
    connect(reload, &QAbstractButton::clicked, this, &ZentorraCsPanel::reloadFromFirst);
    connect(external, &QAbstractButton::clicked, this, &ZentorraCsPanel::launchExternal);
    connect(unavailableOpen, &QAbstractButton::clicked, this, &ZentorraCsPanel::launchExternal);
    // The labels and buttons above are created without text, and this handler is where they get
    // it, so a new one needs its line here too.
    onRetranslate(ctx, this, [=, this] {
        const AppLocalizations& l = ctx_.l10n();
        loadingText->setText(l.ztCsLoading());
        loadingHint->setText(l.ztCsLoadingHint());
        failedText->setText(l.ztCsAllFailed());
        reload->setText(l.ztCsReload());
        external->setText(l.ztOpenSupportInBrowser());
        unavailableText->setText(l.ztLiveChatUnavailableUseBrowser());
        unavailableOpen->setText(l.ztOpenSupportInBrowser());
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // The binding's first call brings the present value and not a request, so it is swallowed;
    // otherwise creating a panel would count as a reload. The flag sits behind a shared pointer so
    // that copies of the handler share it.
    auto first = std::make_shared<bool>(true);
    bindState(ctx, zentorraCsReloadTickProvider, this, [this, first](int) {
        if (std::exchange(*first, false)) return;
        reloadFromFirst();
    });
    applyView();
}

// The browser is deleted here and not left to the child cleanup in QWidget's destructor, which
// runs after the panel's members are gone. Its signals and callbacks thus end while the panel is
// still whole.
ZentorraCsPanel::~ZentorraCsPanel() {
    loadTimer_.stop();
    revealTimer_.stop();
    if (browser_) delete browser_.data();
}

void ZentorraCsPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Hiding and showing the panel again, as the keep-alive host does, must not build a second
    // browser or lose the running page.
    if (std::exchange(started_, true)) return;
    initBrowser();
}

// Missing hosts and a missing browser are thrown, so they end in the same handler as an exception
// from the factory or from start(): one log line and onBrowserFailed. The signals are connected
// before start(), so one emitted during that call is not lost.
void ZentorraCsPanel::initBrowser() {
    try {
        if (hosts_.isEmpty()) throw AppError(ErrorKind::internal, "no customer-service host");
        const ZentorraCsBrowserFactory& factory = csBrowserFactory();
        ViewContext* c = &ctx_;
        // Looks up the port at the moment a certificate is judged and holds the context, not the
        // panel.
        const CsAuthorities authorities = [c](const QUrl& url) {
            SupportPort* support = c->ports().support;
            return support ? support->extraAuthoritiesFor(url) : QList<QSslCertificate>();
        };
        browser_ = factory ? factory(hosts_, this) : new CsPageBrowser(hosts_, authorities, this);
        if (!browser_) throw AppError(ErrorKind::internal, "no browser");
        connect(browser_, &ZentorraCsBrowser::ready, this, [this] {
            // CsPageBrowser starts its view again with each load, so ready may come more than
            // once; the view is added to the stack the first time only.
            if (ready_) return;
            ready_ = true;
            if (QWidget* w = browser_->widget(); w && stack_->indexOf(w) < 0) stack_->addWidget(w);
            applyView();
        });
        connect(browser_, &ZentorraCsBrowser::loaded, this, &ZentorraCsPanel::onLoaded);
        connect(browser_, &ZentorraCsBrowser::loadFailed, this, &ZentorraCsPanel::onError);
        connect(browser_, &ZentorraCsBrowser::message, this, &ZentorraCsPanel::handleMessage);
        connect(browser_, &ZentorraCsBrowser::openRequested, this, [this](const QUrl& url) {
            // Navigation off the customer-service hosts goes to the default browser, https only.
            if (url.scheme() != QLatin1String("https")) return;
            if (SupportPort* support = ctx_.ports().support) {
                auto opening = support->openExternalUrl(url);
                Q_UNUSED(opening);
            }
        });
        connect(browser_, &ZentorraCsBrowser::failed, this, [this](const QString& why) {
            // A view that never came up cannot be made here; one that ran and died is a failed page,
            // which a reload starts again.
            if (!ready_) {
                onBrowserFailed();
                return;
            }
            commonPrint().log(QStringLiteral("[cs] page ended: ") + why, LogLevel::warning);
            loadTimer_.stop();
            revealTimer_.stop();
            // A timeout or reveal that still belongs to this load now holds an old number and does
            // nothing.
            ++loadSeq_;
            loading_ = false;
            allFailed_ = true;
            applyView();
        });
        browser_->start();
        loadCurrent();
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("[cs] browser init failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
        onBrowserFailed();
    }
}

// Gives up on the embedded view for the life of this panel: reloadFromFirst does nothing once
// unavailable_ is set. The flag also makes a second report harmless, so the default browser is
// opened once and not twice.
void ZentorraCsPanel::onBrowserFailed() {
    if (unavailable_) return;
    loadTimer_.stop();
    unavailable_ = true;
    ready_ = false;
    if (browser_) {
        if (QWidget* w = browser_->widget()) stack_->removeWidget(w);
        // Deletion is deferred because this method can be running inside a signal of that very
        // browser.
        browser_->deleteLater();
        browser_ = nullptr;
    }
    applyView();
    launchExternal();
    // The support page lets the panel go once it is left.
    QPointer<ZentorraCsPanel> self(this);
    // Queued so that the state changes after the current call has returned. The change runs the
    // keep-alive host's sync(), which may remove this panel, hence also the guarded pointer.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->ctx_.state().notifier(csAliveProvider).destroy();
        },
        Qt::QueuedConnection);
}

// Starts one attempt on the host at hostIndex_. The time limit is set before the page is asked
// for, so a host that never answers is given up as well.
void ZentorraCsPanel::loadCurrent() {
    loadTimer_.stop();
    revealTimer_.stop();
    loading_ = true;
    allFailed_ = false;
    // The number ties timers to their attempt. If the first host runs as load 1 and the second as
    // load 2, a callback still holding 1 finds 2 and returns.
    const quint64 seq = ++loadSeq_;
    loadTimer_.start(kLoadLimitMs, [this, seq] {
        if (seq == loadSeq_) nextHost(QStringLiteral("timeout"));
    });
    applyView();
    // The user is read at each load, so a reload after signing in carries the e-mail.
    const std::optional<ZentorraUser> user = ctx_.state().read(zentorraSessionViewProvider).user;
    const QUrl url = zentorraCsUri(hosts_, user && user->email ? *user->email : QString(), true, hostIndex_,
                                   csAppVersionOf(ctx_));
    if (!browser_) return;
    try {
        browser_->load(url);
    } catch (...) {
        // loading_ is still set, so this goes straight on to the next host; the chain of calls
        // ends at the last one.
        onError(QStringLiteral("load exception"));
    }
}

// The cover stays for a short delay after the load has finished. The time limit keeps running and
// loading_ stays set until the reveal, so an error during the delay still moves on to the next
// host.
void ZentorraCsPanel::onLoaded() {
    const quint64 seq = loadSeq_;
    revealTimer_.start(kRevealDelayMs, [this, seq] {
        if (seq != loadSeq_ || !loading_) return;
        loadTimer_.stop();
        loading_ = false;
        applyView();
    });
}

// An error that arrives after the reveal, or after all hosts have failed, changes nothing: the
// view on show stays.
void ZentorraCsPanel::onError(const QString& reason) {
    if (loading_) nextHost(reason);
}

// Goes through the list once without starting over. With two hosts, a failure at index 0 loads
// index 1; a failure there finds 1 + 1 not below 2 and shows the failure view until a reload
// resets the index.
void ZentorraCsPanel::nextHost(const QString& reason) {
    loadTimer_.stop();
    commonPrint().log(QStringLiteral("[cs] host#%1 载入失败(").arg(hostIndex_) + reason +
                          QStringLiteral("),换下一个入口"),
                      LogLevel::warning);
    if (hostIndex_ + 1 < hosts_.size()) {
        ++hostIndex_;
        loadCurrent();
        return;
    }
    ++loadSeq_; // a late completion of the last load shows nothing
    loading_ = false;
    allFailed_ = true;
    applyView();
}

// The index is reset even before the first showing, so showEvent will begin with the first host;
// the load itself is left to that event.
void ZentorraCsPanel::reloadFromFirst() {
    hostIndex_ = 0;
    if (unavailable_ || !started_) return;
    loadCurrent();
}

// Opens the first host's page in the default browser, with embed set to 0 and the e-mail in the
// query, whichever host the panel had reached. The handlers below keep the context and a copy of
// the address, and nothing of the panel.
void ZentorraCsPanel::launchExternal() {
    const std::optional<ZentorraUser> user = ctx_.state().read(zentorraSessionViewProvider).user;
    const QUrl url =
        zentorraCsUri(hosts_, user && user->email ? *user->email : QString(), false, 0, csAppVersionOf(ctx_));
    SupportPort* support = ctx_.ports().support;
    ViewContext* ctx = &ctx_;
    // Without a browser the page's address stands ready to copy, without the e-mail the query adds for the
    // browser: what the user copies or sends on does not carry the account.
    const QUrl shown = zentorraCsUri(hosts_, QString(), false, 0, csAppVersionOf(ctx_));
    const auto opened = [ctx, shown](bool ok) {
        if (ok) return;
        // Without hosts there is no address to offer for copying, so a message has to do.
        if (shown.isEmpty()) {
            if (ctx->services()) ctx->services()->showNotifier(ctx->l10n().ztCannotOpenSupportManually());
            return;
        }
        runForView(showZentorraAddressDialog(*ctx, ctx->l10n().ztOpenSupportInBrowser(),
                                             ctx->l10n().ztCannotOpenSupportManually(), shown),
                   nullptr, std::function<void()>{});
    };
    const auto failed = [ctx](QString) {
        if (ctx->services()) ctx->services()->showNotifier(ctx->l10n().ztOpenSupportFailedRetry());
    };
    // A missing port or address takes the same way as a browser that did not open.
    if (!support || url.isEmpty()) {
        opened(false);
        return;
    }
    runForView(support->openExternalUrl(url), this, std::function<void(bool)>(opened),
               std::function<void(QString)>(failed));
}

void ZentorraCsPanel::handleMessage(const QString& text, const QUrl& pageUrl) {
    // Only a page on a customer-service host speaks for customer service.
    if (!onCsHost(pageUrl, hosts_)) return;
    // Text that is no known command is dropped without an answer.
    const std::optional<ZentorraCsMessage> m = zentorraCsMessage(text);
    if (!m) return;
    switch (m->kind) {
    case ZentorraCsMessage::Kind::open:
        if (SupportPort* support = ctx_.ports().support) {
            auto opening = support->openExternalUrl(m->url);
            Q_UNUSED(opening);
        }
        return;
    case ZentorraCsMessage::Kind::feedback:
        // A kept panel goes on running its page while hidden, so the sheet opens only if the user
        // can see the chat it came from.
        if (isVisible()) runForView(showZentorraFeedbackSheet(ctx_), this, std::function<void()>{});
        return;
    case ZentorraCsMessage::Kind::close:
        break;
    }
    if (!isVisible()) return;
    // A panel on a pushed page closes by popping that page. Where nothing can be popped, the panel
    // gives up its keep-alive state and the overlay is closed, which covers the wide layout.
    if (Navigator* nav = Navigator::of(this); nav && nav->canPop()) {
        nav->pop();
        return;
    }
    ctx_.state().notifier(csAliveProvider).destroy();
    ctx_.state().notifier(contentOverlayProvider).close();
}

// Derives the visible view from the flags, so code that changes one of them has to call this
// afterwards. The order of the tests is the rule: an unavailable browser outranks everything, a
// view that is not ready outranks the state of its page, and failure outranks loading.
void ZentorraCsPanel::applyView() {
    if (unavailable_)
        stack_->setCurrentWidget(unavailableView_);
    else if (!ready_ || !browser_ || !browser_->widget())
        stack_->setCurrentWidget(spinner_);
    else if (allFailed_)
        stack_->setCurrentWidget(failure_);
    else if (loading_)
        stack_->setCurrentWidget(cover_);
    else
        stack_->setCurrentWidget(browser_->widget());
}

// Paints the theme's surface colour behind the stacked views; the constructor's connection to
// Theme::changed repaints it when the theme changes.
void ZentorraCsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

// Opens customer service where the present layout has room for it. If the chat is already on show,
// as the overlay or as the support page with no overlay above it, asking again means a reload and
// no navigation.
void openZentorraCs(ViewContext& ctx) {
    StateContainer& c = ctx.state();
    const bool narrow = csNarrow(ctx);
    const ContentOverlay overlay = c.read(contentOverlayProvider);
    const PageLabel page = c.read(currentPageLabelProvider);
    if (overlay == ContentOverlay::cs || (overlay == ContentOverlay::none && page == PageLabel::support)) {
        c.notifier(zentorraCsReloadTickProvider).bump();
        return;
    }
    bool hasSupport = false;
    for (const NavigationItem& item : c.read(navigationStateProvider).navigationItems)
        hasSupport = hasSupport || item.label == PageLabel::support;
    if (hasSupport) {
        // In the narrow layout pushed pages may lie over the support page, so they are removed
        // first.
        if (narrow)
            if (OverlayHost* host = ctx.overlay())
                if (Navigator* nav = host->window()->findChild<Navigator*>()) nav->popToRoot();
        // The keep-alive host counts the support page as visible only while no overlay is open, so
        // choosing the page alone would leave its panel hidden.
        c.notifier(contentOverlayProvider).close();
        c.notifier(currentPageLabelProvider).setValue(PageLabel::support);
        return;
    }
    if (!narrow) {
        c.notifier(contentOverlayProvider).setValue(ContentOverlay::cs);
        return;
    }
    // A narrow window without a support page gets the panel as a page of its own. The panel comes
    // from the same registry entry as the overlay's, and the box layout gives it its parent.
    auto* page_ = new QWidget;
    page_->setObjectName(QStringLiteral("csPushedPage"));
    auto* box = new QVBoxLayout(page_);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(appScreens().panel(ContentOverlay::cs, ctx, nullptr));
    QWidget* from = ctx.overlay() ? ctx.overlay()->window() : nullptr;
    auto pushing = pushPage(ctx, from, page_);
    Q_UNUSED(pushing);
}

// ---- the support page -------------------------------------------------------------------------------------

ZentorraCsKeepAliveHost::ZentorraCsKeepAliveHost(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("csKeepAliveHost"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // These are the three states sync() reads. It compares the wanted panel with the present one,
    // so repeated calls and any order of changes lead to the same result.
    bindState(ctx, contentOverlayProvider, this, [this](ContentOverlay) { sync(); });
    bindState(ctx, currentPageLabelProvider, this, [this](PageLabel) { sync(); });
    bindState(ctx, csAliveProvider, this, [this](bool) { sync(); });
}

// Creates, hides or drops the panel to fit the state. On the support page a panel exists and is
// visible. After the user leaves, it stays hidden with its chat while csAliveProvider holds true,
// and is removed once that turns false.
void ZentorraCsKeepAliveHost::sync() {
    StateContainer& c = ctx_.state();
    const bool visible = c.read(contentOverlayProvider) == ContentOverlay::none &&
                         c.read(currentPageLabelProvider) == PageLabel::support;
    const bool keep = visible || c.read(csAliveProvider);
    if (keep && !panel_) {
        panel_ = new ZentorraCsPanel(ctx_, this);
        layout()->addWidget(panel_);
    } else if (!keep && panel_) {
        // Deletion is deferred, so the panel is hidden at once and the pointer cleared; a sync()
        // that comes before the deletion can then build a new panel.
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    if (panel_) {
        panel_->setEnabled(visible); // no keyboard focus while it is out of view
        panel_->setVisible(visible);
    }
}

ZentorraSupportPage::ZentorraSupportPage(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zentorraSupportPage"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new CommonScaffold(ctx, this);
    auto* reload = new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::refresh));
    reload->setObjectName(QStringLiteral("supportReload"));
    ViewContext* c = &ctx;
    // Goes through the shared tick, so the button needs no pointer to a panel, which the host may
    // have replaced since.
    connect(reload, &QAbstractButton::clicked, this,
            [c] { c->state().notifier(zentorraCsReloadTickProvider).bump(); });
    scaffold->setActions({reload});
    host_ = new ZentorraCsKeepAliveHost(ctx);
    scaffold->setBody(host_);
    box->addWidget(scaffold);
    onRetranslate(ctx, this, [scaffold, reload, c] {
        scaffold->setTitle(c->l10n().text(QStringLiteral("support")));
        reload->setToolTip(c->l10n().ztCsReload());
    });
}

} // namespace qv
