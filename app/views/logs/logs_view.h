#pragma once

// The page of the in-app log, newest first: a live list (views/connection/live_list.h) of the application's
// logs list, narrowed by level keywords and a search text, with copy and export of the whole log, secrets
// masked. A cut entry reads whole in its row's tooltip; the row's menu (a right press) copies that one entry,
// masked as well, or the part of it selected in its open text (log_delegate.h).

#include "models/list_states.h"

#include <QCoroTask>
#include <QWidget>

namespace qv {

class ActivityList;
class CommonScaffold;
class ScrollToEndBox;
class LogDelegate;
class LogsModel;
class StateContainer;
class ViewContext;
template <typename State, typename T> class LiveList;

// The environment snapshot, a line break and the entries' lines, its secrets masked.
QString redactedLogText(const QString& snapshot, const QString& lines);
// Builds that text from every entry (joined off the GUI thread) and puts it on the clipboard; the number of
// entries copied.
QCoro::Task<qsizetype> copyLogsToClipboard(StateContainer* state, QList<Log> entries);
// One entry's line, as the whole log writes it, its secrets masked.
QString redactedLogEntry(const Log& entry);

class LogsView : public QWidget {
    Q_OBJECT
public:
    explicit LogsView(ViewContext& ctx, QWidget* parent = nullptr);

    const LogsState& state() const;
    CommonScaffold* scaffold() const { return scaffold_; }
    ActivityList* body() const;
    LogsModel* model() const { return model_; }
    LogDelegate* delegate() const { return delegate_; }
    ScrollToEndBox* follow() const;

protected:
    void paintEvent(QPaintEvent*) override;

    // Puts a masked text on the clipboard and says so.
    void copyText(const QString& masked);

private:
    void handleCopy();
    void handleExport();
    void openEntryMenu(const QPoint& at);

    ViewContext& ctx_;
    CommonScaffold* scaffold_;
    LogsModel* model_;
    LogDelegate* delegate_;
    LiveList<LogsState, Log>* live_ = nullptr;
};

} // namespace qv
