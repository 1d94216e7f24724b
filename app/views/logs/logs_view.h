#pragma once
// Layer: gui.

// The page of the in-app log, newest first: a mirror of the application's logs list taken at most once per
// 300 ms and applied after the next frame while shown, following the newest entry until the user scrolls,
// narrowed by level keywords and a search text, with copy and export of the whole log, secrets masked.

#include "common/fixed_list.h"
#include "models/list_states.h"

#include <QCoroTask>
#include <QWidget>

namespace qv {

class ActivityList;
class AfterFrame;
class CommonScaffold;
class FollowNewest;
class LogDelegate;
class LogsModel;
class StateContainer;
class ViewContext;

// The environment snapshot, a line break and the entries' lines, every line with its secrets masked.
QString redactedLogText(const QString& snapshot, const QString& lines);
// Builds that text from every entry (joined off the GUI thread) and puts it on the clipboard; the number of
// entries copied.
QCoro::Task<qsizetype> copyLogsToClipboard(StateContainer* state, QList<Log> entries);

class LogsView : public QWidget {
    Q_OBJECT
public:
    explicit LogsView(ViewContext& ctx, QWidget* parent = nullptr);

    const LogsState& state() const { return state_; }
    CommonScaffold* scaffold() const { return scaffold_; }
    ActivityList* body() const { return body_; }
    LogsModel* model() const { return model_; }
    LogDelegate* delegate() const { return delegate_; }
    FollowNewest* follow() const { return follow_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void updateLogsThrottler();
    void throttledUpdate();
    void setState(LogsState next);
    void handleCopy();
    void handleExport();

    ViewContext& ctx_;
    LogsState state_;
    FixedList<Log> pending_;
    FixedList<Log> applied_;
    CommonScaffold* scaffold_;
    LogsModel* model_;
    LogDelegate* delegate_;
    ActivityList* body_;
    FollowNewest* follow_;
    AfterFrame* frame_;
};

} // namespace qv
