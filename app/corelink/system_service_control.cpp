#include "corelink/system_service_control.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryFile>

#include "base/clock.h"
#include "redact/helper_files.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// ShellExecute's codes: above 32 is success; 2 is "file not found", 5 "access denied".
constexpr int kStartAccepted = 42;
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kServiceDoesNotExist = 1060;

QString exeBaseName(qint64 pid) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    QString name = ec ? QString() : QString::fromStdString(exe.filename().string());
    if (name.isEmpty()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            name = QFileInfo(QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0))).fileName();
    }
    // A helper whose file was rebuilt while it ran is shown as deleted.
    name.remove(QStringLiteral(" (deleted)"));
    return name;
}

// A process that ended but was not reaped (nobody may reap a detached helper here) counts as ended.
bool processIsAlive(qint64 pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() || text[close + 2] != 'Z';
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

QString helperStateDir() {
    return QFile::decodeName(QByteArray::fromStdString(helperfiles::stateDir()));
}

QString helperTokenPath() {
    return QDir(helperStateDir()).filePath(QString::fromLatin1(helperfiles::kTokenFileName));
}

bool ensureHelperStateDir(QString* error) {
    const QString dir = helperStateDir();
    const QByteArray native = QFile::encodeName(dir);
    QDir().mkpath(QFileInfo(dir).absolutePath());
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        if (error) *error = QStringLiteral("%1 is not a private directory of this user").arg(dir);
        return false;
    }
    return true;
}

bool createHelperToken(const QString& path) {
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex();
    // A temporary file is created for the owner only; renaming it keeps those rights.
    QTemporaryFile tmp(QFileInfo(path).dir().filePath(QStringLiteral(".token-XXXXXX")));
    if (!tmp.open()) return false;
    if (tmp.write(token + '\n') != token.size() + 1 || !tmp.flush()) return false;
    tmp.setAutoRemove(false);
    tmp.close();
    std::error_code ec;
    std::filesystem::rename(tmp.fileName().toStdString(), path.toStdString(), ec);
    if (ec) QFile::remove(tmp.fileName());
    return !ec;
}

QString readHelperToken(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.read(256)).trimmed();
}

qint64 runningHelperPid(const QString& pidFilePath) {
    QFile file(pidFilePath);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    bool ok = false;
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    if (!ok || !processIsAlive(pid)) return 0;
    // A recycled process id must not make another program count as the helper (or be ended as one).
    return exeBaseName(pid) == kHelperServiceName ? pid : 0;
}

BackgroundServiceControl::BackgroundServiceControl(QString helperPath) : helperPath_(std::move(helperPath)) {}

QString BackgroundServiceControl::pidFilePath() const {
    return QDir(helperStateDir()).filePath(QString::fromLatin1(helperfiles::kPidFileName));
}

QString BackgroundServiceControl::logFilePath() const {
    return QDir(helperStateDir()).filePath(QString::fromLatin1(helperfiles::kLogFileName));
}

QCoro::Task<ServiceQueryResult> BackgroundServiceControl::query() {
    if (!QFileInfo::exists(pidFilePath()))
        co_return ServiceQueryResult{
            kServiceDoesNotExist,
            QStringLiteral("The specified service does not exist as an installed service.")};
    const bool running = runningHelperPid(pidFilePath()) != 0;
    co_return ServiceQueryResult{0, QStringLiteral("SERVICE_NAME: %1\n        STATE              : %2\n")
                                        .arg(kHelperServiceName, running ? QStringLiteral("4  RUNNING")
                                                                         : QStringLiteral("1  STOPPED"))};
}

QCoro::Task<ElevatedStart> BackgroundServiceControl::install(QString helperPath, bool replaceStale) {
    helperPath_ = helperPath;
    ElevatedStart outcome{0, helperPath};
    if (replaceStale) {
        if (const qint64 stale = runningHelperPid(pidFilePath())) {
            ::kill(static_cast<pid_t>(stale), SIGTERM);
            for (int i = 0; i < 40 && processIsAlive(stale); ++i)
                co_await sleepFor(50);
            if (processIsAlive(stale)) ::kill(static_cast<pid_t>(stale), SIGKILL);
        }
        QFile::remove(pidFilePath());
    }
    if (!QFileInfo(helperPath).isExecutable()) {
        outcome.resultCode = kFileNotFound;
        co_return outcome;
    }
    // The helper runs as this account here, so a program directory that this account can change is installed
    // anyway (where the helper has rights of its own, such a directory is refused); it is said, though.
    const QString programDir = QFileInfo(helperPath).absolutePath();
    if (::access(QFile::encodeName(programDir).constData(), W_OK) == 0)
        outcome.warnings << QStringLiteral("the helper's program directory %1 can be changed by this account")
                                .arg(programDir);
    // A helper that already runs keeps the token it read at its start: a new one would lock the client out.
    if (!replaceStale && runningHelperPid(pidFilePath()) != 0 &&
        !readHelperToken(helperTokenPath()).isEmpty())
        co_return outcome;
    QString stateError;
    if (!ensureHelperStateDir(&stateError)) {
        outcome.warnings << stateError;
        outcome.resultCode = kAccessDenied;
        co_return outcome;
    }
    if (!createHelperToken(helperTokenPath())) {
        outcome.resultCode = kAccessDenied;
        co_return outcome;
    }
    // The installing account is known here: the helper keeps connection slots for its client alone.
    const QString installerPath =
        QDir(helperStateDir()).filePath(QString::fromLatin1(helperfiles::kInstallerFileName));
    if (!writeFileAtomically(installerPath, QByteArray::number(qulonglong(::geteuid())) + '\n') ||
        !QFile::setPermissions(installerPath, QFile::ReadOwner | QFile::WriteOwner)) {
        outcome.resultCode = kAccessDenied;
        co_return outcome;
    }
    // The helper's own error output (why it refuses, for one) goes to a file of the user's alone.
    QFile log(logFilePath());
    if (log.open(QIODevice::Append)) {
        log.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        log.close();
    }
    QProcess process;
    process.setProgram(helperPath);
    process.setWorkingDirectory(programDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(logFilePath(), QIODevice::Append);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        outcome.resultCode = kFileNotFound;
        co_return outcome;
    }
    outcome.resultCode =
        writeFileAtomically(pidFilePath(), QByteArray::number(pid) + '\n') ? kStartAccepted : kAccessDenied;
    co_return outcome;
}

QCoro::Task<ElevatedStart> BackgroundServiceControl::runas(QString program, QStringList arguments) {
    // No elevation prompt here: the program is started as an ordinary detached process.
    ElevatedStart outcome{kFileNotFound, (QStringList{program} + arguments).join(QLatin1Char(' '))};
    if (QProcess::startDetached(program, arguments)) outcome.resultCode = kStartAccepted;
    co_return outcome;
}

QList<ServiceCommand> windowsServiceInstallCommands(const QString& helperPath, bool replaceStale) {
    QList<ServiceCommand> commands;
    if (replaceStale) {
        commands.append(
            {QStringLiteral("taskkill"),
             {QStringLiteral("/F"), QStringLiteral("/IM"), kHelperServiceName + QStringLiteral(".exe")}});
        commands.append({QStringLiteral("sc"), {QStringLiteral("delete"), kHelperServiceName}});
    }
    // sc takes "binPath=" and its value as two words; the value carries its own quotes for the service
    // manager.
    commands.append({QStringLiteral("sc"),
                     {QStringLiteral("create"), kHelperServiceName, QStringLiteral("binPath="),
                      QLatin1Char('"') + helperPath + QLatin1Char('"'), QStringLiteral("start="),
                      QStringLiteral("auto")}});
    commands.append({QStringLiteral("sc"), {QStringLiteral("start"), kHelperServiceName}});
    return commands;
}

QString windowsCommandLine(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& arg : arguments) {
        const bool plain = !arg.isEmpty() && !arg.contains(QLatin1Char(' ')) &&
                           !arg.contains(QLatin1Char('\t')) && !arg.contains(QLatin1Char('"'));
        if (plain) {
            quoted << arg;
            continue;
        }
        // Backslashes are literal except before a quote, where each must be doubled and the quote escaped.
        QString out = QStringLiteral("\"");
        int backslashes = 0;
        for (QChar c : arg) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            if (c == QLatin1Char('"')) {
                out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
                out += c;
            } else {
                out += QString(backslashes, QLatin1Char('\\'));
                out += c;
            }
            backslashes = 0;
        }
        out += QString(backslashes * 2, QLatin1Char('\\'));
        out += QLatin1Char('"');
        quoted << out;
    }
    return quoted.join(QLatin1Char(' '));
}

} // namespace qv
