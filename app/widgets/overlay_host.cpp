/*
 * Shows layers over a page and hands each opener the result its layer closes with. open() puts a
 * layer on the host's stack, runs its progress towards 1 and waits; dismiss() leads through
 * close() and the exit animation to finishNow(), whose completion takes the layer off the stack
 * and resumes the opener. Progress drives the content's position or opacity as well as the
 * strength of the backdrop and scrim. Backdrops are pictures of the page, taken on the GUI thread,
 * blurred on a worker and matched to their layer by request number.
 */
#include "widgets/overlay_host.h"

#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace qv {

// ---- OverlayLayer ------------------------------------------------------------------------------------

OverlayLayer::OverlayLayer(ViewContext& ctx, Options options, QWidget* parent)
    : QWidget(parent), ctx_(ctx), options_(options) {
    setFocusPolicy(Qt::StrongFocus);
    anim_.setEasingCurve(options_.curve);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        layoutContent();
        update();
    });
    if (!options_.barrier) setAttribute(Qt::WA_TranslucentBackground);
}

void OverlayLayer::setContent(QWidget* content) {
    content_ = content;
    if (content) {
        content->setParent(this);
        // Needed because setParent() hides a widget.
        content->show();
    }
    layoutContent();
}

QRect OverlayLayer::contentGeometry(const QSize& layerSize) const {
    if (!content_) return {};
    // An oversized hint is cut to the layer, then centred: a 400 x 900 hint in a 1000 x 800 layer
    // gives 400 x 800 at (300, 0).
    const QSize hint = content_->sizeHint().boundedTo(layerSize);
    return QRect(QPoint((layerSize.width() - hint.width()) / 2, (layerSize.height() - hint.height()) / 2),
                 hint);
}

QPoint OverlayLayer::contentOffset(qreal progress) const {
    const QRect g = contentGeometry(size());
    switch (options_.entrance) {
    case Entrance::fromBottom:
        // The distance runs from the resting top to the layer's lower edge, so the content starts
        // just out of view. With height 800 and top 200 the offset is 600 at progress 0, 300 at
        // 0.5 and 0 at 1.
        return QPoint(0, int((1 - progress) * (height() - g.top())));
    case Entrance::fromRight:
        return QPoint(int((1 - progress) * (width() - g.left())), 0);
    case Entrance::fade:
    case Entrance::none:
        return {};
    }
    return {};
}

void OverlayLayer::layoutContent() {
    if (!content_) return;
    QRect g = contentGeometry(size());
    g.translate(contentOffset(progress_));
    content_->setGeometry(g);
    if (options_.entrance != Entrance::fade) return;
    setFadeOpacity(content_, progress_);
}

void OverlayLayer::resizeEvent(QResizeEvent*) {
    layoutContent();
}

void OverlayLayer::paintEvent(QPaintEvent*) {
    if (!options_.barrier) return;
    QPainter p(this);
    p.setOpacity(progress_);
    // Until the worker delivers, only the scrim is drawn. The picture is stretched to the layer,
    // so an older one still fills it after a resize.
    if (!backdrop_.isNull()) p.drawImage(rect(), backdrop_);
    QColor scrim = ctx_.theme().color(SchemeRole::scrim);
    scrim.setAlpha(options_.scrimAlpha);
    p.fillRect(rect(), scrim);
}

// Numbers the request and counts it as outstanding; each call has to be matched by one
// takeBackdrop().
int OverlayLayer::askBackdrop() {
    ++backdropsAsked_;
    return ++backdropRequests_;
}

void OverlayLayer::takeBackdrop(QImage backdrop, int request) {
    --backdropsAsked_;
    // Workers may finish out of order: once request 2 is shown, a late request 1 is dropped. It
    // has already been counted as delivered above, so the outstanding count still returns to zero.
    if (request < backdropShown_) return;
    backdropShown_ = request;
    backdrop_ = std::move(backdrop);
    update();
}

void OverlayLayer::mousePressEvent(QMouseEvent* e) {
    // A press the content leaves unhandled arrives here as well and must not count as one outside.
    if (content_ && content_->geometry().contains(e->position().toPoint())) return;
    if (options_.barrier) dismiss();
    e->accept();
}

void OverlayLayer::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        dismiss();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void OverlayLayer::dismiss() {
    // Checked before the guard, because asking a guard can itself act, such as popping a page in a
    // nested sheet.
    if (!options_.dismissible || closing_) return;
    if (guard && !guard()) return;
    close(std::nullopt);
}

void OverlayLayer::animateTo(qreal target, std::function<void()> then) {
    anim_.stop();
    // Drops the previous run's follow-up, so that turning round midway doesn't also run the old
    // one.
    disconnect(&anim_, &QVariantAnimation::finished, this, nullptr);
    if (options_.entrance == Entrance::none || options_.durationMs <= 0) {
        progress_ = target;
        layoutContent();
        update();
        if (then) then();
        return;
    }
    anim_.setStartValue(progress_);
    anim_.setEndValue(target);
    const int full =
        target < progress_ && options_.exitDurationMs >= 0 ? options_.exitDurationMs : options_.durationMs;
    // The time shrinks with the distance left: closing from progress 0.5 with a 200 ms exit takes
    // 100 ms. A negative exit duration means the entrance's duration serves both ways.
    anim_.setDuration(std::max(1, int(full * std::abs(target - progress_))));
    if (then) connect(&anim_, &QVariantAnimation::finished, this, [then] { then(); });
    anim_.start();
}

void OverlayLayer::close(std::optional<QVariant> result) {
    // The first close wins; the result of a later one is dropped.
    if (closing_) return;
    closing_ = true;
    result_ = std::move(result);
    // Presses during the exit go to what lies underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animateTo(0, [this] { finishNow(result_); });
}

// Ends the layer without an exit animation; close() gets here after its own, closeAll() directly.
// A second call finds the completion done and returns.
void OverlayLayer::finishNow(std::optional<QVariant> result) {
    anim_.stop();
    closing_ = true;
    if (finished_.isCompleted()) return;
    hide();
    // Completing resumes the opener, which may delete this layer: nothing of this after it.
    auto done = finished_;
    deleteLater();
    done.complete(std::move(result));
}

// ---- OverlayHost -------------------------------------------------------------------------------------

OverlayHost::OverlayHost(ViewContext& ctx, QWidget* below) : QWidget(below), ctx_(ctx), below_(below) {
    // of() finds the host by this name, so the two have to agree.
    setObjectName(QStringLiteral("overlayHost"));
    setGeometry(covered());
    below->installEventFilter(this);
    hide();
    ctx.setOverlay(this);
    // The backdrops are pictures of the page: a theme change draws the page anew, once its elements have
    // taken the new colours.
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        // Counted from the theme change on, so that backdropPending() is already true before the
        // timer fires.
        ++refreshesQueued_;
        QTimer::singleShot(0, this, [this] {
            --refreshesQueued_;
            refreshBackdrops();
        });
    });
}

bool OverlayHost::backdropPending() const {
    return refreshesQueued_ > 0 || std::any_of(layers_.begin(), layers_.end(),
                                               [](const auto& l) { return l && l->backdropPending(); });
}

void OverlayHost::refreshBackdrops() {
    if (!below_ || below_->width() <= 0 || below_->height() <= 0) return;
    QList<std::pair<QPointer<OverlayLayer>, int>> blurred; // each layer with its request
    for (const auto& l : layers_)
        if (l && l->options().blur) blurred.append({l, 0});
    if (blurred.isEmpty()) return;
    // The page without this host and its layers: its own background, then every other child.
    const qreal dpr = below_->devicePixelRatioF();
    const QRect area = covered();
    QImage page(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    page.setDevicePixelRatio(dpr);
    page.fill(Qt::transparent);
    {
        QPainter p(&page);
        // Moves the first covered row to the top of the picture: with an inset of 40, page row 40
        // lands on row 0.
        p.translate(-area.topLeft());
        // Drawn without children, as rendering them all would bring the host and its layers into
        // the picture.
        below_->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        for (QObject* o : below_->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            if (!child || child == this || child->isHidden() || child->isWindow()) continue;
            child->render(&p, child->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    // Numbered before the worker starts, so an older blur still running can't replace this one
    // afterwards. One blurred picture serves all these layers.
    for (auto& [layer, request] : blurred)
        request = layer->askBackdrop();
    // Owned by the host because it serves several layers; those gone by the time it finishes are
    // skipped.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [watcher, blurred] {
        for (const auto& [layer, request] : blurred)
            if (layer) layer->takeBackdrop(watcher->result(), request);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([page] { return blurredImage(page, 6); }));
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* e) {
    if (watched == below_ && e->type() == QEvent::Resize) {
        setGeometry(covered());
        for (const auto& l : layers_)
            if (l) l->setGeometry(rect());
    }
    return QWidget::eventFilter(watched, e);
}

QRect OverlayHost::covered() const {
    if (!below_) return {};
    const QRect page = below_->rect();
    // An inset taller than the page is cut to its height and leaves an empty area, which the
    // grabbing code checks for.
    const int top = std::clamp(topInset_, 0, page.height());
    return page.adjusted(0, top, 0, 0);
}

QImage OverlayHost::pageBelow() const {
    if (!below_ || covered().isEmpty()) return {};
    return below_->grab(covered()).toImage();
}

QImage OverlayHost::snapshotBelow() const {
    const QImage page = pageBelow();
    return page.isNull() ? page : blurredImage(page, 6);
}

QCoro::Task<std::optional<QVariant>> OverlayHost::open(OverlayLayer* layer) {
    // The grab has to come before the layer is shown, or the layer would appear in its own
    // backdrop. This watcher belongs to the layer and goes with it.
    if (layer->options().blur && !covered().isEmpty()) {
        // Only the grab stays on the GUI thread; the blur runs on a worker and the backdrop appears when it
        // is done (a few frames into the entrance), so that no frame of the transition waits for it.
        const QImage page = pageBelow();
        auto* watcher = new QFutureWatcher<QImage>(layer);
        QPointer<OverlayLayer> target(layer);
        const int request = layer->askBackdrop();
        connect(watcher, &QFutureWatcher<QImage>::finished, layer, [watcher, target, request] {
            if (target) target->takeBackdrop(watcher->result(), request);
            watcher->deleteLater();
        });
        watcher->setFuture(QtConcurrent::run([page] { return blurredImage(page, 6); }));
    }
    layer->setParent(this);
    layer->setGeometry(rect());
    layers_.append(layer);
    show();
    raise();
    layer->show();
    layer->raise();
    // Gives the layer the keyboard, so that Esc reaches it.
    layer->setFocus();
    emit depthChanged(depth());
    layer->animateTo(1, {});
    auto finished = layer->finished();
    QPointer<OverlayHost> self(this);
    QPointer<OverlayLayer> guardLayer(layer);
    // Either the host or the layer may be gone when this runs, hence the two guarded pointers.
    finished.onComplete([self, guardLayer](const std::optional<QVariant>&) {
        if (self) self->removeLayer(guardLayer.data());
    });
    const std::optional<QVariant> result = co_await finished;
    co_return result;
}

void OverlayHost::setTopInset(int top) {
    if (top == topInset_) return;
    topInset_ = top;
    setGeometry(covered());
    for (const auto& l : layers_)
        if (l) l->setGeometry(rect());
}

void OverlayHost::removeLayer(OverlayLayer* layer) {
    // Also sweeps out entries whose layer was deleted, which covers a call with null.
    layers_.removeIf([layer](const QPointer<OverlayLayer>& l) { return !l || l.data() == layer; });
    if (layers_.isEmpty())
        hide();
    else if (auto* t = top())
        t->setFocus();
    emit depthChanged(depth());
}

bool OverlayHost::back() {
    OverlayLayer* t = top();
    if (!t) return false;
    t->dismiss();
    // True even when the layer refuses to close: the request counts as used, so the caller doesn't
    // go on to the page underneath.
    return true;
}

void OverlayHost::closeAll() {
    // Iterates over a copy, because finishing a layer removes it from layers_ through the callback
    // set in open(). Guards aren't asked.
    const auto layers = layers_;
    for (const auto& l : layers)
        if (l) l->finishNow(std::nullopt);
    layers_.clear();
    hide();
}

OverlayHost* OverlayHost::of(const QWidget* w) {
    if (!w) return nullptr;
    const QWidget* win = w->window();
    return win ? win->findChild<OverlayHost*>(QStringLiteral("overlayHost")) : nullptr;
}

// ---- blur --------------------------------------------------------------------------------------------

namespace {
void boxBlurPass(QImage& img, int r, bool horizontal) {
    const int w = img.width(), h = img.height();
    const int outer = horizontal ? h : w, inner = horizontal ? w : h;
    // One detach, then raw pixels: scanLine() per pixel costs more than the blur itself.
    uchar* bits = img.bits();
    const qsizetype stride = img.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto* pixels = reinterpret_cast<QRgb*>(bits);
    const qsizetype step = horizontal ? 1 : stride;
    std::vector<QRgb> line(static_cast<size_t>(inner));
    const int n = 2 * r + 1;
    for (int o = 0; o < outer; ++o) {
        QRgb* base = horizontal ? pixels + qsizetype(o) * stride : pixels + o;
        // The line is copied first, since the sum still needs the original values of pixels
        // already overwritten.
        for (int i = 0; i < inner; ++i)
            line[size_t(i)] = base[qsizetype(i) * step];
        int sr = 0, sg = 0, sb = 0, sa = 0;
        for (int k = -r; k <= r; ++k) {
            const QRgb c = line[size_t(std::clamp(k, 0, inner - 1))];
            sr += qRed(c), sg += qGreen(c), sb += qBlue(c), sa += qAlpha(c);
        }
        for (int i = 0; i < inner; ++i) {
            base[qsizetype(i) * step] = qRgba(sr / n, sg / n, sb / n, sa / n);
            const QRgb add = line[size_t(std::min(i + r + 1, inner - 1))];
            const QRgb sub = line[size_t(std::max(i - r, 0))];
            sr += qRed(add) - qRed(sub), sg += qGreen(add) - qGreen(sub), sb += qBlue(add) - qBlue(sub),
                sa += qAlpha(add) - qAlpha(sub);
        }
    }
}
} // namespace

QImage blurredImage(const QImage& source, int radius) {
    if (source.isNull()) return {};
    // Blurs at a quarter of the size each way, so a sixteenth of the pixels: 400 x 300 is worked
    // on as 100 x 75. The lower bound of 1 keeps tiny pictures valid for the passes.
    QImage small = source
                       .scaled(std::max(1, source.width() / 4), std::max(1, source.height() / 4),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Radius 6 gives 3 small pixels, about 12 in the source. Three box passes in each direction
    // come close to a Gaussian blur.
    const int r = std::max(1, radius / 2);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(small, r, true);
        boxBlurPass(small, r, false);
    }
    return small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace qv
