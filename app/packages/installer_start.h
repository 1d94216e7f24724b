#pragma once

// Starts a verified installer as a detached process, never through a shell. On Windows the installer file
// itself runs with the arguments. Here no Windows installer can run: the layer starts only the stand-in
// installer program that QUORVEL_INSTALLER_STAND_IN names (tests point it at a program of their own), with
// the installer's path followed by the arguments; without one nothing starts and the caller says where the
// verified file lies.

#include <QString>
#include <QStringList>

namespace qv {

inline constexpr char kInstallerStandInEnv[] = "QUORVEL_INSTALLER_STAND_IN";

enum class InstallerStartOutcome {
    started,
    notStarted, // no program here to run it: the file stays where it is
};

// Throws AppError (io) when the file is missing or the start is refused.
InstallerStartOutcome startInstallerDetached(const QString& installerPath, const QStringList& arguments);

} // namespace qv
