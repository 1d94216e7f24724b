/*
 * Checks that the installer file exists, settles which program to run with which arguments, and
 * launches it detached from this process.
 */
#include "packages/installer_start.h"

#include "models/error.h"

#include <QFileInfo>
#include <QProcess>

namespace qv {

InstallerStartOutcome startInstallerDetached(const QString& installerPath, const QStringList& arguments) {
    // A directory at this path counts as missing too.
    if (!QFileInfo(installerPath).isFile())
        throw AppError(ErrorKind::io, QStringLiteral("the installer is missing: ") + installerPath);
    QString program;
    QStringList args;
#ifdef Q_OS_WIN
    program = installerPath;
    args = arguments;
#else
    program = qEnvironmentVariable(kInstallerStandInEnv);
    if (program.isEmpty()) return InstallerStartOutcome::notStarted;
    // The path comes first: with the argument "/x" the program receives the installer's path and
    // then "/x".
    args = QStringList{installerPath} + arguments;
#endif
    // startDetached runs the program itself with the arguments as they are: no shell reads them.
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    // The null devices keep the detached process from using this process's standard streams, which
    // it may outlive.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw AppError(ErrorKind::io,
                       QStringLiteral("the installer did not start: ") + process.errorString());
    return InstallerStartOutcome::started;
}

} // namespace qv
