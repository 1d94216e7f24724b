#pragma once

#include "base/completion.h"
#include "base/state.h"
#include "storage/preferences_store.h"
#include "support/fake_zentorra_port.h"
#include "support/process_maps.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "widgets/web_page_view.h"
#include "zentorra/session/session_port.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// The session and platform as a table: each operation records its call and answers what the test set; the
// remembered e-mail lies in a real preference store.
class FakeLoginServices final : public qvtest::FakeZentorraPort {
public:
    struct Call {
        QString op;
        QStringList args;
    };

    qv::ZentorraAuthState auth = qv::ZentorraAuthState::signedOut();
    std::optional<qv::ZentorraClientConfig> config = qv::ZentorraClientConfig{};
    qv::ZentorraClientConfig fetched;
    bool answer = true;              // of login, register_, sendEmailVerify, loginWithToken
    std::optional<QString> failText; // put into the state's error on a false answer
    QStringList origins{QStringLiteral("https://panel.example")};
    QList<qv::ConnectivityKind> kinds{qv::ConnectivityKind::ethernet};
    QList<QSslCertificate> cas;
    std::unique_ptr<qv::PreferencesStore> store;
    QList<QUrl> opened;
    std::function<bool(const QUrl&)> onOpen;     // default: true
    std::optional<qv::Completion<bool>> verdict; // when set, the opener answers only once it completes
    bool sessionOnlyNotice = false;              // taken by the first page that asks
    QList<Call> calls;
    int configReads = 0;

    explicit FakeLoginServices(const QString& prefsPath) : store(qv::PreferencesStore::open(prefsPath)) {}

    void setStatus(qv::ZentorraAuthStatus status) {
        auth.status = status;
        emit authStateChanged();
    }
    int count(const QString& op) const {
        int n = 0;
        for (const Call& c : calls)
            n += c.op == op;
        return n;
    }
    const Call* last(const QString& op) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->op == op) return &*it;
        return nullptr;
    }

    qv::ZentorraAuthState authState() const override { return auth; }
    std::optional<qv::ZentorraClientConfig> clientConfig() override {
        ++configReads;
        return config;
    }
    QCoro::Task<qv::ZentorraClientConfig> fetchClientConfig() override {
        calls.append({QStringLiteral("fetchClientConfig"), {}});
        co_return fetched;
    }
    QCoro::Task<bool> login(QString email, QString password) override {
        return answerFor(QStringLiteral("login"), {email, password});
    }
    QCoro::Task<bool> register_(QString email, QString password, QString inviteCode, QString emailCode,
                                std::optional<QString> captchaToken) override {
        return answerFor(QStringLiteral("register"), {email, password, inviteCode, emailCode,
                                                      captchaToken.value_or(QStringLiteral("<none>"))});
    }
    QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken) override {
        return answerFor(QStringLiteral("sendEmailVerify"),
                         {email, captchaToken.value_or(QStringLiteral("<none>"))});
    }
    QCoro::Task<bool> loginWithToken(QString token) override {
        return answerFor(QStringLiteral("loginWithToken"), {token});
    }
    QStringList hosts() const override { return origins; }
    QList<QSslCertificate> extraCaCertificates() const override { return cas; }
    QList<qv::ConnectivityKind> connectivity() const override { return kinds; }
    std::optional<QString> rememberedEmail() const override {
        std::optional<QString> email = store->getString(QString::fromLatin1(qv::kZentorraRememberEmailKey));
        if (email && email->isEmpty()) email.reset();
        return email;
    }
    void rememberEmail(std::optional<QString> email) override {
        const QString key = QString::fromLatin1(qv::kZentorraRememberEmailKey);
        if (email)
            store->setString(key, *email);
        else
            store->remove(key);
    }
    bool takeSessionOnlyNotice() override { return std::exchange(sessionOnlyNotice, false); }
    QCoro::Task<bool> openUrl(QUrl url) override {
        opened.append(url);
        if (verdict) {
            auto waiting = *verdict;
            const bool ok = co_await waiting;
            co_return ok;
        }
        co_return onOpen ? onOpen(url) : true;
    }

private:
    QCoro::Task<bool> answerFor(QString op, QStringList args) {
        calls.append({op, args});
        const bool ok = answer;
        if (!ok) auth.error = failText;
        co_return ok;
    }
};

// A window with an overlay host, a context on a fresh container and a fake clock, and the fake services.
struct SignInFrame {
    qv::StateContainer state;
    qvtest::FakeClock clock;
    qvtest::ViewHarness view{{.state = &state, .clock = &clock, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    QTemporaryDir dir;
    FakeLoginServices services{dir.filePath(QStringLiteral("shared_preferences.json"))};
    QWidget window;
    qv::OverlayHost* overlay = nullptr;

    SignInFrame() {
        window.resize(1040, 760);
        overlay = new qv::OverlayHost(ctx, &window);
        ctx.setOverlay(overlay);
    }

    // Closes the frame's dialogs and waits until the page programs they started have ended, their renderers
    // with them. A killed program takes a while to go, longer on a busy machine, and the next case must not
    // meet what is left of this one's.
    void endPagePrograms() {
        overlay->closeAll();
        const auto gone = [] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QString page = qv::WebPageView::programPath();
            for (const QProcess* p :
                 QCoreApplication::instance()->findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
                if (p->program() == page) return false;
            return qvtest::webRenderers() == 0;
        };
        EXPECT_TRUE(qvtest::waitUntil(gone, 30'000)) << "a page program or its renderers outlived the case";
    }
};
