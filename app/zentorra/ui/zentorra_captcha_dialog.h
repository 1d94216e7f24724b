#pragma once
// Layer: gui.

// The captcha dialog: an embedded browser view that loads the service's captcha page from one panel origin
// after another until one loads, and closes with the token the page posts. The browser (profile, page,
// view and web channel) is made when the dialog is first shown and destroyed when it closes, so no web
// renderer lives while no captcha is asked for. The page may not navigate away (other addresses open in
// the default browser), a token is taken only from the captcha page on a panel origin, and certificate
// errors are accepted only for chains issued by the extra authorities of the service.

#include "widgets/overlay_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <optional>

class QLabel;
class QStackedLayout;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace qv {

class CommonButton;
class ViewContext;
class ZentorraCaptchaPage;
class ZentorraLoginServices;

class ZentorraCaptchaDialog : public OverlayLayer {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 360;
    static constexpr int kBodyHeight = 150;

    ZentorraCaptchaDialog(ViewContext& ctx, ZentorraLoginServices& services, QString siteKey, bool dark);
    ~ZentorraCaptchaDialog() override;

    int hostIndex() const { return hostIndex_; }
    bool isReady() const { return ready_; }
    bool isFailed() const { return failed_; }
    bool isDone() const { return done_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    // The address of host index i.
    QUrl pageUri(int index) const;
    // The browser, while it lives.
    QWebEngineView* view() const { return view_; }

    // A message from the page (after the origin check); closes with the token when it is one.
    void onMessage(const QString& text);
    // Error view's Retry: all hosts again from the first.
    void retryAll();

protected:
    QRect contentGeometry(const QSize& layerSize) const override;
    void showEvent(QShowEvent* e) override;

private:
    void initWindows();
    void loadHost(int index);
    void onLoadError(const QString& name);
    void nextHost();
    void teardown();
    void applyView();

    ZentorraLoginServices& services_;
    QString siteKey_;
    bool dark_;
    QStringList hosts_;

    QWidget* frame_ = nullptr;
    QLabel* title_ = nullptr;
    QStackedLayout* body_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* errorView_ = nullptr;
    QLabel* errorText_ = nullptr;
    QLabel* errorDetail_ = nullptr;
    CommonButton* retry_ = nullptr;

    QWebEngineProfile* profile_ = nullptr;
    ZentorraCaptchaPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    QWebEngineView* view_ = nullptr;

    bool started_ = false;
    bool ready_ = false;
    bool done_ = false;
    bool failed_ = false;
    int hostIndex_ = 0;
    std::optional<QString> lastError_;
};

// Shows the dialog on the context's overlay and waits: the token, or none when it was closed.
QCoro::Task<std::optional<QString>> showZentorraCaptcha(ViewContext& ctx, ZentorraLoginServices& services,
                                                        QString siteKey, bool dark);

} // namespace qv
