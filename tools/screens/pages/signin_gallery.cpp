// The sign-in page in both modes (create account with the e-mail code row counting down), and the twelve
// account avatars with the picture-less fall-back.

#include "support/fake_zentorra_port.h"
#include "views/account/zentorra_avatar_image.h"
#include "views/session/zentorra_login_page.h"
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

// A signed-out session that answers every operation with success and opens nothing; its sign-up asks for an
// e-mail code.
qvtest::FakeZentorraPort* gallerySession(QObject* parent) {
    auto* port = new qvtest::FakeZentorraPort;
    port->setParent(parent);
    port->signInConfig->emailCodeRequired = true;
    return port;
}

ZentorraLoginPage* loginPage(ScreenFrame& f) {
    auto* page = new ZentorraLoginPage(f.ctx, *gallerySession(f.window), f.window);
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
