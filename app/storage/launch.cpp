/*
 * Registers the running executable to start at login, either as an autostart file or as a pair of
 * registry values. The state is not cached: isEnable() reads it back from the system each time,
 * and updateStatus() writes only when that answer differs from the wish. An entry counts as
 * enabled only if it names this very executable and the user has not switched it off.
 */
#include "storage/launch.h"

#include "base/app_name.h"
#include "storage/desktop_entry.h"
#include "storage/file.h"
#include "storage/user_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace qv {

void AutoLaunch::updateStatus(bool wanted) {
    // An entry that is switched off or names another path reads as disabled. Asking for true
    // therefore rewrites it, while asking for false leaves it where it is.
    if (isEnable() == wanted) return;
    if (wanted)
        enable();
    else
        disable();
}

std::unique_ptr<AutoLaunch> AutoLaunch::forPlatform() {
    return std::make_unique<XdgAutoLaunch>(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        QCoreApplication::applicationFilePath());
}

// ---- XDG autostart -------------------------------------------------------------------------------------

XdgAutoLaunch::XdgAutoLaunch(QString configHome, QString executable)
    : configHome_(std::move(configHome)), executable_(std::move(executable)) {}

QString XdgAutoLaunch::entryPath() const {
    return QDir(configHome_).filePath(QStringLiteral("autostart/ondril-zentorra.desktop"));
}

bool XdgAutoLaunch::isEnable() const {
    const QString path = entryPath();
    // Compares the escaped forms, as enable() writes them. A missing file gives no value, which is
    // unequal to any string.
    if (readDesktopEntryValue(path, QStringLiteral("Exec")) != desktopExecArgument(executable_)) return false;
    // The desktops' start-up settings switch an entry off with one of these two keys.
    if (readDesktopEntryValue(path, QStringLiteral("Hidden")) == QLatin1String("true")) return false;
    // An absent key is not "false", so the entry counts as on without it.
    return readDesktopEntryValue(path, QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

bool XdgAutoLaunch::enable() {
    // The whole file is replaced, so a "Hidden" key left by the desktop's settings goes too.
    writeDesktopEntry(entryPath(), {{QStringLiteral("Type"), QStringLiteral("Application")},
                                    {QStringLiteral("Name"), QString::fromUtf8(kAppDisplayName)},
                                    {QStringLiteral("Exec"), desktopExecArgument(executable_)},
                                    {QStringLiteral("Terminal"), QStringLiteral("false")},
                                    {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}});
    return true;
}

bool XdgAutoLaunch::disable() {
    // An entry that is already gone is no error.
    safeDelete(entryPath());
    return true;
}

// ---- The Windows form ----------------------------------------------------------------------------------

RegistryAutoLaunch::RegistryAutoLaunch(UserRegistry& registry, QString executable)
    : registry_(registry), executable_(std::move(executable)) {}

bool RegistryAutoLaunch::isEnable() const {
    const QString name = QString::fromUtf8(kAppDisplayName);
    const auto run = registry_.value(QString::fromLatin1(kRunKey), name);
    // The type is tested before std::get, which would throw on a value of another kind.
    if (!run || !std::holds_alternative<QString>(*run) || std::get<QString>(*run) != executable_)
        return false;
    const auto approved = registry_.value(QString::fromLatin1(kApprovedKey), name);
    // Without a companion value the Run value alone decides.
    if (!approved || !std::holds_alternative<QByteArray>(*approved)) return true;
    const QByteArray& bytes = std::get<QByteArray>(*approved);
    // The system sets bit 0 of the first byte when the user switches the entry off.
    return bytes.size() < 2 || (quint8(bytes[0]) & 1) == 0;
}

bool RegistryAutoLaunch::enable() {
    const QString name = QString::fromUtf8(kAppDisplayName);
    registry_.setValue(QString::fromLatin1(kRunKey), name, executable_);
    QByteArray approved(12, '\0');
    // Bit 0 is clear in 0x02, so isEnable() reads it as on; 0x03 would read as off. Writing it
    // replaces a mark the user's switch may have left.
    approved[0] = 0x02;
    registry_.setValue(QString::fromLatin1(kApprovedKey), name, approved);
    return true;
}

bool RegistryAutoLaunch::disable() {
    const QString name = QString::fromUtf8(kAppDisplayName);
    registry_.deleteValue(QString::fromLatin1(kRunKey), name);
    registry_.deleteValue(QString::fromLatin1(kApprovedKey), name);
    return true;
}

} // namespace qv
