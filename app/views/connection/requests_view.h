#pragma once

// The page of the requests the core reported last, newest first: a live list (views/connection/live_list.h)
// of the application's requests list, with the same search, keywords, rows and detail sheet as the
// connections.

#include "models/list_states.h"

#include <QWidget>

namespace qv {

class ActivityList;
class CommonScaffold;
class ConnectionDelegate;
class ConnectionsModel;
class ScrollToEndBox;
class ViewContext;
template <typename State, typename T> class LiveList;

class RequestsView : public QWidget {
    Q_OBJECT
public:
    explicit RequestsView(ViewContext& ctx, QWidget* parent = nullptr);

    const TrackerInfosState& state() const;
    CommonScaffold* scaffold() const { return scaffold_; }
    ActivityList* body() const;
    ConnectionsModel* model() const { return model_; }
    ConnectionDelegate* delegate() const { return delegate_; }
    ScrollToEndBox* follow() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    CommonScaffold* scaffold_;
    ConnectionsModel* model_;
    ConnectionDelegate* delegate_;
    LiveList<TrackerInfosState, TrackerInfo>* live_ = nullptr;
};

} // namespace qv
