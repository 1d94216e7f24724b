#pragma once

// The captcha dialog: a web page view (the page program's window, widgets/web_page_view.h) that loads the
// service's captcha page from one panel origin after another until one loads, and closes with the token the
// page posts. The page program is started when the dialog is first shown and ended when it closes, so no web
// engine runs while no captcha is asked for; one that ends unasked is a failed page. The page may not
// navigate away (other addresses open in the default browser), a token is taken only from the captcha page on
// a panel origin, and certificate errors are accepted only for chains issued by the extra authorities of the
// service.

#include "widgets/overlay_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <optional>

class QLabel;
class QStackedLayout;

namespace qv {

class CommonButton;
class ViewContext;
class WebPageView;
class SessionPort;

class ZentorraCaptchaDialog : public OverlayLayer {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 360;
    static constexpr int kBodyHeight = 150;

    ZentorraCaptchaDialog(ViewContext& ctx, SessionPort& services, QString siteKey, bool dark);
    ~ZentorraCaptchaDialog() override;

    int hostIndex() const { return hostIndex_; }
    bool isReady() const { return ready_; }
    bool isFailed() const { return failed_; }
    bool isDone() const { return done_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    // The address of host index i.
    QUrl pageUri(int index) const;
    // The page, while its program runs.
    WebPageView* view() const { return view_; }

    // A message from the page on pageUrl; closes with the token when it is one from a panel origin.
    void onMessage(const QString& text, const QUrl& pageUrl);
    // Error view's Retry: all hosts again from the first.
    void retryAll();

protected:
    QRect contentGeometry(const QSize& layerSize) const override;
    void showEvent(QShowEvent* e) override;

private:
    void initWindows();
    void loadHost(int index);
    void onLoadError(const QString& name);
    void onEnded(const QString& why);
    void nextHost();
    void teardown();
    void applyView();

    SessionPort& services_;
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

    WebPageView* view_ = nullptr;

    bool started_ = false;
    bool ready_ = false;
    bool done_ = false;
    bool failed_ = false;
    int hostIndex_ = 0;
    std::optional<QString> lastError_;
};

// Shows the dialog on the context's overlay and waits: the token, or none when it was closed.
QCoro::Task<std::optional<QString>> showZentorraCaptcha(ViewContext& ctx, SessionPort& services,
                                                        QString siteKey, bool dark);

} // namespace qv
