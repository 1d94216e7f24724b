#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace qv {

inline const QString kHelperServiceName = QStringLiteral("ZentorraHelperService");

// What the service query told: its exit code (0 when the service is installed) and its text output, which
// names the state ("RUNNING") as the service control command does.
struct ServiceQueryResult {
    int exitCode = -1;
    QString output;
};

// The outcome of an elevated start, in the elevated shell start's terms: a code above 32 means accepted.
struct ElevatedStart {
    int resultCode = 0;
    QString description;  // what was started, for the log line
    QStringList warnings; // what the install found doubtful, for the log
    bool accepted() const { return resultCode > 32; }
};

// The platform's service-control operations for the helper service.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual QCoro::Task<ServiceQueryResult> query() = 0;
    // Installs the helper at helperPath as the automatically started service and starts it; replaceStale
    // first ends and removes an installed one. One elevation prompt where the platform has them.
    virtual QCoro::Task<ElevatedStart> install(QString helperPath, bool replaceStale) = 0;
    // Starts a program with elevated rights, the arguments passed as a list.
    virtual QCoro::Task<ElevatedStart> runas(QString program, QStringList arguments) = 0;
};

// Here the "service" is the helper run as a background process: installing starts it and records its process
// id in a pid file in the helper's state directory, and the query reads that file. The caller token is
// created at each install.
class BackgroundServiceControl final : public ServiceControl {
public:
    explicit BackgroundServiceControl(QString helperPath);

    QCoro::Task<ServiceQueryResult> query() override;
    QCoro::Task<ElevatedStart> install(QString helperPath, bool replaceStale) override;
    QCoro::Task<ElevatedStart> runas(QString program, QStringList arguments) override;

    QString pidFilePath() const;
    QString logFilePath() const;

private:
    QString helperPath_;
};

// The helper's installation files live apart from its program directory, in a directory of the user's alone
// ($XDG_STATE_HOME or ~/.local/state, then "ZentorraHelperService"), which the helper finds the same way.
QString helperStateDir();
// Creates that directory (0700) when missing and checks that it is this user's alone.
bool ensureHelperStateDir(QString* error = nullptr);
// The caller token file, which only the installing user (and the service) may read.
QString helperTokenPath();
// Writes a fresh token of 32 random bytes (64 hexadecimal characters), readable by the owner only.
bool createHelperToken(const QString& path);
// The token text, or empty when the file cannot be read.
QString readHelperToken(const QString& path);

// The process id recorded in a pid file when it names a running helper process, else 0.
qint64 runningHelperPid(const QString& pidFilePath);

// ---- The Windows form: service-control commands as argument lists ----------------------------------------

struct ServiceCommand {
    QString program;
    QStringList arguments;
    bool operator==(const ServiceCommand&) const = default;
};

// The commands that (re)install the helper service: with replaceStale the stale process is ended and the old
// service deleted first; then the service is created for automatic start, the binary path in double quotes so
// that a path with blanks stays one, and started.
QList<ServiceCommand> windowsServiceInstallCommands(const QString& helperPath, bool replaceStale);

// One Windows command line from an argument list, quoted so that the program's argument parser gets exactly
// the list back (blanks, quotes and backslashes included).
QString windowsCommandLine(const QStringList& arguments);

} // namespace qv
