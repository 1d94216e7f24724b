#pragma once

// The detection page of the navigation: the local environment (the diagnosis, with the reset of the
// client's own system proxy when another program holds the setting), the streaming unlock tiles, the two
// latency groups and the split-routing test with the exit address. The checks and their results are the
// page's `DetectionRun`, which outlives the page (views/diagnostics/zentorra_detection_run.h).

#include "views/diagnostics/zentorra_detection_run.h"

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
class ViewContext;

class ZentorraDetectionView : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraDetectionView(ViewContext& ctx, QWidget* parent = nullptr);
    ~ZentorraDetectionView() override;

    const DetectionPageState& pageState() const;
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
    void rebuild();
    void relayout();
    int fitColumns(int width) const;
    int ipPerLine(int width) const;

    ViewContext& ctx_;
    std::shared_ptr<DetectionRun> run_;
    bool firstShown_ = false;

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
};

} // namespace qv
