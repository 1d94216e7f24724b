#pragma once
// Layer: gui.

// The round connect button: a tap turns the wish into one debounced start or stop of the connection, a
// 3-2-1 countdown fills the first moments, and the face then follows whether the connection has started.
// Without profiles it starts the service subscription import or the onboarding instead.

#include "common/clock.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace qv {

class CommonIconButton;
class ViewContext;

// What the button reaches beyond the state container: the connection road, notices and the service's
// onboarding.
class ConnectActions {
public:
    virtual ~ConnectActions() = default;
    // Starts or stops the connection; isInit while the application is still being set up.
    virtual void updateStatus(bool start, bool isInit) = 0;
    // When the connection road last showed its dialog that another program's tunnel must go first
    // (milliseconds since the epoch); none when it never did.
    virtual std::optional<qint64> lastRefusalDialogAt() const { return std::nullopt; }
    virtual void showNotice(const QString& text) = 0;
    // The service subscription import and its state, and the service's sheets.
    virtual bool importing() const { return false; }
    virtual bool importFailed() const { return false; }
    virtual void importSubscription() {}
    virtual void showOnboarding() {}
    virtual void showQuickSettings() {}
    // Called once the connection has been seen started (the first-run tip is done for good) and 1200 ms
    // later (the guided tour, which shows once per installation).
    virtual void markTipSeen() {}
    virtual void maybeStartTour() {}
};

// The button's actions through the connection road of the action services and the window's notices.
std::shared_ptr<ConnectActions> defaultConnectActions(ViewContext& ctx);

class ConnectButton : public QWidget {
    Q_OBJECT
public:
    ConnectButton(ViewContext& ctx, std::shared_ptr<ConnectActions> actions = {}, QWidget* parent = nullptr);
    ~ConnectButton() override;

    bool isStart() const { return isStart_; }
    bool countingDown() const { return countingDown_; }
    int countdown() const { return countdown_; }
    bool awaitingStart() const { return awaitingStart_; }
    bool pulsing() const;
    // Whether the halo's and spinner's ticker runs.
    bool ticking() const;
    // What the face shows now.
    QString label() const;
    QString modeLine() const;
    QString statusLine() const;
    QColor faceColor() const;
    // The round face's area, where a tap acts.
    QRect touchArea() const;
    void tap();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    struct Look {
        QColor fill, foreground, border;
    };
    Look look() const;
    bool hasProfiles() const;
    bool loading() const;
    bool failed() const;
    bool skipped() const;
    bool spinning() const;
    double pulseValue() const;
    void toggle(bool start);
    void onStarted(bool started);
    void refresh();
    void syncPulse();
    void animateLook();
    void paintFace(QPainter& p);
    void paintFaceBody(QPainter& p, const Look& now, const QPointF& c);

    ViewContext& ctx_;
    std::shared_ptr<ConnectActions> actions_;
    std::shared_ptr<bool> alive_;
    bool isStart_ = false, countingDown_ = false, awaitingStart_ = false;
    int countdown_ = 0;
    Timer countdownTimer_;
    QList<Clock::TimerId> waits_;
    QVariantAnimation* pulse_;
    QVariantAnimation* lookAnim_;
    Look from_, to_;
    double lookT_ = 1;
    QPixmap faceCache_;
    QString faceKey_;
    CommonIconButton* settings_;
};

} // namespace qv
