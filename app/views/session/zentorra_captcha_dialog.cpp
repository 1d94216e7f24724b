/*
 * Shows a web captcha in an overlay and closes with the token that its page posts. The page view
 * is created on the first show and given the first host's address; a failed load moves on to the
 * next host, and after the last one the error view offers a retry. Failures, readiness and retries
 * change a few flags, and applyView turns those into the loading, page or error view. Once a token
 * is accepted, late failures and messages are ignored. The coroutine at the end opens the dialog
 * and passes the result to its caller.
 */
#include "views/session/zentorra_captcha_dialog.h"

#include "models/error.h"
#include "models/print.h"
#include "views/session/zentorra_captcha.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/dialog.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "widgets/web_page_view.h"
#include "zentorra/session/session_port.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int kCaptchaRadius = 24;
constexpr int kCaptchaPad = 16;
constexpr char kBridgeName[] = "qvCaptcha";

bool isWebAddress(const QUrl& url) {
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

} // namespace

// Builds the frame with its loading and error views; the page view comes later, from showEvent.
// hosts_ is a copy taken here, so host indexes, the permitted pages and the origin checks keep
// using the same list for the dialog's lifetime.
ZentorraCaptchaDialog::ZentorraCaptchaDialog(ViewContext& ctx, SessionPort& services, QString siteKey,
                                             bool dark)
    : OverlayLayer(ctx,
                   [] {
                       Options o;
                       o.barrier = true;
                       o.dismissible = false; // a tap outside does not close it
                       o.blur = true;
                       return o;
                   }()),
      services_(services), siteKey_(std::move(siteKey)), dark_(dark), hosts_(services.hosts()) {
    setObjectName(QStringLiteral("ztCaptchaDialog"));
    frame_ = new DialogSurface(ctx, kCaptchaRadius, this);
    auto* v = new QVBoxLayout(frame_);
    v->setContentsMargins(kCaptchaPad, 8, kCaptchaPad, kCaptchaPad);
    v->setSpacing(8);
    auto* head = new QHBoxLayout;
    title_ = new QLabel(frame_);
    title_->setTextFormat(Qt::PlainText);
    auto* close =
        new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::close), frame_);
    close->setObjectName(QStringLiteral("ztCaptchaClose"));
    // The local button is named close too, so the member function has to be reached through this.
    connect(close, &QAbstractButton::clicked, this, [this] { this->close(); });
    head->addWidget(title_, 1);
    head->addWidget(close);
    v->addLayout(head);

    auto* body = new QWidget(frame_);
    // The fixed height keeps the dialog from changing size when the stack switches between
    // loading, error and page.
    body->setFixedHeight(kBodyHeight);
    body_ = new QStackedLayout(body);
    loading_ = new QWidget(body);
    {
        auto* l = new QVBoxLayout(loading_);
        auto* ring = new CommonCircleLoading(ctx, loading_);
        ring->setFixedSize(32, 32);
        l->addWidget(ring, 0, Qt::AlignCenter);
    }
    errorView_ = new QWidget(body);
    errorView_->setObjectName(QStringLiteral("ztCaptchaError"));
    {
        auto* l = new QVBoxLayout(errorView_);
        l->setContentsMargins(0, 0, 0, 0);
        errorText_ = new QLabel(errorView_);
        errorText_->setWordWrap(true);
        errorText_->setAlignment(Qt::AlignCenter);
        errorDetail_ = new QLabel(errorView_);
        // The detail carries text from outside this class, so it is shown literally rather than
        // interpreted as rich text.
        errorDetail_->setTextFormat(Qt::PlainText);
        errorDetail_->setAlignment(Qt::AlignCenter);
        retry_ = new CommonButton(ctx, CommonButton::Kind::tonal, QString(), errorView_);
        retry_->setObjectName(QStringLiteral("ztCaptchaRetry"));
        connect(retry_, &QAbstractButton::clicked, this, [this] { retryAll(); });
        l->addStretch(1);
        l->addWidget(errorText_);
        l->addWidget(errorDetail_);
        l->addWidget(retry_, 0, Qt::AlignHCenter);
        l->addStretch(1);
    }
    body_->addWidget(loading_);
    body_->addWidget(errorView_);
    v->addWidget(body);
    setContent(frame_);

    // Fonts and palette colours are copied into the labels, so they must be set again whenever the
    // theme changes.
    const auto restyle = [this] {
        const Theme& t = ctx_.theme();
        title_->setFont(t.font(TextStyle::titleLarge));
        errorText_->setFont(t.font(TextStyle::bodyMedium));
        errorDetail_->setFont(t.font(TextStyle::bodySmall));
        QPalette pal = frame_->palette();
        pal.setColor(QPalette::WindowText, t.color(SchemeRole::onSurface));
        frame_->setPalette(pal);
        QPalette dp = errorDetail_->palette();
        dp.setColor(QPalette::WindowText, t.color(SchemeRole::onSurfaceVariant));
        errorDetail_->setPalette(dp);
    };
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, restyle);
    onRetranslate(ctx, this, [this, close] {
        const AppLocalizations& l = ctx_.l10n();
        title_->setText(l.ztCaptchaTitle());
        close->setToolTip(l.ztCancel());
        errorText_->setText(l.ztCaptchaUnavailable());
        retry_->setText(l.ztRetry());
    });
    applyView();
}

// Stops a view that is still running when the dialog goes; after onEnded there is none left and
// teardown only resets the ready flag.
ZentorraCaptchaDialog::~ZentorraCaptchaDialog() {
    teardown();
}

// Centres the frame, leaving at least 20 pixels on either side. A layer 800 wide gives the full
// 360 at x = 220; one 340 wide gives 300 at x = 20. The height follows the frame's own size hint.
QRect ZentorraCaptchaDialog::contentGeometry(const QSize& layer) const {
    const int w = std::min(kMaxWidth, layer.width() - 40);
    const int h = frame_->sizeHint().height();
    return QRect((layer.width() - w) / 2, (layer.height() - h) / 2, w, h);
}

void ZentorraCaptchaDialog::showEvent(QShowEvent* e) {
    OverlayLayer::showEvent(e);
    // A widget can be shown more than once; the flag keeps a second show from creating another
    // page view.
    if (!started_) {
        started_ = true;
        initWindows();
    }
}

// value() gives a default string for an index out of range, where operator[] would require a valid
// one.
QUrl ZentorraCaptchaDialog::pageUri(int index) const {
    return zentorraCaptchaPageUrl(hosts_.value(index), siteKey_, dark_);
}

// Creates, connects and starts the page view, then loads the first host. It runs on the first show
// and again from retryAll when the previous view was torn down. Signals are connected before
// start() so that an early failure or ready report is not missed.
void ZentorraCaptchaDialog::initWindows() {
    try {
        // Without hosts there is nothing to load; the throw takes the same route to the error view
        // as a failed start.
        if (hosts_.isEmpty()) throw AppError(ErrorKind::internal, "no panel origin");
        WebPageOptions options;
        // Main-frame navigation stays on the captcha page; anything else opens in the default browser.
        for (const QString& host : hosts_)
            options.pages << host + QString::fromLatin1(kZentorraCaptchaPath);
        // The view's channel and the bridge script must use the same name, or messages from the
        // page would not reach onMessage.
        options.channel = QString::fromLatin1(kBridgeName);
        options.script = zentorraCaptchaBridgeScript(hosts_, options.channel);
        options.background = ctx_.theme().color(SchemeRole::surfaceContainerHigh);
        view_ = new WebPageView(std::move(options), frame_);
        view_->setObjectName(QStringLiteral("ztCaptchaView"));
        // Both conditions must hold: the address is on one of the hosts, and the chain verifies
        // for that host name against the service's extra authorities. The origin test comes first,
        // so other addresses are refused without checking their chain.
        view_->setCertificatePolicy([this](const QUrl& url, const QList<QSslCertificate>& chain) {
            return isZentorraCaptchaOrigin(url, hosts_) &&
                   zentorraChainEndsIn(chain, services_.extraCaCertificates(), url.host());
        });
        connect(view_, &WebPageView::loadChanged, this,
                [this](WebPageView::Load status, const QUrl&, const QString& error, int code) {
                    if (status != WebPageView::Load::failed) return;
                    // A failure without text still needs something to show, so code 7 becomes
                    // "error 7".
                    onLoadError(error.isEmpty() ? QStringLiteral("error %1").arg(code) : error);
                });
        connect(view_, &WebPageView::messagePosted, this, &ZentorraCaptchaDialog::onMessage);
        connect(view_, &WebPageView::openRequested, this, [this](const QUrl& url) {
            // Other schemes, such as mailto, are dropped instead of being passed to the system.
            if (isWebAddress(url)) services_.openUrl(url);
        });
        connect(view_, &WebPageView::windowReady, this, [this] {
            ready_ = true;
            applyView();
        });
        connect(view_, &WebPageView::ended, this, &ZentorraCaptchaDialog::onEnded);
        body_->addWidget(view_);
        view_->start();
        loadHost(0);
    } catch (const std::exception& e) {
        // onEnded removes a view that was already created before the exception and updates the
        // display itself, hence the return.
        onEnded(QString::fromUtf8(e.what()));
        return;
    }
    applyView();
}

// Handles a page program that could not start or that ended by itself. The view is discarded and
// no further host is tried, unlike onLoadError, which keeps the view and moves on. Since view_ is
// then null, Retry builds a new one.
void ZentorraCaptchaDialog::onEnded(const QString& why) {
    if (done_) return;
    lastError_ = why;
    commonPrint().log(QStringLiteral("[captcha] browser init failed: ") + why, LogLevel::warning);
    teardown();
    failed_ = true;
    applyView();
}

void ZentorraCaptchaDialog::loadHost(int index) {
    hostIndex_ = index;
    if (view_) view_->load(pageUri(index));
}

void ZentorraCaptchaDialog::onLoadError(const QString& name) {
    if (done_) return;
    lastError_ = name;
    commonPrint().log(QStringLiteral("[captcha] host#%1 load error: ").arg(hostIndex_) + name,
                      LogLevel::warning);
    nextHost();
}

// Tries the next host or gives up after the last. With three hosts, a failure at index 1 loads
// index 2, because 2 < 3; a failure there finds 3 < 3 false and shows the error view. The failed_
// test keeps further failure reports from restarting the round.
void ZentorraCaptchaDialog::nextHost() {
    if (done_ || failed_) return;
    if (hostIndex_ + 1 < hosts_.size()) {
        loadHost(hostIndex_ + 1);
    } else {
        failed_ = true;
        applyView();
    }
}

// Clears the failure before anything is loaded, since nextHost refuses to advance while failed_ is
// set. A surviving view is reused; otherwise initWindows creates one and loads the first host.
void ZentorraCaptchaDialog::retryAll() {
    failed_ = false;
    hostIndex_ = 0;
    if (!view_) {
        initWindows();
        return;
    }
    loadHost(0);
    applyView();
}

void ZentorraCaptchaDialog::onMessage(const QString& text, const QUrl& pageUrl) {
    if (done_ || !view_ || isClosing()) return;
    // Only a page on a panel origin may hand over a token.
    if (!isZentorraCaptchaOrigin(pageUrl, hosts_)) return;
    const std::optional<QString> token = zentorraCaptchaTokenFrom(text);
    if (!token) return;
    // Set before closing, so that a load error or program end arriving during the close changes
    // nothing and a second message cannot close the dialog again.
    done_ = true;
    close(QVariant(*token));
}

// Derives the visible view from the flags, so it must be called after they change. Failure takes
// precedence over a ready page, and loading is what remains when neither applies.
void ZentorraCaptchaDialog::applyView() {
    errorDetail_->setVisible(failed_ && lastError_);
    if (lastError_) {
        const QFontMetrics fm(errorDetail_->font());
        const int w = std::max(100, kMaxWidth - 2 * kCaptchaPad);
        // At most two lines, the rest cut with an ellipsis.
        QString first = *lastError_, second;
        const QString elided = fm.elidedText(*lastError_, Qt::ElideRight, w);
        if (elided != *lastError_) {
            int cut = int(lastError_->size());
            // Shortens the first line one character at a time until it fits the width, 360 - 2 *
            // 16 = 328 pixels. The remainder becomes the second line, which is elided if it is
            // still too long.
            while (cut > 0 && fm.horizontalAdvance(lastError_->left(cut)) > w)
                --cut;
            first = lastError_->left(cut);
            second = fm.elidedText(lastError_->mid(cut), Qt::ElideRight, w);
        }
        errorDetail_->setText(second.isEmpty() ? first : first + QLatin1Char('\n') + second);
    }
    if (failed_)
        body_->setCurrentWidget(errorView_);
    else if (ready_ && view_)
        body_->setCurrentWidget(view_);
    else
        body_->setCurrentWidget(loading_);
}

// Takes the view out of the stack before stopping it and clears the pointer, so later calls see
// that no page exists. It may be called repeatedly.
void ZentorraCaptchaDialog::teardown() {
    if (view_) {
        body_->removeWidget(view_);
        view_->stop();
        view_->hide();
        view_->deleteLater(); // this may run inside one of its signals
        view_ = nullptr;
    }
    // A replacement view must report its own window ready before applyView shows it.
    ready_ = false;
}

QCoro::Task<std::optional<QString>> showZentorraCaptcha(ViewContext& ctx, SessionPort& services,
                                                        QString siteKey, bool dark) {
    OverlayHost* host = ctx.overlay();
    // Without an overlay the caller gets the same empty result as when the user closes the dialog.
    if (!host) co_return std::nullopt;
    auto* dialog = new ZentorraCaptchaDialog(ctx, services, std::move(siteKey), dark);
    auto opened = host->openFor<QString>(dialog);
    std::optional<QString> token = co_await std::move(opened);
    co_return token;
}

} // namespace qv
