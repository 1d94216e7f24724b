#include "packages/system_command.h"

#include "base/work_in_flight.h"

#include <QCoroProcess>
#include <QProcess>

namespace qv {

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList arguments) {
    // Read before the first wait: the runner may go while the command runs (its client ends), and the frame
    // touches nothing of it after that.
    const std::chrono::milliseconds timeout(timeoutMs_);
    const WorkInFlight waiting;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    CommandResult result;
    if (!co_await qCoro(process).start(program, arguments, QIODevice::ReadOnly, timeout)) {
        result.error = process.errorString();
        co_return result;
    }
    result.started = true;
    if (!co_await qCoro(process).waitForFinished(timeout)) {
        process.kill();
        co_await qCoro(process).waitForFinished(std::chrono::milliseconds(1000));
        result.error = QStringLiteral("%1 did not finish in time").arg(program);
        co_return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    co_return result;
}

} // namespace qv
