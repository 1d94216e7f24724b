#pragma once

// The round connect button: a tap turns the wish into one debounced start or stop of the connection (the
// connection port of ctx.ports()), a 3-2-1 countdown fills the first moments, and the face then follows
// whether the connection has started. Without profiles it starts the service subscription import or the
// onboarding instead (the service's port). A first-run tip above the face tells a new user to tap it; a
// button made while the tip is unseen keeps its room for as long as it lives, so that neither the face nor
// the dashboard's cards move when the tip hides or goes. The face is the guided tour's first place. What the
// face shows is read through its accessible interface: the face's text as its name, the mode and status lines
// as its description, the countdown as its value, the connection and the waits as its states, the face as its
// rectangle.

#include "base/clock.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QRegion;
class QVariantAnimation;

namespace qv {

class CommonIconButton;
class ConnectButtonAccessible;
class ViewContext;
class ZentorraConnectTipBubble;
enum class StartWait;

class ConnectButton : public QWidget {
    Q_OBJECT
public:
    explicit ConnectButton(ViewContext& ctx, QWidget* parent = nullptr);
    ~ConnectButton() override;

    // The face's press (also its accessible press action).
    void tap();
    // "Got it", or the first time the connection is seen started: hidden, and seen for good.
    void dismissTip();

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
    friend class ConnectButtonAccessible;

    // A start was asked for and has not come up (the connection's wait, startWaitProvider).
    bool awaitingStart() const;
    bool starting() const;
    bool pulsing() const;
    // Whether the halo's or the spinner's ticker runs.
    bool ticking() const;
    // What the face shows now.
    QString label() const;
    QString modeLine() const;
    QString statusLine() const;
    // The round face's area, where a tap acts.
    QRect touchArea() const;
    // The first-run tip: shown while unseen, with profiles, neither connected nor counting down.
    bool tipShown() const;
    // Tells assistive technology that the face changed.
    void announce();

    struct Look {
        QColor fill, foreground, border;
    };
    // What the still face's picture was drawn for.
    struct FaceKey {
        QRgb fill = 0, foreground = 0, border = 0;
        QString label, mode;
        bool failed = false;
        qreal dpr = 0;
        QSize area;
        QFont font;
        bool operator==(const FaceKey&) const = default;
    };
    Look look() const;
    bool hasProfiles() const;
    bool loading() const;
    bool failed() const;
    bool skipped() const;
    bool spinning() const;
    double pulseValue() const;
    QRect haloRect(int step) const;
    QRect spareRect() const;
    void repaintHalo(const QRect& square);
    void toggle(bool start);
    void onStarted(bool started);
    void onStartWait(StartWait wait);
    void refresh();
    void syncPulse();
    void armHalo(); // the timer for the halo's next frame
    void animateLook();
    void paintFace(QPainter& p);
    void paintFaceBody(QPainter& p, const Look& now, const QPointF& c);
    void auditFace(const QRectF& area, const Look& now);
    // The tip's room with its gap below, 0 when the button has none.
    int tipBlock() const;
    void placeParts();

    ViewContext& ctx_;
    std::shared_ptr<bool> alive_;
    bool isStart_ = false, countingDown_ = false;
    int countdown_ = 0;
    Timer countdownTimer_;
    QList<Clock::TimerId> waits_;
    QVariantAnimation* pulse_; // the spinner's turn
    Timer halo_;               // the halo's frames
    int haloStep_ = 0;
    QVariantAnimation* lookAnim_;
    Look from_, to_;
    double lookT_ = 1;
    QPixmap faceCache_;
    QImage haloFrame_;       // the halo's disk, drawn anew into this picture at each frame
    double haloRadius_ = -1; // the radius and colour last drawn into it
    QRgb haloColour_ = 0;
    FaceKey faceKey_;
    CommonIconButton* settings_;
    ZentorraConnectTipBubble* tip_;
    bool showTip_ = false;
    bool tipRoom_ = false; // the tip was unseen when the button was made
    int tipBlock_ = 0;     // the tip's block last laid out
};

} // namespace qv
