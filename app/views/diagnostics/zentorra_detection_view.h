#pragma once

// The detection page of the navigation: the local environment (the diagnosis, with the reset of the
// client's own system proxy when another program holds the setting), the streaming unlock tiles, the two
// latency groups and the split-routing test with the exit address. Everything runs once on first show,
// again on "Check all" and 3 s after the connection comes up; the diagnosis alone on "Check again". Every
// step checks that the page still lives before it shows anything; results replace whole lists.

#include "zentorra/diagnostics/zentorra_detection.h"
#include "zentorra/diagnostics/zentorra_diagnosis.h"
#include "zentorra/diagnostics/zentorra_latency.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace qv {

class CommonButton;
class CommonCircleLoading;
class DetectionPort;
class Timer;
class ViewContext;

struct DetectionPageState {
    QList<UnlockResult> unlockResults;
    std::optional<ExitIpInfo> exitInfo;
    bool running = false;
    bool ipLoading = false;
    QList<LatencyResult> domesticLatency;
    QList<LatencyResult> internationalLatency;
    QList<SplitRouteResult> splitResults;
    std::optional<LocalDiagnosis> diagnosis;
    bool diagRunning = false;
    bool resetting = false;
    // The last full run started while connected: an exit address it found none for was out of reach then,
    // not waiting for a connection.
    bool ranConnected = false;
    bool operator==(const DetectionPageState&) const = default;
};

class ZentorraDetectionView : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraDetectionView(ViewContext& ctx, QWidget* parent = nullptr);
    ~ZentorraDetectionView() override;

    const DetectionPageState& pageState() const { return state_; }
    // The renderer's seeded scenes.
    void setPageState(DetectionPageState state);

    QCoro::Task<void> runAll();
    QCoro::Task<void> runDiag();
    QCoro::Task<void> resetOwnSystemProxy();

    // The display names of the unlock checks, in check order.
    static QStringList unlockNames();
    // Grid columns and the latency groups' arrangement at a width.
    static int unlockColumns(int width);
    static bool latencySideBySide(int width);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QCoro::Task<void> runLatency(std::shared_ptr<DetectionProbes> probes);
    void changeState(const std::function<void(DetectionPageState&)>& change);
    void rebuild();
    void relayout();
    int fitColumns(int width) const;
    int ipPerLine(int width) const;

    ViewContext& ctx_;
    DetectionPageState state_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool firstShown_ = false;
    bool wasStarted_ = false;
    std::unique_ptr<Timer> reconnectTimer_;

    CommonButton* checkAll_ = nullptr;
    CommonCircleLoading* checkAllSpin_ = nullptr;
    CommonButton* recheck_ = nullptr;
    CommonCircleLoading* diagSpin_ = nullptr;
    QWidget* diagCard_ = nullptr;
    QWidget* unlockGrid_ = nullptr;
    QBoxLayout* latencyBox_ = nullptr;
    QWidget* domesticCard_ = nullptr;
    QWidget* internationalCard_ = nullptr;
    QWidget* ipCard_ = nullptr;
    QWidget* splitCard_ = nullptr;
    int columns_ = 0;
    int tileMinWidth_ = 0;
    int ipWideNeed_ = 0; // the exit address's four pairs side by side
    int ipPerLine_ = 4;
    QStringList resultTexts_; // the catalogue texts results carry, in the language last shown
};

} // namespace qv
