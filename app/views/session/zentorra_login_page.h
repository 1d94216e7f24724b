#pragma once

// The sign-in page: sign in with e-mail and password, or create an account (with a referral code and, when
// the service asks for it, an e-mail code), or sign in through the browser. It shows every outcome in its
// message bar; busy follows the session (a sign-in running), and the gate replaces the page once the
// session is signed in.

#include "base/clock.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QSpacerItem;

namespace qv {

class CommonButton;
class CommonCheckBox;
class CommonCircleLoading;
class ViewContext;
class ZentorraFieldLabel;
class ZentorraGoogleButton;
class SessionPort;
class ZentorraMessageBar;
class ZentorraTextDivider;
class ZentorraTextField;

class ZentorraLoginPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCodeCountdown = 60;

    ZentorraLoginPage(ViewContext& ctx, SessionPort& services, QWidget* parent = nullptr);
    ~ZentorraLoginPage() override;

    bool isCreateAccount() const { return createAccount_; }
    bool isBusy() const { return busy_; }
    int countdown() const { return countdown_; }
    bool rememberEmail() const { return remember_; }
    ZentorraMessageBar* messageBar() const { return bar_; }

    // Opens the captcha dialog with a site key; the token, or none when it was closed. Tests replace it.
    using CaptchaPresenter = std::function<QCoro::Task<std::optional<QString>>(const QString& siteKey)>;
    void setCaptchaPresenter(CaptchaPresenter presenter) { captcha_ = std::move(presenter); }

    // The empty text when no captcha is needed, the token, or none when the caller must stop.
    QCoro::Task<std::optional<QString>> captchaTokenIfNeeded();

    // Hides the message showing and shows text.
    void toast(const QString& text);
    // Says once that a sign-in will not outlive the client when no keyring keeps it.
    void noteSessionOnly();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void build();
    void retranslate();
    void refresh();
    void loadRemembered();
    bool offlineGuard();
    bool showCodeRow();

    // The page's operations; each checks after every wait that the page still lives.
    QCoro::Task<void> submit();
    QCoro::Task<void> sendCode();
    QCoro::Task<void> googleLogin();
    // Opens the service's web panel; says so when no browser opened.
    QCoro::Task<void> openForgotPassword();
    void startCountdown();
    void tick();
    void fitForm();

    // A gap of the form (a spacing, or the room under a field's group) and its full size.
    struct FormGap {
        QSpacerItem* spacer = nullptr;
        QBoxLayout* group = nullptr;
        int full = 0;
    };

    ViewContext& ctx_;
    SessionPort& services_;
    CaptchaPresenter captcha_;

    QScrollArea* scroll_ = nullptr;
    QBoxLayout* centre_ = nullptr;
    QWidget* column_ = nullptr;
    QList<FormGap> gaps_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    ZentorraFieldLabel* emailLabel_ = nullptr;
    ZentorraTextField* email_ = nullptr;
    QWidget* codeRow_ = nullptr;
    ZentorraFieldLabel* codeLabel_ = nullptr;
    ZentorraTextField* code_ = nullptr;
    CommonButton* send_ = nullptr;
    ZentorraFieldLabel* passwordLabel_ = nullptr;
    ZentorraTextField* password_ = nullptr;
    ZentorraFieldLabel* referralLabel_ = nullptr;
    ZentorraTextField* referral_ = nullptr;
    QWidget* referralGroup_ = nullptr;
    QWidget* rememberRow_ = nullptr;
    CommonCheckBox* rememberBox_ = nullptr;
    CommonButton* rememberText_ = nullptr;
    CommonButton* forgot_ = nullptr;
    CommonButton* main_ = nullptr;
    CommonCircleLoading* ring_ = nullptr;
    ZentorraTextDivider* or_ = nullptr;
    ZentorraGoogleButton* google_ = nullptr;
    QLabel* switchLine_ = nullptr;
    CommonButton* switchMode_ = nullptr;
    ZentorraMessageBar* bar_ = nullptr;

    bool createAccount_ = false;
    bool remember_ = true;
    bool busy_ = false;
    int countdown_ = 0;
    Timer countdownTimer_;
};

} // namespace qv
