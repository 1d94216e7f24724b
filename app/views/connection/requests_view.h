#pragma once
// Layer: gui.

// The page of the requests the core reported last, newest first: a mirror of the application's requests
// list taken at most once per 300 ms and applied after the next frame while shown, following the newest
// entry until the user scrolls, with the same search, keywords, rows and detail sheet as the connections.

#include "common/fixed_list.h"
#include "models/list_states.h"

#include <QWidget>

namespace qv {

class ActivityList;
class AfterFrame;
class CommonScaffold;
class ConnectionDelegate;
class ConnectionsModel;
class FollowNewest;
class ViewContext;

class RequestsView : public QWidget {
    Q_OBJECT
public:
    explicit RequestsView(ViewContext& ctx, QWidget* parent = nullptr);

    const TrackerInfosState& state() const { return state_; }
    CommonScaffold* scaffold() const { return scaffold_; }
    ActivityList* body() const { return body_; }
    ConnectionsModel* model() const { return model_; }
    ConnectionDelegate* delegate() const { return delegate_; }
    FollowNewest* follow() const { return follow_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void updateRequestsThrottler();
    void throttledUpdate();
    void setState(TrackerInfosState next);

    ViewContext& ctx_;
    TrackerInfosState state_;
    FixedList<TrackerInfo> pending_;
    FixedList<TrackerInfo> applied_;
    CommonScaffold* scaffold_;
    ConnectionsModel* model_;
    ConnectionDelegate* delegate_;
    ActivityList* body_;
    FollowNewest* follow_;
    AfterFrame* frame_;
};

} // namespace qv
