// A second process for the backup tests: a client that is killed in the middle of a restore.
//   restore_probe restore <home>   restores <home>/backup.zip (all, the home's strategy); prints "started"
//                                  first and "done" at the end
//   restore_probe recover <home>   what the next start does: finishes an interrupted restore; prints
//                                  "recovered" or "clean"
#include "backup/backup_home.h"
#include "providers/backup/backup_action.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

int runTask(QCoro::Task<void> task) {
    QEventLoop loop;
    int rc = 0;
    auto driver = [&](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            std::fprintf(stdout, "failed: %s\n", e.what());
            rc = 2;
        }
        loop.quit();
    };
    auto running = driver(std::move(task));
    if (!running.isReady()) loop.exec();
    return rc;
}

QCoro::Task<void> restore(qvtest::BackupHome& home) {
    std::fprintf(stdout, "started\n");
    std::fflush(stdout);
    auto running = home.container->notifier(qv::backupActionProvider).restore(qv::RestoreOption::all);
    co_await std::move(running);
    std::fprintf(stdout, "done\n");
}

QCoro::Task<void> recover(qvtest::BackupHome& home) {
    auto running = qv::recoverRestore(*home.services);
    const bool recovered = co_await std::move(running);
    std::fprintf(stdout, recovered ? "recovered\n" : "clean\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 64;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    qvtest::BackupHome home(QString::fromLocal8Bit(argv[2]));
    int rc = 64;
    if (mode == QStringLiteral("restore")) rc = runTask(restore(home));
    if (mode == QStringLiteral("recover")) rc = runTask(recover(home));
    std::fflush(stdout);
    return rc;
}
