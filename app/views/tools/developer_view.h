#pragma once

// The "Developer mode" page: the developer-mode switch, the custom nodes' page, and the test and maintenance
// entries (a test message, a burst of test log lines, clearing all data after a question, pruning unowned
// files).

#include <QCoroTask>
#include <QWidget>

namespace qv {

class ListItem;
class ViewContext;

class DeveloperView : public QWidget {
    Q_OBJECT
public:
    explicit DeveloperView(ViewContext& ctx, QWidget* parent = nullptr);
    // A row by name ("developerModeItem", "customNodesItem", "messageTestItem", "logsTestItem",
    // "clearDataItem", "pruneCacheItem").
    ListItem* row(const QString& name) const;

    // The rows' work.
    void addTestLogs();
    QCoro::Task<void> clearData();

    static constexpr int kTestLogCount = 1000;

private:
    ViewContext& ctx_;
};

} // namespace qv
