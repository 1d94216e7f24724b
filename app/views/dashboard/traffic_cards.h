#pragma once

// The cards of what the connection carries: the totals as a donut with a legend, the speed of the last
// samples as a line, and the memory of the client and the core.

#include "base/clock.h"
#include "models/core_payloads.h"
#include "widgets/dashboard_card.h"

#include <QCoroTask>
#include <QList>
#include <QPointF>

#include <functional>
#include <memory>

namespace qv {

class CorePort;
class DonutChart;
class LineChart;
template <typename T> class FixedList;

// The chart points of a sample list (oldest first): two zero points, then one per sample at x = index + 2.
QList<QPointF> networkSpeedPoints(const FixedList<Traffic>& samples);

class TrafficUsage : public DashboardCard {
    Q_OBJECT
public:
    explicit TrafficUsage(ViewContext& ctx, QWidget* parent = nullptr);
    DonutChart* chart() const { return chart_; }
    const Traffic& total() const { return total_; }
    // Whether the legend beside the donut fits.
    bool legendShown() const { return legendShown_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    void setTotal(const Traffic& total);
    // Where the upload and download lines are painted.
    QRect linesRect() const;
    QColor upColor() const;
    QColor downColor() const;
    DonutChart* chart_;
    Traffic total_;
    bool legendShown_ = false;
    QString upLabel_, downLabel_;
};

class NetworkSpeed : public DashboardCard {
    Q_OBJECT
public:
    explicit NetworkSpeed(ViewContext& ctx, QWidget* parent = nullptr);
    LineChart* chart() const { return chart_; }
    const QString& speedText() const { return speed_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // Where the speed text is painted, at the header's end.
    QRectF speedRect() const;
    LineChart* chart_;
    QString speed_;
};

// Where the memory card reads its figures: this process, and the core through its port (none in the
// renderer and element tests: the client's memory alone, and nothing to collect).
class MemoryProbe {
public:
    explicit MemoryProbe(CorePort* core = nullptr) : core_(core) {}
    virtual ~MemoryProbe() = default;
    // The client process's resident size in bytes.
    virtual qint64 residentSize();
    // Whether the link to the core is up, the core's memory in bytes, and its garbage collection.
    virtual bool coreConnected();
    virtual QCoro::Task<qint64> coreMemory();
    virtual QCoro::Task<void> requestGc();

private:
    CorePort* core_;
};

// The latest memory total, shared by every memory card of the process.
qint64 memoryTotal();

class MemoryInfo : public DashboardCard {
    Q_OBJECT
public:
    MemoryInfo(ViewContext& ctx, std::shared_ptr<MemoryProbe> probe, QWidget* parent = nullptr);
    ~MemoryInfo() override;
    bool polling() const { return timer_.isActive() || refreshing_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void refresh();
    void follow();
    QCoro::Task<void> refreshTask();
    std::shared_ptr<MemoryProbe> probe_;
    Timer timer_;
    bool refreshing_ = false;
    std::shared_ptr<bool> alive_;
};

} // namespace qv
