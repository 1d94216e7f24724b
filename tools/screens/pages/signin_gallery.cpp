// The sign-in page in both modes (create account with the e-mail code row counting down), and the twelve
// account avatars with the picture-less fall-back.

#include "views/account/zentorra_avatar_image.h"
#include "views/session/zentorra_login_page.h"
#include "views/session/zentorra_login_services.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/account/zentorra_avatar.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLineEdit>
#include <QTimer>

namespace signin_gallery {

using namespace qv;

// A signed-out session that answers every operation with success and opens nothing.
class GalleryServices final : public ZentorraLoginServices {
public:
    explicit GalleryServices(QObject* parent) : ZentorraLoginServices(parent) {
        config_.emailCodeRequired = true;
    }
    ZentorraAuthState authState() const override { return ZentorraAuthState::signedOut(); }
    std::optional<ZentorraClientConfig> clientConfig() override { return config_; }
    QCoro::Task<ZentorraClientConfig> fetchClientConfig() override { co_return config_; }
    QCoro::Task<bool> login(QString, QString) override { co_return true; }
    QCoro::Task<bool> register_(QString, QString, QString, QString, std::optional<QString>) override {
        co_return true;
    }
    QCoro::Task<bool> sendEmailVerify(QString, std::optional<QString>) override { co_return true; }
    QCoro::Task<bool> loginWithToken(QString) override { co_return true; }
    QStringList hosts() const override { return {QStringLiteral("https://panel.example")}; }
    QList<QSslCertificate> extraCaCertificates() const override { return {}; }
    QList<ConnectivityKind> connectivity() const override { return {ConnectivityKind::ethernet}; }
    PreferencesStore* preferences() const override { return nullptr; }
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
    bool takeSessionOnlyNotice() override { return false; }

private:
    ZentorraClientConfig config_;
};

ZentorraLoginPage* loginPage(ScreenFrame& f) {
    auto* services = new GalleryServices(f.window);
    auto* page = new ZentorraLoginPage(f.ctx, *services, f.window);
    page->findChild<QLineEdit*>()->setText(QStringLiteral("mia@example.com"));
    return page;
}

qv::ScreenRegistration signIn(QStringLiteral("zentorra_login"), [](ScreenFrame& f) -> QWidget* {
    ZentorraLoginPage* page = loginPage(f);
    page->findChild<QWidget*>(QStringLiteral("ztPassword"))
        ->findChild<QLineEdit*>()
        ->setText(QStringLiteral("x"));
    // A refused sign-in: the message lies under the form.
    page->toast(f.ctx.l10n().ztWrongEmailOrPassword());
    return page;
});

qv::ScreenRegistration signUp(QStringLiteral("zentorra_login_create"), [](ScreenFrame& f) -> QWidget* {
    ZentorraLoginPage* page = loginPage(f);
    page->findChild<QAbstractButton*>(QStringLiteral("ztSwitchMode"))->click();
    // The code was sent: the button counts down and the bar says so.
    page->findChild<QAbstractButton*>(QStringLiteral("ztSendCode"))->click();
    return page;
});

qv::ScreenRegistration avatars(QStringLiteral("zentorra_avatars"), [](ScreenFrame& f) -> QWidget* {
    auto* page = new QWidget(f.window);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(16);
    const QStringList ids = zentorraAvatarIds() + QStringList{QStringLiteral("missing")};
    for (int i = 0; i < ids.size(); ++i)
        grid->addWidget(new ZentorraAvatarImage(f.ctx, ids[i], i == 0 ? 96 : 64), i / 4, i % 4,
                        Qt::AlignCenter);
    grid->setRowStretch(4, 1);
    return page;
});

} // namespace signin_gallery
