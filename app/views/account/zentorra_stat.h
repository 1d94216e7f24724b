#pragma once

// The account's data use on the service this month: the month's upload, download and total, and one row per
// day with a bar scaled to the busiest day. Pushed as a page; it loads when it opens and on refresh.

#include "widgets/loaded_list_page.h"
#include "widgets/view_context.h"
#include "zentorra/account/statistics_port.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace qv {

class AppBar;
class CommonIconButton;
class ViewContext;

class ZentorraStatPage : public LoadedListPage {
    Q_OBJECT
public:
    explicit ZentorraStatPage(ViewContext& ctx, QWidget* parent = nullptr);

    const std::optional<QString>& error() const { return error_; }
    const QList<ZentorraTrafficLog>& logs() const { return logs_; }
    const std::optional<Failure>& failure() const { return failure_; }

    QCoro::Task<void> load();

    // Bytes in 1024 steps: B, KB and MB with one decimal, GB with two.
    static QString bytesText(qint64 bytes);
    // The local month and day of epoch seconds as MM-dd; empty for 0.
    static QString dayText(qint64 seconds);
    // How full a day's bar is: its total over the busiest day's, within 0 and 1; 0 when the busiest is 0.
    static double barFraction(const ZentorraTrafficLog& day, qint64 busiest);

private:
    void render();

    std::optional<QString> error_; // signed out
    std::optional<Failure> failure_;
    QList<ZentorraTrafficLog> logs_;
    QScrollArea* scroll_;
};

} // namespace qv
