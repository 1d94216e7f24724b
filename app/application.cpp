#include "application.h"

#include "common/app_name.h"
#include "common/print.h"
#include "l10n/app_localizations.h"
#include "manager/status_manager.h"
#include "manager/theme_manager.h"
#include "models/config.h"
#include "providers/app_state.h"
#include "providers/config_state.h"
#include "providers/global_services.h"
#include "widgets/dialog.h"
#include "widgets/focus.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// A text button of the dialog frame.
class DialogButton : public QWidget {
public:
    DialogButton(ViewContext& ctx, QString text, QWidget* parent)
        : QWidget(parent), ctx_(ctx), text_(std::move(text)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        trackKeyboardFocus();
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }
    std::function<void()> onPressed;
    QSize sizeHint() const override {
        const QFontMetrics fm(ctx_.theme().font(TextStyle::labelLarge));
        return {fm.horizontalAdvance(text_) + 24, int(ctx_.theme().ap(40))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ctx_.theme();
        if (underMouse() || showsKeyboardFocus(this)) {
            p.setPen(Qt::NoPen);
            p.setBrush(opacity10(t.color(SchemeRole::primary)));
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        p.setFont(t.font(TextStyle::labelLarge));
        p.setPen(t.color(SchemeRole::primary));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onPressed)
            onPressed();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Space || e->key() == Qt::Key_Enter) &&
            onPressed)
            onPressed();
        else
            QWidget::keyPressEvent(e);
    }

private:
    ViewContext& ctx_;
    QString text_;
};

// The dialog frame the controller's dialogs open in: a title, the content and a row of actions, on the
// high surface with rounded corners, at most 300 wide (plus padding) and 500 high.
QLabel* themedLabel(ViewContext& ctx, const QString& text, TextStyle style, SchemeRole role,
                    Qt::TextFormat format, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(format);
    label->setWordWrap(true);
    label->setText(text);
    label->setFont(ctx.theme().font(style));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ctx.theme().color(role));
    label->setPalette(pal);
    return label;
}

class DialogLayer : public OverlayLayer {
public:
    DialogLayer(ViewContext& ctx, const DialogRequest& request, QWidget* parent)
        : OverlayLayer(ctx, options(request), parent) {
        auto* card = new DialogSurface(ctx);
        card->setObjectName(QStringLiteral("rootDialog"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(24, 24, 24, 16);
        column->setSpacing(16);
        if (!request.title.isEmpty())
            column->addWidget(themedLabel(ctx, request.title, TextStyle::headlineSmall, SchemeRole::onSurface,
                                          Qt::PlainText, card));
        switch (request.kind) {
        case DialogRequest::Kind::message:
            column->addWidget(themedLabel(ctx, request.message, TextStyle::bodyMedium,
                                          SchemeRole::onSurfaceVariant, Qt::RichText, card));
            break;
        case DialogRequest::Kind::updatingMessages:
            for (const UpdatingMessage& m : request.updatingMessages) {
                column->addWidget(themedLabel(ctx, m.label, TextStyle::titleSmall, SchemeRole::onSurface,
                                              Qt::PlainText, card));
                column->addWidget(themedLabel(ctx, m.message, TextStyle::bodySmall,
                                              SchemeRole::onSurfaceVariant, Qt::PlainText, card));
            }
            break;
        case DialogRequest::Kind::element:
            if (request.element)
                if (QWidget* w = request.element(card)) column->addWidget(w);
            break;
        }
        auto* row = new QHBoxLayout;
        row->addStretch();
        for (const DialogAction& a : request.actions) {
            auto* b = new DialogButton(ctx, a.label, card);
            b->setObjectName(QStringLiteral("dialogAction"));
            const QVariant result = a.result;
            b->onPressed = [this, result] { close(result); };
            row->addWidget(b);
        }
        column->addLayout(row);
        setContent(card);
    }

protected:
    QRect contentGeometry(const QSize& layerSize) const override {
        QWidget* c = content();
        const int w = std::min(layerSize.width() - 48, 300 + 48);
        const int h = std::min({layerSize.height() - 48, 500 + 56, c ? c->heightForWidth(w) : 200});
        return QRect((layerSize.width() - w) / 2, (layerSize.height() - h) / 2, w, std::max(h, 0));
    }

private:
    static Options options(const DialogRequest& r) {
        Options o;
        o.blur = r.filter;
        return o;
    }
};

Brightness platformBrightness() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark
                                                                             : Brightness::light;
}

} // namespace

// ---- MainWindow ----------------------------------------------------------------------------------------

MainWindow::MainWindow(ViewContext& ctx, MainPageBuilder pages, QWidget* parent, RootBuilder root)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf8(kAppDisplayName));
    status_ = new StatusManager(ctx, this);
    stage_ = new QWidget;
    stage_->setObjectName(QStringLiteral("stage"));
    home_ = new HomePage(ctx, std::move(pages));
    navigator_ = new Navigator(ctx, root ? root(ctx, home_) : home_, stage_);
    navigator_->setObjectName(QStringLiteral("appNavigator"));
    status_->setChild(stage_);
    overlay_ = new OverlayHost(ctx, stage_);
    stage_->installEventFilter(this);
    // What Qt paints itself (scroll area viewports, text fields, tool tips) follows the scheme too.
    const auto applyPalette = [this] { setPalette(ctx_.theme().palette(palette())); };
    applyPalette();
    connect(&ctx.theme(), &Theme::changed, this, [this, applyPalette] {
        applyPalette();
        update();
    });
}

MainWindow::~MainWindow() {
    if (overlay_) overlay_->closeAll();
}

void MainWindow::setHeader(QWidget* header) {
    if (header_ && header_ != header) header_->deleteLater();
    header_ = header;
    if (header) {
        header->setParent(stage_);
        header->show();
    }
    layoutStage();
}

void MainWindow::layoutStage() {
    const int top = header_ ? header_->sizeHint().height() : 0;
    if (header_) header_->setGeometry(0, 0, stage_->width(), top);
    navigator_->setGeometry(0, top, stage_->width(), std::max(0, stage_->height() - top));
    overlay_->raise();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    status_->setGeometry(rect());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == stage_ && e->type() == QEvent::Resize) layoutStage();
    return QWidget::eventFilter(watched, e);
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

bool MainWindow::back() {
    if (overlay_->back()) return true;
    if (navigator_->canPop()) return navigator_->back();
    return home_->back();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    e->ignore();
    emit closeRequested();
}

void MainWindow::showNotifier(const QString& text, const std::optional<MessageAction>& action) {
    status_->message(text, action);
}

QCoro::Task<std::optional<QVariant>> MainWindow::showDialog(DialogRequest request) {
    auto* layer = new DialogLayer(ctx_, request, nullptr);
    auto waiting = overlay_->open(layer);
    co_return co_await std::move(waiting);
}

// ---- Application ---------------------------------------------------------------------------------------

Application::Application(Parts parts, Hooks hooks, QObject* parent)
    : QObject(parent), state_(*parts.state), services_(parts.services), hooks_(std::move(hooks)) {
    ctx_ =
        std::make_unique<ViewContext>(ViewContext::Parts{&state_, &theme_, &render_, services_, parts.clock});
    autoUpdate_ = std::make_unique<Timer>(ctx_->clock());
    state_.notifier(systemBrightnessProvider).setValue(platformBrightness());
    window_ = std::make_unique<MainWindow>(*ctx_, std::move(parts.pages), nullptr, std::move(parts.root));
    window_->resize(kInitialWidth, kInitialHeight);
    // The theme first, so that the window's first frame already paints in the chosen scheme and scale.
    themeManager_ = std::make_unique<ThemeManager>(*ctx_, window_->status());
    if (services_) services_->setShowHost(window_.get());
    connect(window_.get(), &MainWindow::closeRequested, this, &Application::requestClose);
    // The interface language follows the setting; none follows the system's.
    applyLocale(state_.read(appSettingProvider).locale);
    auto last = std::make_shared<std::optional<QString>>(state_.read(appSettingProvider).locale);
    bindState(*ctx_, appSettingProvider, this, [this, last](const AppSettingProps& s) {
        if (s.locale == *last) return;
        *last = s.locale;
        applyLocale(s.locale);
    });
}

Application::~Application() {
    *alive_ = false;
    autoUpdate_.reset();
    if (services_ && services_->showHost() == window_.get()) services_->setShowHost(nullptr);
    // Managers go before the window they watch, inner first.
    while (!managers_.empty())
        managers_.pop_back();
    themeManager_.reset();
    window_.reset();
}

void Application::attachManager(std::unique_ptr<QObject> manager) {
    managers_.push_back(std::move(manager));
}

void Application::applyLocale(const std::optional<QString>& locale) {
    const std::optional<Locale> chosen = getLocaleForString(locale);
    AppLocalizations::load(chosen ? *chosen : systemLocales().first());
    ctx_->notifyLocaleChanged();
}

void Application::show() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (attached_) return;
    attached_ = true;
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, [this] { attachAfterFirstFrame(); });
}

QCoro::Task<void> Application::attachAfterFirstFrame() {
    const std::shared_ptr<bool> alive = alive_;
    if (hooks_.attach) {
        try {
            auto attaching = hooks_.attach();
            co_await std::move(attaching);
        } catch (const std::exception& e) {
            commonPrint().log(QStringLiteral("attach failed: ") + QString::fromUtf8(e.what()),
                              LogLevel::error);
        }
    }
    if (!*alive) co_return;
    armAutoUpdate();
    if (hooks_.listenLinks) hooks_.listenLinks();
}

void Application::armAutoUpdate() {
    // One shot at a time: the next is armed when the update has finished, so two runs never overlap.
    autoUpdate_->start(kAutoUpdateMs, [this] {
        const std::shared_ptr<bool> alive = alive_;
        const auto run = [this, alive]() -> QCoro::Task<void> {
            if (hooks_.autoUpdateProfiles) {
                try {
                    auto updating = hooks_.autoUpdateProfiles();
                    co_await std::move(updating);
                } catch (const std::exception& e) {
                    commonPrint().log(QStringLiteral("automatic profile update failed: ") +
                                          QString::fromUtf8(e.what()),
                                      LogLevel::warning);
                }
            }
            if (*alive) armAutoUpdate();
        };
        autoUpdateRun_ = run;
        autoUpdateRun_();
    });
}

void Application::requestClose() {
    if (closeHandler_)
        closeHandler_();
    else
        QCoreApplication::quit();
}

void Application::connectivityChanged(const QList<ConnectivityKind>& kinds) {
    static const char* const names[] = {"wifi", "vpn", "ethernet", "mobile", "bluetooth", "none", "other"};
    QStringList text;
    for (ConnectivityKind k : kinds)
        text << QStringLiteral("ConnectivityKind.") + QString::fromLatin1(names[int(k)]);
    commonPrint().log(QStringLiteral("connectivityChanged [") + text.join(QStringLiteral(", ")) +
                      QLatin1Char(']'));
    if (hooks_.updateLocalIp) hooks_.updateLocalIp();
    const bool vpn = kinds.contains(ConnectivityKind::vpn);
    // A VPN connection that came or went (such as the client's own TUN device) starts no check.
    if (vpn == previousVpn_) {
        if (hooks_.checkIp)
            hooks_.checkIp();
        else
            state_.notifier(checkIpNumProvider).add();
    }
    previousVpn_ = vpn;
}

} // namespace qv
