#pragma once

// One host inside the main window stacks every dialog, sheet and pop-up as a layer over the page: a barrier
// (optionally over a blurred snapshot of what lies below, blurred once when the layer opens), the layer's
// content, and its entrance and exit motion. Opening a layer gives its result as an awaitable; a dismissed
// layer gives none.

#include "base/completion.h"

#include <QCoroTask>
#include <QEasingCurve>
#include <QImage>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace qv {

class ViewContext;

class OverlayLayer : public QWidget {
    Q_OBJECT
public:
    enum class Entrance { fade, fromBottom, fromRight, none };
    struct Options {
        bool barrier = true;     // paint a scrim and take every press outside the content
        bool dismissible = true; // a press on the barrier or Esc closes with none
        bool blur = false;       // a blurred snapshot of the page below under the scrim
        int scrimAlpha = 97;     // of 255, over the scheme's scrim colour
        Entrance entrance = Entrance::fade;
        int durationMs = 200;
        int exitDurationMs = -1; // the exit's own length; the entrance's when negative
        QEasingCurve curve = QEasingCurve::OutCubic;
    };

    OverlayLayer(ViewContext& ctx, Options options, QWidget* parent = nullptr);

    // The content widget; the layer places it with contentGeometry.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    const Options& options() const { return options_; }

    // Plays the exit and then completes with result. Later calls do nothing.
    void close(std::optional<QVariant> result = std::nullopt);
    // Esc or a press on the barrier: closes with none when dismissible; a guard may refuse.
    void dismiss();
    // Whether a dismissal may close the layer now (a back guard answers false to keep it open).
    std::function<bool()> guard;

    const Completion<std::optional<QVariant>>& finished() const { return finished_; }
    bool isClosing() const { return closing_; }
    // Whether the blurred snapshot of the page below has arrived (layers that ask for one).
    bool hasBackdrop() const { return !backdrop_.isNull(); }
    // Whether a snapshot asked of the worker for this layer (at its opening, after a theme change) has not
    // been taken yet: until then the layer shows the one before it, or none.
    bool backdropPending() const { return backdropsAsked_ > 0; }
    // The current entrance progress, 0 (gone) to 1 (shown).
    qreal progress() const { return progress_; }

    // Finished without motion (tests and disposal).
    void finishNow(std::optional<QVariant> result = std::nullopt);

protected:
    // Where the content lies in a layer of the given size; centred at its size hint by default.
    virtual QRect contentGeometry(const QSize& layerSize) const;
    // The content's offset for an entrance progress.
    virtual QPoint contentOffset(qreal progress) const;

    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Places the content again (after its size or a drag changed).
    void layoutContent();

    ViewContext& ctx_;

private:
    friend class OverlayHost;
    // A request's number; its snapshot is taken with it, and one that arrives after a later request's is
    // dropped (the page has changed since).
    int askBackdrop();
    void takeBackdrop(QImage backdrop, int request);
    void animateTo(qreal target, std::function<void()> then);

    Options options_;
    QPointer<QWidget> content_;
    QImage backdrop_;
    int backdropsAsked_ = 0;   // under way on the worker
    int backdropRequests_ = 0; // the last request's number
    int backdropShown_ = 0;    // the number of the request whose snapshot is shown
    QVariantAnimation anim_;
    qreal progress_ = 0;
    bool closing_ = false;
    std::optional<QVariant> result_;
    Completion<std::optional<QVariant>> finished_;
};

class OverlayHost : public QWidget {
    Q_OBJECT
public:
    // The host covers `below` (the window's page area) and follows its size.
    OverlayHost(ViewContext& ctx, QWidget* below);

    // Shows the layer (the host takes it) and gives what it closes with.
    QCoro::Task<std::optional<QVariant>> open(OverlayLayer* layer);
    template <typename T> QCoro::Task<std::optional<T>> openFor(OverlayLayer* layer) {
        auto waiting = open(layer);
        const std::optional<QVariant> v = co_await std::move(waiting);
        if constexpr (std::is_same_v<T, QVariant>) {
            co_return v; // as it came, whatever it holds
        } else {
            if (!v || !v->canConvert<T>()) co_return std::nullopt;
            co_return v->value<T>();
        }
    }

    int depth() const { return int(layers_.size()); }
    OverlayLayer* top() const { return layers_.isEmpty() ? nullptr : layers_.last().data(); }
    // A back request: dismisses the top layer; false when there is none.
    bool back();
    // Closes every layer with none at once (disposal).
    void closeAll();

    // The host of the window that w is in, or none.
    static OverlayHost* of(const QWidget* w);

    // A blurred copy of the page below, made once per opening.
    QImage snapshotBelow() const;
    // Blurred layers take their backdrop again from the page as it is drawn now (after a theme change).
    void refreshBackdrops();
    // Whether a layer's backdrop is still to come: from a theme change (whose refresh waits for the next turn
    // of the event loop) or an opening until each blurred layer has taken what the worker made for it.
    bool backdropPending() const;

    // The band at the top of the page below that the host leaves (the window's own title bar): every layer
    // lies under it, as under a system's title bar, so that its buttons stay in reach and nothing of a layer
    // shows in it.
    void setTopInset(int top);
    int topInset() const { return topInset_; }

signals:
    void depthChanged(int depth);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void removeLayer(OverlayLayer* layer);
    // The part of the page below that the host covers, in the page's coordinates.
    QRect covered() const;
    // That part of the page as it is drawn now.
    QImage pageBelow() const;

    ViewContext& ctx_;
    QPointer<QWidget> below_;
    QList<QPointer<OverlayLayer>> layers_;
    int refreshesQueued_ = 0; // theme changes whose refresh has not run yet
    int topInset_ = 0;
};

// A box blur of an image (three passes, on a quarter-size copy): cheap enough to run once per opening.
QImage blurredImage(const QImage& source, int radius);

} // namespace qv
