#pragma once

// The onboarding sheet of a signed-in user without a plan: it asks whether the account may start the free
// trial and offers the trial, the starter pack from the shop, or (for an account with a plan) the import of
// its subscription, and closes once the subscription is the current profile.

#include "zentorra/client/zentorra_records.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace qv {

class CommonCircleLoading;
class ViewContext;

// Opens the sheet (bottom sheet in the mobile view, side sheet otherwise); completes when it closes.
QCoro::Task<void> showZentorraOnboarding(ViewContext& ctx);

// The subscription import as the dashboard's connect button shows it.
struct ZentorraImportFlags {
    bool importing = false;
    bool failed = false;
};
ZentorraImportFlags zentorraImportFlags(const ViewContext& ctx);
// Calls changed whenever the session or its import flags change, while owner lives.
void onZentorraSessionChange(ViewContext& ctx, QObject* owner, std::function<void()> changed);
// Connect tapped while there is no profile: nothing while the import runs, the import again after it failed,
// else the onboarding sheet. Its outcome goes only to from, while it lives.
void zentorraConnectWithoutProfile(ViewContext& ctx, QWidget* from);

// A filled option: icon (a ring while busy), title ("Activating..." while busy) and subtitle.
class ZentorraPrimaryOption : public QAbstractButton {
    Q_OBJECT
public:
    explicit ZentorraPrimaryOption(ViewContext& ctx, QWidget* parent = nullptr);
    void set(QString glyph, QString title, QString subtitle, bool busy, std::function<void()> action);
    QString shownTitle() const;
    const QString& subtitle() const { return subtitle_; }
    bool busy() const { return busy_; }
    bool hasAction() const { return bool(action_); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, 48}; }
    // The texts wrap: the tile is as tall as they are at its width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    ViewContext& ctx_;
    QString glyph_, title_, subtitle_;
    bool busy_ = false;
    std::function<void()> action_;
    CommonCircleLoading* ring_;
};

// An outlined option with its label centred.
class ZentorraSecondaryOption : public QAbstractButton {
    Q_OBJECT
public:
    explicit ZentorraSecondaryOption(ViewContext& ctx, QWidget* parent = nullptr);
    void set(QString label, std::function<void()> action);
    const QString& label() const { return label_; }
    bool hasAction() const { return bool(action_); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, 48}; }
    // The texts wrap: the tile is as tall as they are at its width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    QString label_;
    std::function<void()> action_;
};

class ZentorraOnboardingBody : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraOnboardingBody(ViewContext& ctx, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool statusFailed() const { return statusFailed_; }
    bool trialActivated() const { return trialActivated_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    QString headText() const;
    // Whether it has been on screen (a body shown once and hidden since is the body of a closed sheet).
    bool wasShown() const { return wasShown_; }
    ZentorraPrimaryOption* primary() const { return primary_; }
    ZentorraSecondaryOption* secondary() const { return secondary_; }

    QCoro::Task<void> fetchStatus();
    QCoro::Task<void> applyTrial();
    QCoro::Task<void> subscribeAndClose();
    void openPlanWeb();

protected:
    void showEvent(QShowEvent*) override { wasShown_ = true; }

private:
    enum class Row { activated, failed, paid, eligible, starter };
    Row row() const;
    void render();
    void restyle();
    // Runs an operation started by a tile; nothing escapes.
    void start(QCoro::Task<void> task);
    QString remote(const QString& key) const;

    ViewContext& ctx_;
    std::optional<ZentorraTrialStatus> status_;
    bool loading_ = true;
    bool statusFailed_ = false;
    bool trialActivated_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    bool wasShown_ = false;
    QLabel* head_;
    CommonCircleLoading* spinner_;
    ZentorraPrimaryOption* primary_;
    ZentorraSecondaryOption* secondary_;
    QLabel* errorLabel_;
};

} // namespace qv
