#pragma once
// Layer: gui.

// What the requests and logs pages share: a callback run once after the next drawn frame (asked for only
// while the page is shown and the window renders), and following of the newest entry at the top of a list
// until the user scrolls by hand, with the floating button that turns following on and off.

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

class QListView;
class QWidget;

namespace qv {

class FadeRotationScaleBox;
class ViewContext;

class AfterFrame : public QObject {
    Q_OBJECT
public:
    AfterFrame(ViewContext& ctx, QWidget* page);
    // Runs fn after the page's next frame, replacing a callback still waiting.
    void request(std::function<void()> fn);
    bool isPending() const { return bool(fn_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void askForFrame();
    ViewContext& ctx_;
    QWidget* page_;
    std::function<void()> fn_;
    bool posted_ = false;
};

class FollowNewest : public QObject {
    Q_OBJECT
public:
    FollowNewest(ViewContext& ctx, QListView* list, QObject* parent = nullptr);

    // Call after the shown rows changed: moves to the newest (top) row while following.
    void afterUpdate();
    // Turning following on moves to the newest row; it never reports a cancel.
    void setFollowing(bool following);
    bool following() const { return following_; }

    // The floating button: block while following, the top arrow otherwise; a press turns following over.
    QWidget* button() const;

signals:
    // The user scrolled by hand: following is off.
    void cancelled();
    void followingChanged(bool following);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void userScrolled();
    void moveToNewest();
    void syncButton();

    ViewContext& ctx_;
    QListView* list_;
    bool following_ = true;
    bool moving_ = false;
    QVariantAnimation move_;
    FadeRotationScaleBox* box_;
};

} // namespace qv
