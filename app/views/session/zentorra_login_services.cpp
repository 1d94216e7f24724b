/*
 * Connects the sign-in page's needs to the application's state container. Requests go to the auth
 * notifier or to the API client, and what they change comes back through the listened providers as
 * authStateChanged and clientConfigChanged, after which a listener reads the new value here. The
 * class keeps no copy of the session or the config. Opening a link is a free function at the end,
 * which waits for the opener's verdict.
 */
#include "views/session/zentorra_login_services.h"

#include "base/completion.h"
#include "storage/preferences.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"

#include <QDesktopServices>
#include <QProcess>

namespace qv {

ZentorraSessionLoginServices::ZentorraSessionLoginServices(
    StateContainer& state, std::function<QList<ConnectivityKind>()> connectivity, QObject* parent)
    : ZentorraLoginServices(parent), state_(state), connectivity_(std::move(connectivity)) {
    // A caller may pass its own source of connectivity; the system's is created only when none was
    // given.
    if (!connectivity_) {
        network_ = std::make_unique<NetworkInformationConnectivity>();
        // Without a backend nothing is known: that must not read as offline, or nobody could sign in.
        connectivity_ = [n = network_.get()] {
            return n->isAvailable() ? n->current() : QList<ConnectivityKind>{ConnectivityKind::other};
        };
    }
    auth_ =
        state_.listen(zentorraAuthProvider, [this](const ZentorraAuthState&) { emit authStateChanged(); });
}

ZentorraSessionLoginServices::~ZentorraSessionLoginServices() = default;

ZentorraAuthState ZentorraSessionLoginServices::authState() const {
    return state_.read(zentorraAuthProvider);
}

std::optional<ZentorraClientConfig> ZentorraSessionLoginServices::clientConfig() {
    // The first call starts the listening, so the config is not asked for until someone needs it;
    // later calls find config_ active and only read.
    if (!config_.active())
        config_ =
            state_.listen(zentorraClientConfigProvider,
                          [this](const AsyncValue<ZentorraClientConfig>&) { emit clientConfigChanged(); });
    const AsyncValue<ZentorraClientConfig>& v = state_.read(zentorraClientConfigProvider);
    // Returned as a copy, so the result does not hang on the container's value. Without a value
    // the answer is none, and a later change is announced by the signal.
    if (const ZentorraClientConfig* c = v.valueOrNull()) return *c;
    return std::nullopt;
}

QCoro::Task<ZentorraClientConfig> ZentorraSessionLoginServices::fetchClientConfig() {
    // The shared pointer lives in the coroutine's frame and keeps the client alive across the
    // wait, even if the provider drops it meanwhile.
    const std::shared_ptr<ZentorraApi> api = state_.read(zentorraApiProvider);
    co_return co_await api->getClientConfig();
}

QCoro::Task<bool> ZentorraSessionLoginServices::login(QString email, QString password) {
    // Not a coroutine itself: the notifier's own task is handed on, as in the three operations
    // below.
    return state_.notifier(zentorraAuthProvider).login(std::move(email), std::move(password));
}

QCoro::Task<bool> ZentorraSessionLoginServices::register_(QString email, QString password, QString inviteCode,
                                                          QString emailCode,
                                                          std::optional<QString> captchaToken) {
    // The token is passed on as it came, so none and an empty text stay distinct. The name ends in
    // an underscore because register is a reserved word in C++.
    return state_.notifier(zentorraAuthProvider)
        .register_(std::move(email), std::move(password), std::move(inviteCode), std::move(emailCode),
                   std::move(captchaToken));
}

QCoro::Task<bool> ZentorraSessionLoginServices::sendEmailVerify(QString email,
                                                                std::optional<QString> captchaToken) {
    return state_.notifier(zentorraAuthProvider).sendEmailVerify(std::move(email), std::move(captchaToken));
}

QCoro::Task<bool> ZentorraSessionLoginServices::loginWithToken(QString token) {
    return state_.notifier(zentorraAuthProvider).loginWithToken(std::move(token));
}

QStringList ZentorraSessionLoginServices::hosts() const {
    return zentorraHosts();
}

QList<QSslCertificate> ZentorraSessionLoginServices::extraCaCertificates() const {
    return zentorraExtraCaCertificates();
}

QList<ConnectivityKind> ZentorraSessionLoginServices::connectivity() const {
    return connectivity_();
}

PreferencesStore* ZentorraSessionLoginServices::preferences() const {
    // The qv:: is needed: without it the name would find this member function and not the free
    // one.
    return qv::preferences().store();
}

bool ZentorraSessionLoginServices::takeSessionOnlyNotice() {
    return state_.notifier(zentorraAuthProvider).takeSessionOnlyNotice();
}

QCoro::Task<bool> ZentorraSessionLoginServices::openUrl(QUrl url) {
    return zentorraOpenInBrowser(std::move(url));
}

QCoro::Task<bool> zentorraOpenInBrowser(QUrl url, QString opener) {
#ifdef Q_OS_WIN
    // With an opener named, Windows too takes the process path below.
    if (opener.isEmpty()) co_return QDesktopServices::openUrl(url);
#endif
    // Qt's own opening only says whether the opener started; xdg-open fails later, by its exit code, when no
    // browser is there. The process is not owned by this frame: some openers run as long as the browser.
    if (opener.isEmpty()) opener = QStringLiteral("xdg-open");
    Completion<bool> verdict;
    auto* process = new QProcess;
    // Both handlers hold copies of verdict and complete the one awaited below. They are connected
    // before start(), which may itself report a failure. A crash gives false even with exit code
    // 0.
    QObject::connect(process, &QProcess::finished, process,
                     [process, verdict](int code, QProcess::ExitStatus status) mutable {
                         verdict.complete(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, verdict](QProcess::ProcessError error) mutable {
                         // After other errors, such as a crash, finished still comes and settles
                         // the matter; only a process that never started sends no finished, so it
                         // is answered and deleted here.
                         if (error != QProcess::FailedToStart) return;
                         verdict.complete(false);
                         process->deleteLater();
                     });
    // The opener gets no input from the client's terminal.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The address goes as one argument and through no shell, so its characters need no quoting;
    // fully encoded, a space becomes %20.
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
    // Resumes when the opener has ended or could not start.
    const bool opened = co_await verdict;
    co_return opened;
}

} // namespace qv
