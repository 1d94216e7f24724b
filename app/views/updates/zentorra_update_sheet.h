#pragma once

// The update sheet: it downloads the new version's installer through the verified download as soon as it
// opens, shows the stage and the progress, starts the installer, and offers a retry and the download page
// when something failed. Closing it cancels the download.

#include "corelink/request.h"
#include "zentorra/updates/zentorra_win_installer.h"

#include <QCoroTask>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QLabel;

namespace qv {

class CommonButton;
class CommonIconButton;
class ViewContext;

// The bar under the title: determinate with a progress above 0, otherwise a segment that runs.
class UpdateProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit UpdateProgressBar(ViewContext& ctx, QWidget* parent = nullptr);
    void setProgress(double progress);
    double progress() const { return progress_; }
    bool indeterminate() const { return progress_ <= 0; }
    QSize sizeHint() const override { return {240, 4}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void follow();
    ViewContext& ctx_;
    double progress_ = 0;
    QVariantAnimation run_;
};

class WinUpdateSheet : public QWidget {
    Q_OBJECT
public:
    struct Props {
        QString downloadUrl;
        QString version; // the tag without its "v"
        std::optional<QString> sha256;
        bool start = true; // download at once (galleries show a stage without one)
    };
    WinUpdateSheet(ViewContext& ctx, Props props, QWidget* parent = nullptr);
    ~WinUpdateSheet() override;

    const WinInstallState& state() const { return state_; }
    // Shows a state as the installer would report it.
    void setState(const WinInstallState& state);
    void retry();
    QString titleText() const;
    // Opens the download page in the browser, or shows its address to copy when none opens it.
    QCoro::Task<void> openDownloadPage();

signals:
    // After each state the sheet shows.
    void stateChanged();

private:
    void start();
    void render();

    ViewContext& ctx_;
    Props props_;
    WinInstaller installer_;
    WinInstallState state_;
    std::optional<CancelToken> token_;
    QLabel* title_;
    QLabel* version_;
    UpdateProgressBar* bar_;
    QLabel* percent_;
    QLabel* hint_;
    QLabel* message_;
    QWidget* buttons_;
    CommonButton* retry_;
    CommonButton* downloadPage_;
    CommonIconButton* close_;
};

// Opens the sheet for the version; completes when it closes.
QCoro::Task<void> showWinUpdateSheet(ViewContext& ctx, QString downloadUrl, QString version,
                                     std::optional<QString> sha256);

} // namespace qv
