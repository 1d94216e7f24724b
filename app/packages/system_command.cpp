#include "packages/system_command.h"

#include <QCoroProcess>
#include <QProcess>

namespace qv {

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    CommandResult result;
    if (!co_await qCoro(process).start(program, arguments, QIODevice::ReadOnly,
                                       std::chrono::milliseconds(timeoutMs_))) {
        result.error = process.errorString();
        co_return result;
    }
    result.started = true;
    if (!co_await qCoro(process).waitForFinished(std::chrono::milliseconds(timeoutMs_))) {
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
