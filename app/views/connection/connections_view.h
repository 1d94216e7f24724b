#pragma once

// The page of the connections the core holds open: fetched again one second after each fetch has ended and
// a frame has been drawn (one fetch at a time, none while the page is hidden, removed or not rendering),
// narrowed by the search text and by keywords taken from the rows' chains, with close one and close all.

#include "models/list_states.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace qv {

class ActivityList;
class CommonScaffold;
class ConnectionDelegate;
class ConnectionsModel;
class ConnectionsSource;
class ViewContext;

class ConnectionsView : public QWidget {
    Q_OBJECT
public:
    // Asks source (the core controller's when none) for the connections.
    explicit ConnectionsView(ViewContext& ctx, std::shared_ptr<ConnectionsSource> source = {},
                             QWidget* parent = nullptr);
    ~ConnectionsView() override;

    const TrackerInfosState& state() const { return state_; }
    CommonScaffold* scaffold() const { return scaffold_; }
    ActivityList* body() const { return body_; }
    ConnectionsModel* model() const { return model_; }
    ConnectionDelegate* delegate() const { return delegate_; }
    bool isFetching() const { return fetching_; }
    bool isPollArmed() const { return timer_ != 0; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void setState(TrackerInfosState next);
    // Waits for the next drawn frame, then fetches; the end of that fetch arms the 1 s timer.
    void updateConnectionsTask();
    void pollNow();
    // Fetches once and publishes; done runs afterwards in any case, while the page lives.
    void updateConnections(std::function<void()> done = {});
    void handleBlockConnection(const QString& id);
    void closeAll();
    void onSearch(const QString& query);
    void onKeywordsUpdate(const QStringList& keywords);
    void openDetail(const QModelIndex& index);
    void stopPolling();
    bool canPoll() const;

    ViewContext& ctx_;
    std::shared_ptr<ConnectionsSource> source_;
    TrackerInfosState state_;
    CommonScaffold* scaffold_;
    ConnectionsModel* model_;
    ConnectionDelegate* delegate_;
    ActivityList* body_;
    quint64 timer_ = 0;
    bool waitingFrame_ = false;
    bool fetching_ = false;
};

} // namespace qv
