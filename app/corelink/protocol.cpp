/*
 * Makes the client the user's handler for its link scheme and removes older schemes that still
 * lead to this executable. The XDG form writes a desktop entry and has xdg-mime make it the
 * default, while the registry form writes a key with an open command.
 * registerSchemeAndDropOldOnes() registers first, then tries each old scheme, and reports a failed
 * registration last. Both forms remove a scheme only when its stored command contains executable_,
 * so the handlers of other programs stay.
 */
#include "corelink/protocol.h"

#include "base/app_name.h"
#include "models/error.h"
#include "models/link.h"
#include "models/print.h"
#include "storage/desktop_entry.h"
#include "storage/file.h"
#include "storage/user_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>
#include <stdexcept>

namespace qv {

namespace {

QString schemeMime(const QString& scheme) {
    return QStringLiteral("x-scheme-handler/") + scheme;
}

// mimeapps.list without the lines that give scheme a handler.
void dropSchemeDefaults(const QString& mimeappsPath, const QString& scheme) {
    QFile file(mimeappsPath);
    if (!file.open(QIODevice::ReadOnly)) return;
    // The equals sign ends the scheme name: the prefix for "clash" does not match a line for
    // "clashmeta".
    const QString prefix = schemeMime(scheme) + QLatin1Char('=');
    QStringList kept;
    bool changed = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(prefix))
            changed = true;
        else
            kept.append(line);
    }
    file.close();
    // Splitting and joining on the same character keeps blank lines and the final newline. Without
    // a match the file is not written at all.
    if (changed) safeWriteAsString(mimeappsPath, kept.join(QLatin1Char('\n')));
}

} // namespace

QCoro::Task<void> registerSchemeAndDropOldOnes(Protocol& protocol) {
    std::exception_ptr failed;
    try {
        auto registering = protocol.registerScheme();
        co_await std::move(registering);
    } catch (...) {
        // C++ does not allow co_await inside a handler, so the exception is stored and the
        // clean-up runs after the block, even when the registration failed.
        failed = std::current_exception();
    }
    for (const char* scheme : {"clash", "clashmeta", "quorvel"}) {
        // unregisterIfOwned() swallows standard exceptions, so trouble with one scheme does not
        // keep the next from being tried.
        auto removing = protocol.unregisterIfOwned(QString::fromLatin1(scheme));
        co_await std::move(removing);
    }
    if (failed) std::rethrow_exception(failed);
}

std::unique_ptr<Protocol> Protocol::forPlatform(std::shared_ptr<CommandRunner> runner) {
    return std::make_unique<XdgProtocol>(
        std::move(runner), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        QCoreApplication::applicationFilePath());
}

// ---- XDG -----------------------------------------------------------------------------------------------

XdgProtocol::XdgProtocol(std::shared_ptr<CommandRunner> runner, QString dataHome, QString configHome,
                         QString executable)
    : runner_(std::move(runner)), dataHome_(std::move(dataHome)), configHome_(std::move(configHome)),
      executable_(std::move(executable)) {}

QString XdgProtocol::entryPath() const {
    return QDir(dataHome_).filePath(QStringLiteral("applications/") + QString::fromLatin1(kEntryName));
}

QCoro::Task<void> XdgProtocol::registerScheme() {
    const QString mime = schemeMime(QString::fromLatin1(kLinkScheme));
    // The entry must exist before xdg-mime runs, because that command gets only its file name. The
    // launcher replaces %u in Exec with the link, and NoDisplay keeps the entry out of menus.
    writeDesktopEntry(entryPath(),
                      {{QStringLiteral("Type"), QStringLiteral("Application")},
                       {QStringLiteral("Name"), QString::fromUtf8(kAppDisplayName)},
                       {QStringLiteral("Exec"), desktopExecArgument(executable_) + QStringLiteral(" %u")},
                       {QStringLiteral("Terminal"), QStringLiteral("false")},
                       {QStringLiteral("NoDisplay"), QStringLiteral("true")},
                       {QStringLiteral("MimeType"), mime + QLatin1Char(';')}});
    auto running = runner_->run(QStringLiteral("xdg-mime"),
                                {QStringLiteral("default"), QString::fromLatin1(kEntryName), mime});
    const CommandResult result = co_await std::move(running);
    // A command that never started has no useful exit code, so both fields are checked. The
    // message carries the command's error text, or the exit code when that text is empty.
    if (!result.started || result.exitCode != 0)
        throw AppError(ErrorKind::io,
                       QStringLiteral("xdg-mime could not make the client the handler of %1: %2")
                           .arg(mime, result.error.isEmpty()
                                          ? QStringLiteral("exit code %1").arg(result.exitCode)
                                          : result.error));
}

// The scheme is taken by value because it is used again after the coroutine has been suspended.
QCoro::Task<void> XdgProtocol::unregisterIfOwned(QString scheme) {
    try {
        auto querying =
            runner_->run(QStringLiteral("xdg-mime"),
                         {QStringLiteral("query"), QStringLiteral("default"), schemeMime(scheme)});
        const CommandResult result = co_await std::move(querying);
        const QString entry = result.output.trimmed();
        // An empty answer means that the scheme has no handler. A slash is refused because the
        // name is joined to a path below and could lead out of the applications directory.
        if (!result.started || result.exitCode != 0 || entry.isEmpty() || entry.contains(QLatin1Char('/')))
            co_return;
        // Only the user's own entries: system-wide ones belong to packages.
        const QString path = QDir(dataHome_).filePath(QStringLiteral("applications/") + entry);
        // A missing file or key becomes an empty string here, which yields no arguments and ends
        // the removal.
        const QString exec = readDesktopEntryValue(path, QStringLiteral("Exec")).value_or(QString());
        const QStringList arguments = desktopExecArguments(exec);
        // Every string contains the empty one, so without the first test an empty executable_
        // would claim any handler. Only the program, the first argument, is compared, and case is
        // ignored.
        if (executable_.isEmpty() || arguments.isEmpty() ||
            !arguments.first().toLower().contains(executable_.toLower()))
            co_return;
        dropSchemeDefaults(QDir(configHome_).filePath(QStringLiteral("mimeapps.list")), scheme);
        // The entry named kEntryName is the one registerScheme() writes, so it stays and loses
        // only its default lines for this scheme.
        if (entry != QLatin1String(kEntryName)) safeDelete(path);
        commonPrint().log(QStringLiteral("removed the old URL scheme ") + scheme);
    } catch (const std::exception&) {
        // Removing old schemes is best effort.
    }
}

// ---- The Windows form ----------------------------------------------------------------------------------

RegistryProtocol::RegistryProtocol(UserRegistry& registry, QString executable)
    : registry_(registry), executable_(std::move(executable)) {}

QCoro::Task<void> RegistryProtocol::registerScheme() {
    const QString key = QStringLiteral("Software\\Classes\\") + QString::fromLatin1(kLinkScheme);
    // Windows treats a class key as a URL scheme when it has a value of this name; its content may
    // be empty.
    registry_.setValue(key, QStringLiteral("URL Protocol"), QString());
    // The quotes keep a path with spaces in one piece, and %1 receives the link: C:\My Apps\a.exe
    // becomes "C:\My Apps\a.exe" "%1".
    registry_.setValue(key + QStringLiteral("\\shell\\open\\command"), QString(),
                       QLatin1Char('"') + executable_ + QStringLiteral("\" \"%1\""));
    // Nothing is awaited, so this statement is what makes the function a coroutine and gives the
    // caller a finished task.
    co_return;
}

QCoro::Task<void> RegistryProtocol::unregisterIfOwned(QString scheme) {
    try {
        const QString key = QStringLiteral("Software\\Classes\\") + scheme;
        const auto command = registry_.value(key + QStringLiteral("\\shell\\open\\command"), QString());
        // A missing value or one of another type becomes an empty text, which cannot contain a
        // non-empty executable_, so the key stays.
        const QString text =
            command && std::holds_alternative<QString>(*command) ? std::get<QString>(*command) : QString();
        // On a match the whole key of the scheme goes, not just its command.
        if (!executable_.isEmpty() && text.toLower().contains(executable_.toLower()))
            registry_.deleteTree(key);
    } catch (const std::exception&) {
        // The key does not exist or may not be read: nothing to remove.
    }
    co_return;
}

} // namespace qv
