#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace qv {

// The outcome of one command-line tool run: whether it could be started, its exit code and standard output.
struct CommandResult {
    bool started = false;
    int exitCode = -1;
    QString output;
    QString error; // why it did not start or finish
};

// Runs operating-system tools without a shell. Tests replace it with captured output.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments) = 0;
};

// The real runner on QProcess; a tool that does not end within the time limit is killed and counts as failed.
class ProcessCommandRunner final : public CommandRunner {
public:
    explicit ProcessCommandRunner(int timeoutMs = 10'000) : timeoutMs_(timeoutMs) {}
    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override;

private:
    int timeoutMs_;
};

} // namespace qv
