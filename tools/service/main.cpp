// quorvel_stand_in_service: see README.md.

#include "service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair that carries a signal into the event loop: onSignal writes to index 1 and the
// notifier in main watches index 0. It is global because a signal handler gets no argument but the
// signal's number.
int signalPipe[2] = {-1, -1};

// A handler can interrupt the program at any point, even inside an allocation, so it calls nothing
// but write, which is async-signal-safe, and leaves the quitting to the event loop.
void onSignal(int) {
    const char one = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &one, 1);
}

} // namespace

// Returns 2 for an option out of range, 1 when the socket pair or the service cannot be set up,
// and otherwise the event loop's own exit code.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel_stand_in_service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The stand-in Zentorra service on the loopback addresses."));
    parser.addHelpOption();
    const QCommandLineOption stateDir(QStringLiteral("state-dir"),
                                      QStringLiteral("Where the CA, the certificates and the request log go "
                                                     "(default: a temporary directory removed at exit)."),
                                      QStringLiteral("dir"));
    const QCommandLineOption hosts(QStringLiteral("hosts"),
                                   QStringLiteral("Number of HTTPS origins (1-8, default 3)."),
                                   QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption plan(QStringLiteral("plan"),
                                  QStringLiteral("The demo account's plan: active, expired or none."),
                                  QStringLiteral("state"), QStringLiteral("active"));
    const QCommandLineOption failing(QStringLiteral("failing-hosts"),
                                     QStringLiteral("The first N origins fail."), QStringLiteral("n"),
                                     QStringLiteral("0"));
    const QCommandLineOption failMode(QStringLiteral("fail-mode"),
                                      QStringLiteral("How failing origins fail: 502, refuse or drop."),
                                      QStringLiteral("mode"), QStringLiteral("502"));
    const QCommandLineOption slow(QStringLiteral("slow-ms"),
                                  QStringLiteral("Delay every reply by this much."), QStringLiteral("ms"),
                                  QStringLiteral("0"));
    const QCommandLineOption noCaptcha(QStringLiteral("no-captcha"),
                                       QStringLiteral("Sign-up and e-mail codes need no captcha token."));
    const QCommandLineOption noEmailVerify(QStringLiteral("no-email-verify"),
                                           QStringLiteral("Sign-up needs no e-mail code."));
    const QCommandLineOption latest(QStringLiteral("latest-version"),
                                    QStringLiteral("The version the update manifest offers."),
                                    QStringLiteral("v"), QStringLiteral("99.0.0"));
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("The demo account's password (default: random)."),
                                      QStringLiteral("text"));
    const QCommandLineOption subscribeToken(
        QStringLiteral("subscribe-token"),
        QStringLiteral(
            "The demo account's subscription token (default: random), kept by a service that moves."),
        QStringLiteral("hex"));
    const QCommandLineOption watchStdin(
        QStringLiteral("watch-stdin"),
        QStringLiteral("Exit when standard input closes (the parent has gone)."));
    parser.addOptions({stateDir, hosts, plan, failing, failMode, slow, noCaptcha, noEmailVerify, latest,
                       password, subscribeToken, watchStdin});
    // Ends the process itself after --help or an unknown option, so the code below sees a command
    // line that parsed.
    parser.process(app);

    standin::Options options;
    options.stateDir = parser.value(stateDir);
    // toInt gives 0 for text that is not a number, so "--hosts abc" fails the range check below.
    options.apiHosts = parser.value(hosts).toInt();
    options.plan = parser.value(plan);
    options.failingHosts = parser.value(failing).toInt();
    options.failMode = parser.value(failMode);
    options.slowMs = parser.value(slow).toInt();
    options.captcha = !parser.isSet(noCaptcha);
    options.emailVerify = !parser.isSet(noEmailVerify);
    options.latestVersion = parser.value(latest);
    options.password = parser.value(password);
    options.subscribeToken = parser.value(subscribeToken);
    QTextStream err(stderr);
    // applyPlanState treats a plan other than none and expired as active, so a misspelt name has
    // to be stopped here. With 3 origins, 3 failing ones pass and 4 do not.
    if (!QStringList{"active", "expired", "none"}.contains(options.plan) ||
        !QStringList{"502", "refuse", "drop"}.contains(options.failMode) || options.apiHosts < 1 ||
        options.apiHosts > 8 || options.failingHosts < 0 || options.failingHosts > options.apiHosts ||
        options.slowMs < 0) {
        err << "quorvel_stand_in_service: an option is out of range (see --help)" << Qt::endl;
        return 2;
    }

    // SIGTERM and SIGINT end the event loop, so that the temporary state directory is removed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return 1;
    // The byte is left unread, since the first activation already ends the loop. A signal that
    // comes before exec() waits in the socket and is seen once the loop runs.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // Installed after the pair and its notifier exist; earlier, the handler would write to
    // descriptor -1 and the signal would be lost.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // Writing to a peer that has closed then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Declared outside the if, so that the notifier lives until main returns and the lambda's
    // reference to it stays valid.
    std::unique_ptr<QSocketNotifier> input;
    if (parser.isSet(watchStdin)) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &app, [&input] {
            char buffer[256];
            // Zero is end of file and a negative result an error; both count as closed. Input that
            // does arrive is read and thrown away, 256 bytes at a time.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                // A closed input stays readable, so the notifier would otherwise keep firing until
                // the loop ends.
                input->setEnabled(false);
                QCoreApplication::quit();
            }
        });
    }

    standin::Service service(options);
    try {
        service.start();
    } catch (const std::exception& e) {
        err << "quorvel_stand_in_service: " << e.what() << Qt::endl;
        return 1;
    }
    // Printed after start() has opened the ports, so a parent that waits for this line can connect
    // at once. dump() without an indent keeps the JSON on one line, and endl flushes it through a
    // pipe.
    QTextStream(stdout) << "READY " << QString::fromStdString(service.readyInfo().dump()) << Qt::endl;
    return app.exec();
}
