#pragma once

// The live list of the requests and logs pages: a mirror of a bounded list of the application (a FixedList
// source of the state container) taken at most once per 300 ms window and applied after the next drawn
// frame while the page is shown, newest first, narrowed by the page's search text and keywords, and
// following the newest entry until the user scrolls by hand. A page hands it its model, delegate and empty
// state and the scaffold, whose search, keywords, floating button and body it fills; the page keeps its
// own actions, taps and texts.
//
// LiveListBinding is the untyped part (the body, the following, the window and the frame); LiveList<State,
// T> holds the page's state (LogsState, TrackerInfosState: entries, keywords, query, autoScrollToEnd) and
// the source's versions.

#include "base/fixed_list.h"
#include "base/throttle.h"
#include "widgets/dialog.h"
#include "widgets/view_context.h"

#include <QObject>

#include <algorithm>
#include <functional>

class QAbstractItemDelegate;
class QAbstractItemModel;

namespace qv {

class ActivityList;
class AfterFrame;
class CommonScaffold;
class FadeRotationScaleBox;
class NullStatus;

class LiveListBinding : public QObject {
    Q_OBJECT
public:
    struct Parts {
        CommonScaffold* scaffold = nullptr;
        QAbstractItemModel* model = nullptr;
        QAbstractItemDelegate* delegate = nullptr;
        NullStatus* empty = nullptr; // taken by the body
        QString listName;            // the list view's object name
        TimingKey window;            // the key of the 300 ms window
    };

    ActivityList* body() const { return body_; }
    // Keeps the list at its newest row (the top) while following.
    ScrollToEndBox* follow() const { return follow_; }

protected:
    // A child of page; the frame is page's.
    LiveListBinding(ViewContext& ctx, QWidget* page, Parts parts);
    // The source moved on: at the end of the window and after the next frame, mirror() runs unless the
    // newest version is mirrored by then.
    void sourceChanged();
    // After the shown rows or following changed: following on or off (turning it on moves to the newest row).
    void afterShown(bool following);

    virtual bool isMirrored() const = 0;
    virtual void mirror() = 0;
    virtual void setFollowing(bool following) = 0;
    virtual void setQuery(const QString& query) = 0;
    virtual void setKeywords(const QStringList& keywords) = 0;

private:
    void windowEnded();
    // The floating button: block while following, the top arrow otherwise; a press turns following over.
    void syncButton();

    ViewContext& ctx_;
    TimingKey window_;
    AfterFrame* frame_;
    ActivityList* body_;
    ScrollToEndBox* follow_;
    FadeRotationScaleBox* button_;
    bool following_ = true;
};

template <typename State, typename T> class LiveList final : public LiveListBinding {
public:
    using Entries = QList<T> State::*;
    using Show = std::function<void(QList<T> newestFirst)>;

    // Shows source's entries at once and later versions through the window; show puts the entries the
    // state lets through, newest first, into the model.
    template <typename P>
    LiveList(ViewContext& ctx, const P& source, Entries entries, QWidget* page, Parts parts, Show show)
        : LiveListBinding(ctx, page, std::move(parts)), entries_(entries), show_(std::move(show)) {
        pending_ = ctx.state().read(source);
        applied_ = pending_;
        State first = state_;
        first.*entries_ = pending_.list();
        setState(std::move(first));
        auto* hold = new SubscriptionHolder(this);
        hold->subscription = ctx.state().listen(source, [this](const FixedList<T>& next) {
            if (next.isSharedWith(pending_)) return;
            pending_ = next;
            sourceChanged();
        });
    }

    const State& state() const { return state_; }

private:
    bool isMirrored() const override { return pending_.isSharedWith(applied_); }
    void mirror() override {
        // The newest version at the time of the frame.
        applied_ = pending_;
        QList<T> list = pending_.list();
        if (list == state_.*entries_) return;
        State next = state_;
        next.*entries_ = std::move(list);
        setState(std::move(next));
    }
    void setFollowing(bool following) override {
        State next = state_;
        next.autoScrollToEnd = following;
        setState(std::move(next));
    }
    void setQuery(const QString& query) override {
        State next = state_;
        next.query = query;
        setState(std::move(next));
    }
    void setKeywords(const QStringList& keywords) override {
        State next = state_;
        next.keywords = keywords;
        setState(std::move(next));
    }
    void setState(State next) {
        if (next == state_) return;
        state_ = std::move(next);
        QList<T> shown = state_.list();
        std::reverse(shown.begin(), shown.end());
        // While following, rows that changed move the list to the newest (the box compares them).
        follow()->setDataSource(shown);
        show_(std::move(shown));
        afterShown(state_.autoScrollToEnd);
    }

    Entries entries_;
    Show show_;
    State state_;
    FixedList<T> pending_;
    FixedList<T> applied_;
};

} // namespace qv
