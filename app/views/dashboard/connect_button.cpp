#include "views/dashboard/connect_button.h"

#include "base/fixed_list.h"
#include "database/storage_notifiers.h"
#include "providers/setup/start_requests.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"
#include "views/account/zentorra_onboarding.h"
#include "views/dashboard/connect_button_accessible.h"
#include "views/dashboard/connect_halo.h"
#include "views/hints/zentorra_tour.h"
#include "widgets/buttons.h"
#include "widgets/motion.h"
#include "widgets/scaffold.h"
#include "widgets/screen_routes.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAccessible>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr int kTop = 8, kAreaW = 200, kAreaH = 188, kLine = 20, kFace = 150;
// The tip's inset from the button's sides, its gap to the face and its widest.
constexpr int kTipInset = 16, kTipGapBelow = 10, kTipMaxW = 460;
const QColor kAmber(0xF5, 0x9E, 0x0B), kGreen(0x22, 0xC5, 0x5E);

// A coloured face under white text: the colour darkened as far as the text needs to stay readable.
QColor connectFace(const QColor& c) {
    return contrastingOn(c, Qt::white);
}

// The largest size of font at which text fits width, never above the font's own.
QFont fittedButtonFont(QFont f, const QString& text, qreal width) {
    const qreal w = QFontMetricsF(f).horizontalAdvance(text);
    if (w <= width || w <= 0) return f;
    if (f.pixelSize() > 0) {
        f.setPixelSize(std::max(1, int(f.pixelSize() * width / w)));
    } else {
        f.setPointSizeF(std::max(1.0, f.pointSizeF() * width / w));
    }
    return f;
}

} // namespace

ConnectButton::ConnectButton(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), alive_(std::make_shared<bool>(true)), countdownTimer_(ctx.clock()),
      pulse_(new QVariantAnimation(this)), halo_(ctx.clock()), lookAnim_(new QVariantAnimation(this)),
      settings_(new CommonIconButton(ctx, CommonIconButton::Kind::tonal, QString(QChar(0xe8b8)), this)),
      tip_(new ZentorraConnectTipBubble(
          ctx, [this] { dismissTip(); }, this)) {
    setObjectName(QStringLiteral("connectButton"));
    static const bool accessible = (QAccessible::installFactory(&connectButtonAccessible), true);
    Q_UNUSED(accessible);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pulse_->setStartValue(0.0);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(1800);
    pulse_->setLoopCount(-1);
    // The spinner turns at the display's rate; the halo has a slow timer of its own.
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(touchArea()); });
    lookAnim_->setStartValue(0.0);
    lookAnim_->setEndValue(1.0);
    lookAnim_->setDuration(250);
    connect(lookAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        lookT_ = v.toDouble();
        update();
    });
    settings_->setObjectName(QStringLiteral("connectSettings"));
    connect(settings_, &QAbstractButton::clicked, this,
            [this] { appScreens().open(routes::kQuickSettings, ctx_, this); });
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        to_ = from_ = look();
        placeParts();
        update();
    });
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        syncPulse();
        if (active) return;
        // Pictures for painting, made again at the next paint.
        haloFrame_ = QImage();
        haloRadius_ = -1;
        faceCache_ = QPixmap();
        faceKey_ = FaceKey();
    });
    connect(&ctx.render(), &RenderGate::coveredChanged, this, [this] { syncPulse(); });
    onRetranslate(ctx, this, [this] {
        settings_->setToolTip(ctx_.l10n().ztQuickSettingsTitle());
        placeParts();
        update();
    });
    auto changed = [this](const auto&) { refresh(); };
    bindState(ctx, profilesProvider, this, changed);
    bindState(ctx, suspendProvider, this, changed);
    bindState(ctx, realTunEnableProvider, this, changed);
    bindState(ctx, networkSettingProvider, this, changed);
    bindState(ctx, desktopProxyUnsetProvider, this, changed);
    onZentorraSessionChange(ctx, this, [this] { refresh(); });
    // Of the button only the speed line reads each new sample.
    bindState(ctx, trafficsProvider, this, [this](const auto&) {
        if (isStart_) update(0, touchArea().bottom() + 1, width(), kLine);
    });
    tip_->hide();
    zentorraTourConnectKey().attach(this, [this] { return touchArea(); });
    showTip_ = tipRoom_ = !zentorraConnectTipSeen(ctx_);
    bindState(ctx, isStartProvider, this, [this](bool v) { onStarted(v); });
    // Only the ends of waits from now on: a wait that ended before the button was made is no news.
    auto* waits = new SubscriptionHolder(this);
    waits->subscription = ctx.state().listen(startWaitProvider, [this](StartWait w) { onStartWait(w); });
    to_ = from_ = look();
    syncPulse();
    placeParts();
}

ConnectButton::~ConnectButton() {
    *alive_ = false;
    for (Clock::TimerId id : waits_)
        ctx_.clock().cancel(id);
}

QSize ConnectButton::sizeHint() const {
    return {kAreaW, kTop + tipBlock() + kAreaH + kLine};
}

// Below the tip's block as last laid out: measuring the tip's text again at every frame of the halo cost more
// than drawing the frame.
QRect ConnectButton::touchArea() const {
    return {(width() - kAreaW) / 2, kTop + tipBlock_, kAreaW, kAreaH};
}

bool ConnectButton::tipShown() const {
    return showTip_ && hasProfiles() && !isStart_ && !starting();
}

int ConnectButton::tipBlock() const {
    if (!tipRoom_) return 0;
    const int w = std::min(kTipMaxW, std::max(120, width() - 2 * kTipInset));
    return tip_->heightForWidth(w) + kTipGapBelow;
}

void ConnectButton::dismissTip() {
    if (showTip_) {
        showTip_ = false;
        refresh();
    }
    markZentorraConnectTipSeen(ctx_);
}

// The tip in its room above the face and the settings button in the face area's corner.
void ConnectButton::placeParts() {
    const bool shown = tipShown();
    if (shown) {
        const int w = std::min(kTipMaxW, std::max(120, width() - 2 * kTipInset));
        tip_->setGeometry((width() - w) / 2, kTop, w, tip_->heightForWidth(w));
    }
    tip_->setVisible(shown);
    if (const int block = tipBlock(); block != tipBlock_) {
        tipBlock_ = block;
        updateGeometry();
    }
    const QSize s = settings_->sizeHint();
    const QRect a = touchArea();
    settings_->setGeometry(a.right() + 1 - s.width(), a.bottom() + 1 - s.height(), s.width(), s.height());
}

bool ConnectButton::ticking() const {
    return pulse_->state() == QAbstractAnimation::Running || halo_.isActive();
}

// The square that the halo's frame step covers, in whole pixels, within the touch area.
QRect ConnectButton::haloRect(int step) const {
    const QRectF area = touchArea();
    const double r = (kFace + 56.0 * step / kHaloSteps) / 2 + 1;
    const QPointF c = area.center();
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).toAlignedRect() & touchArea();
}

// The settings button's square, where the halo draws nothing, so that its frames need not paint the button.
QRect ConnectButton::spareRect() const {
    return settings_->isVisible() ? settings_->geometry() : QRect();
}

// The halo's own square, the last frame's with it (the first frame of a breath is the smallest), but for the
// settings button's square: one or two rectangles, each painted under a clip of its own (paintEvent).
void ConnectButton::repaintHalo(const QRect& square) {
    update(QRegion(square).subtracted(spareRect()));
}

double ConnectButton::pulseValue() const {
    if (!ticking()) return 0;
    return spinning() ? pulse_->currentValue().toDouble() : double(haloStep_) / kHaloSteps;
}

void ConnectButton::showEvent(QShowEvent*) {
    syncPulse();
}

void ConnectButton::hideEvent(QHideEvent*) {
    syncPulse();
}

void ConnectButton::resizeEvent(QResizeEvent*) {
    placeParts();
}

bool ConnectButton::hasProfiles() const {
    return !ctx_.state().read(profilesProvider).isEmpty();
}
bool ConnectButton::loading() const {
    return zentorraImportFlags(ctx_).importing && !hasProfiles();
}
bool ConnectButton::failed() const {
    return zentorraImportFlags(ctx_).failed && !hasProfiles() && !loading();
}
bool ConnectButton::skipped() const {
    return ctx_.state().read(suspendProvider) && isStart_;
}
bool ConnectButton::pulsing() const {
    return !isStart_ && !starting() && !loading() && !failed();
}

QString ConnectButton::label() const {
    const AppLocalizations& l = ctx_.l10n();
    if (hasProfiles()) {
        if (skipped()) return l.ztAccelerationSkipped();
        if (isStart_) return l.ztConnected();
        if (starting()) return l.ztStarting();
        return l.ztTurnOnZentorra();
    }
    if (loading()) return l.ztLoadingSubscription();
    if (failed()) return l.ztLoadFailedTapRetry();
    return l.ztTapToActivate();
}

QString ConnectButton::modeLine() const {
    if (!isStart_ || skipped()) return {};
    const bool tun = ctx_.state().read(realTunEnableProvider);
    const bool proxy = ctx_.state().read(networkSettingProvider).systemProxy;
    // On a desktop without proxy settings nothing carries the system proxy: the line says where the core
    // listens instead, as the notice did.
    const std::optional<QString> unset = ctx_.state().read(desktopProxyUnsetProvider);
    if (tun) return proxy && !unset ? ctx_.l10n().ztConnModeBoth() : ctx_.l10n().ztConnModeEnhanced();
    return unset ? ctx_.l10n().ztConnModeListening(*unset) : ctx_.l10n().ztConnModeCompat();
}

QString ConnectButton::statusLine() const {
    if (!isStart_) return {};
    if (skipped()) return ctx_.l10n().ztNetworkSkippedDirect();
    const auto& samples = ctx_.state().read(trafficsProvider);
    const Traffic last = samples.isEmpty() ? Traffic{} : samples[samples.size() - 1];
    return ctx_.l10n().ztTapToDisconnectWith(last.speedText());
}

ConnectButton::Look ConnectButton::look() const {
    const Theme& t = ctx_.theme();
    if (skipped()) return {connectFace(kAmber), Qt::white, kAmber};
    if (isStart_) return {connectFace(kGreen), Qt::white, kGreen};
    if (starting())
        return {t.color(SchemeRole::primary), t.color(SchemeRole::onPrimary), t.color(SchemeRole::primary)};
    // Idle: a white disc with the primary colour on it; in the dark scheme, whose primary is pale, a raised
    // dark surface carries it.
    const QColor idle = t.scheme().dark ? t.color(SchemeRole::surfaceContainerHigh) : QColor(Qt::white);
    return {idle, t.color(SchemeRole::primary), t.color(SchemeRole::primary)};
}

void ConnectButton::animateLook() {
    const Look next = look();
    if (next.fill == to_.fill && next.foreground == to_.foreground && next.border == to_.border) return;
    from_ = {blendColors(from_.fill, to_.fill, lookT_), blendColors(from_.foreground, to_.foreground, lookT_),
             blendColors(from_.border, to_.border, lookT_)};
    to_ = next;
    lookAnim_->stop();
    lookT_ = 0;
    if (ctx_.render().active() && isVisible()) {
        lookAnim_->start();
    } else {
        lookT_ = 1;
    }
}

void ConnectButton::refresh() {
    animateLook();
    syncPulse();
    placeParts();
    update();
    announce();
}

void ConnectButton::announce() {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent name(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent description(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
    QAccessibleValueChangeEvent value(this, countingDown_ ? QVariant(countdown_) : QVariant());
    QAccessible::updateAccessibility(&value);
    QAccessible::State changed;
    changed.checked = changed.busy = changed.animated = true;
    QAccessibleStateChangeEvent states(this, changed);
    QAccessible::updateAccessibility(&states);
}

bool ConnectButton::spinning() const {
    return (countingDown_ && countdown_ <= 0) || (!countingDown_ && (starting() || loading()));
}

// One ticker drives the halo and the spinner; it runs only while one of them shows, the button is shown and
// the window is drawn and in sight.
void ConnectButton::syncPulse() {
    const bool drawn = isVisible() && ctx_.render().active() && !ctx_.render().covered();
    const bool spin = spinning() && drawn;
    if (spin != (pulse_->state() == QAbstractAnimation::Running)) {
        if (spin) {
            pulse_->start();
        } else {
            pulse_->stop();
        }
    }
    const bool halo = pulsing() && drawn;
    if (halo == halo_.isActive()) return;
    if (!halo) {
        halo_.stop();
        return;
    }
    armHalo();
}

void ConnectButton::armHalo() {
    const int next = haloNextStep(haloStep_);
    halo_.start((next == 0 ? kHaloSteps - haloStep_ : next - haloStep_) * kHaloFrameMs, [this, next] {
        const QRect before = haloRect(haloStep_);
        haloStep_ = next;
        armHalo();
        repaintHalo(before.united(haloRect(haloStep_)));
    });
}

// From the tap until the connection is up or its start has ended: the countdown, then the spinner.
bool ConnectButton::starting() const {
    return !isStart_ && (countingDown_ || awaitingStart());
}

bool ConnectButton::awaitingStart() const {
    return ctx_.state().read(startWaitProvider) == StartWait::pending;
}

void ConnectButton::onStarted(bool started) {
    isStart_ = started;
    refresh();
    if (!started) return;
    dismissTip();
    const std::shared_ptr<bool> alive = alive_;
    waits_.append(ctx_.clock().schedule(1200, [this, alive] {
        if (!*alive) return;
        // The tour comes once per installation, after the first connection.
        offerZentorraFirstTour(ctx_);
    }));
}

void ConnectButton::tap() {
    if (!hasProfiles()) {
        zentorraConnectWithoutProfile(ctx_, this);
        return;
    }
    if (isStart_) {
        countdownTimer_.stop();
        if (countingDown_) {
            countingDown_ = false;
            countdown_ = 0;
            refresh();
        }
        toggle(false);
        return;
    }
    countingDown_ = true;
    countdown_ = 3;
    refresh();
    toggle(true);
    countdownTimer_.start(
        600,
        [this] {
            if (countdown_ > 1) {
                --countdown_;
                update();
                announce();
                return;
            }
            countdownTimer_.stop();
            countingDown_ = false;
            refresh();
        },
        true);
}

// The face follows the wait: starting while it is pending. A start that did not come up in time, or that
// failed on its way, ends its countdown; only the time-out is told here (a refusal's dialog and a failure's
// notice already told why).
void ConnectButton::onStartWait(StartWait wait) {
    const bool ended = wait == StartWait::timedOut || wait == StartWait::refused || wait == StartWait::failed;
    if (ended && countingDown_) {
        countdownTimer_.stop();
        countingDown_ = false;
    }
    refresh();
    if (wait != StartWait::timedOut) return;
    if (GlobalServices* services = ctx_.services())
        services->showNotifier(ctx_.l10n().ztConnectTimeoutTryAnotherRoute());
}

void ConnectButton::toggle(bool start) {
    if (ConnectionPort* road = ctx_.ports().connection) road->requestStatus(start);
}

void ConnectButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !touchArea().contains(e->position().toPoint()))
        return QWidget::mousePressEvent(e);
    e->accept();
}

void ConnectButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !touchArea().contains(e->position().toPoint()))
        return QWidget::mouseReleaseEvent(e);
    tap();
}

void ConnectButton::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = touchArea();
    // A new traffic sample repaints the speed line alone.
    const QRegion& region = e->region();
    if (region.intersects(touchArea())) {
        if (region.rectCount() == 1) {
            paintFace(p);
        } else {
            // Each rectangle under a clip of its own (a halo frame's two): under a clip of several the raster
            // engine blends the pictures span by span on the thread pool, whose wake-ups cost more than the
            // drawing.
            for (const QRect& r : region) {
                p.setClipRect(r);
                paintFace(p);
            }
            p.setClipping(false);
        }
    }
    const QString line = statusLine();
    if (line.isEmpty()) return;
    const Theme& t = ctx_.theme();
    p.setFont(t.font(TextStyle::bodySmall));
    const QColor under = t.color(SchemeRole::surface);
    const QColor pen = skipped() ? contrastingOn(kAmber, under) : t.color(SchemeRole::onSurfaceVariant);
    p.setPen(pen);
    const QRectF lr(0, area.bottom(), width(), kLine);
    // It carries the speed: the renderer's check reports a cut.
    p.drawText(lr, Qt::AlignCenter,
               auditedElide(this, p.fontMetrics(), line, width(), pen, under, true, Qt::ElideRight, lr));
}

void ConnectButton::paintFace(QPainter& p) {
    const Theme& t = ctx_.theme();
    const QRectF area = touchArea();
    const QPointF c = area.center();
    if (pulsing()) {
        const double v = pulseValue();
        const double d = kFace + 56 * v;
        QColor halo = t.color(SchemeRole::primary);
        halo.setAlphaF((1 - v) * 0.18);
        // The face's fill is opaque up to its border's inner edge.
        paintHaloDisk(haloFrame_, haloRadius_, haloColour_, c, d / 2, (kFace + 56) / 2.0, kFace / 2.0 - 3,
                      spareRect(), halo, devicePixelRatioF());
        p.drawImage(haloFrame_.offset(), haloFrame_);
    }
    const Look now{blendColors(from_.fill, to_.fill, lookT_),
                   blendColors(from_.foreground, to_.foreground, lookT_),
                   blendColors(from_.border, to_.border, lookT_)};
    const bool moving = (countingDown_ && countdown_ > 0) || spinning();
    if (moving || !pulsing()) {
        // Without the halo the face is drawn only when it changes: no picture is kept for it.
        if (!faceCache_.isNull()) {
            faceCache_ = QPixmap();
            faceKey_ = FaceKey();
        }
        paintFaceBody(p, now, c);
        if (!moving) auditFace(area, now);
        return;
    }
    // A still face under the halo is drawn once into a picture: the halo's every frame then costs two blits,
    // not the text shaping and the antialiased rings of the whole face.
    const qreal dpr = devicePixelRatioF();
    FaceKey key{now.fill.rgba(),
                now.foreground.rgba(),
                now.border.rgba(),
                label(),
                modeLine(),
                failed(),
                dpr,
                area.size().toSize(),
                t.font(TextStyle::titleMedium)};
    // The face's own square: the blit at every frame covers no more than it.
    const QRect box =
        QRectF(c.x() - kFace / 2.0 - 1, c.y() - kFace / 2.0 - 1, kFace + 2, kFace + 2).toAlignedRect();
    if (!(key == faceKey_)) {
        faceCache_ = QPixmap((QSizeF(box.size()) * dpr).toSize());
        faceCache_.setDevicePixelRatio(dpr);
        faceCache_.fill(Qt::transparent);
        QPainter cp(&faceCache_);
        cp.setRenderHint(QPainter::Antialiasing);
        cp.translate(-QPointF(box.topLeft()));
        paintFaceBody(cp, now, c);
        faceKey_ = std::move(key);
    }
    p.drawPixmap(box.topLeft(), faceCache_);
    auditFace(area, now);
}

// What the face says, told to a text audit (the painter's text of the picture is not seen by it).
void ConnectButton::auditFace(const QRectF& area, const Look& now) {
    if (!TextAudit::enabled()) return;
    auditText(this, area, label(), now.foreground, now.fill);
    if (!modeLine().isEmpty()) auditText(this, area, modeLine(), now.foreground, now.fill);
}

void ConnectButton::paintFaceBody(QPainter& p, const Look& now, const QPointF& c) {
    const Theme& t = ctx_.theme();
    QColor border = now.border;
    border.setAlphaF(border.alphaF() * 0.5);
    p.setBrush(now.fill);
    p.setPen(QPen(border, 3));
    p.drawEllipse(c, kFace / 2.0 - 1.5, kFace / 2.0 - 1.5);

    // The centre column: symbol, gap, label and mode line, centred as a whole.
    const QString mode = modeLine();
    QFont labelFont = t.font(TextStyle::titleMedium);
    labelFont.setWeight(QFont::DemiBold);
    const QString text = label();
    labelFont = fittedButtonFont(labelFont, text, 116);
    QFont modeFont = t.font(TextStyle::labelSmall);
    modeFont.setWeight(QFont::Medium);
    modeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    modeFont = fittedButtonFont(modeFont, mode, 116);
    const qreal labelH = QFontMetricsF(labelFont).height(), modeH = QFontMetricsF(modeFont).height();
    const bool number = countingDown_ && countdown_ > 0;
    const bool spinner = !number && spinning();
    QFont numberFont = t.font(TextStyle::displaySmall);
    numberFont.setWeight(QFont::Bold);
    const qreal symbolH = number ? QFontMetricsF(numberFont).height() : spinner ? 34 : 52;
    const qreal total = symbolH + (mode.isEmpty() ? 6 : 4) + labelH + (mode.isEmpty() ? 0 : 1 + modeH);
    qreal y = c.y() - total / 2;
    const QRectF symbol(c.x() - 58, y, 116, symbolH);
    p.setPen(now.foreground);
    if (number) {
        p.setFont(numberFont);
        p.drawText(symbol, Qt::AlignCenter, QString::number(countdown_));
    } else if (spinner) {
        const double turn = pulseValue();
        p.setPen(QPen(now.foreground, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - 15.5, y + 1.5, 31, 31), int(-turn * 360 * 16), 270 * 16);
        p.setPen(now.foreground);
    } else {
        p.setFont(Theme::iconFont(52));
        p.drawText(symbol, Qt::AlignCenter, QString(QChar(failed() ? 0xe5d5 : 0xe8ac)));
    }
    y += symbolH + (mode.isEmpty() ? 6 : 4);
    p.setFont(labelFont);
    p.drawText(QRectF(c.x() - 58, y, 116, labelH), Qt::AlignCenter, text);
    if (!mode.isEmpty()) {
        y += labelH + 1;
        p.setFont(modeFont);
        p.drawText(QRectF(c.x() - 58, y, 116, modeH), Qt::AlignCenter, mode);
    }
}

} // namespace qv
