#include "client.h"
#include "corelink/instance_channel.h"
#include "corelink/protocol.h"
#include "models/print.h"
#include "packages/system_command.h"
#include "pages/init_error_page.h"
#include "storage/credential_store_keychain.h"
#include "storage/file.h"
#include "storage/launch.h"
#include "storage/lock.h"
#include "storage/path.h"
#include "widgets/theme.h"

#include "core_pipe/core_digest.h"

#include <QApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one run keeps besides the client itself, and the error page when the start-up fails.
struct Run {
    qv::KeychainCredentialStore credentials;
    std::unique_ptr<qv::AutoLaunch> autoLaunch = qv::AutoLaunch::forPlatform();
    std::unique_ptr<qv::Protocol> protocol =
        qv::Protocol::forPlatform(std::make_shared<qv::ProcessCommandRunner>());
    std::unique_ptr<qv::Client> client;
    std::unique_ptr<qv::InitErrorScreen> errorScreen;
};

QCoro::Task<void> start(Run& run, qv::InstanceChannel* channel) {
    try {
        run.client = std::make_unique<qv::Client>(qv::Client::Options{
            QString::fromLatin1(quorvelCoreDigest()), nullptr, nullptr, &run.credentials,
            run.autoLaunch.get(), nullptr, channel, true, true, nullptr, run.protocol.get()});
        auto starting = run.client->start(QCoreApplication::arguments().mid(1));
        co_await std::move(starting);
    } catch (const std::exception& e) {
        run.client.reset();
        run.errorScreen = std::make_unique<qv::InitErrorScreen>(QString::fromUtf8(e.what()),
                                                                QStringLiteral("while starting the client"));
        run.errorScreen->show();
    }
}

} // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // One heap for all threads: the client's threads allocate little, and an arena of each thread's own keeps
    // its pages after the thread's work is done, also once the window is hidden and the heap trimmed.
    ::mallopt(M_ARENA_MAX, 1);
#endif
    // Profiles hold subscription addresses and proxy passwords: whatever the client or its core creates in
    // the home directory is the user's alone, and the home is brought back to that at every start.
    ::umask(077);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    qv::registerThemeFonts();
    QString step = QStringLiteral("starting");
    try {
        step = QStringLiteral("securing the home directory");
        for (const QString& problem : qv::restrictToOwner(qv::appPath().homeDirPath()))
            qv::commonPrint().log(QStringLiteral("home directory: ") + problem, qv::LogLevel::warning);

        // One client per user: a later start hands its arguments (a deep link) to the running one and ends.
        step = QStringLiteral("checking for a running client");
        const QString channelPath = qv::InstanceChannel::socketPath(qv::appPath().homeDirPath());
        const qv::SingleInstanceLock::Result lock = qv::singleInstanceLock().acquire();
        if (lock.outcome == qv::SingleInstanceLock::Outcome::heldElsewhere) {
            if (!qv::InstanceChannel::forward(channelPath, QCoreApplication::arguments().mid(1)))
                qv::commonPrint().log(QStringLiteral("the running client did not take the arguments"),
                                      qv::LogLevel::warning);
            return 0;
        }
        if (lock.outcome == qv::SingleInstanceLock::Outcome::failed)
            qv::commonPrint().log(QStringLiteral("single-instance lock unavailable: ") + lock.error,
                                  qv::LogLevel::warning);
        qv::InstanceChannel channel(channelPath);
        QString channelError;
        if (lock.outcome == qv::SingleInstanceLock::Outcome::acquired && !channel.listen(&channelError))
            qv::commonPrint().log(QStringLiteral("later starts cannot reach this client: ") + channelError,
                                  qv::LogLevel::warning);

        Run run;
        start(run, &channel);
        return QApplication::exec();
    } catch (const std::exception& e) {
        qv::InitErrorScreen screen(QString::fromUtf8(e.what()), QStringLiteral("while ") + step);
        screen.show();
        return QApplication::exec();
    }
}
