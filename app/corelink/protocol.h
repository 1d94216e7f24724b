#pragma once

// The client's URL scheme "orbex" for the current user, so that links open the running executable. Here it is
// a desktop entry with the scheme as its MIME type ("x-scheme-handler/orbex"), made the default handler
// through xdg-mime; the Windows form is the "Software\Classes\orbex" key of the current user. Registering
// runs on every start, so the entry always starts the executable that ran last.

#include "packages/system_command.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace qv {

class UserRegistry;

class Protocol {
public:
    virtual ~Protocol() = default;
    // Writes the scheme's entries; throws when they cannot be written.
    virtual QCoro::Task<void> registerScheme() = 0;
    // Removes the registration of scheme when it starts this executable; any failure is ignored.
    virtual QCoro::Task<void> unregisterIfOwned(QString scheme) = 0;

    // The form of this platform for the running executable.
    static std::unique_ptr<Protocol> forPlatform(std::shared_ptr<CommandRunner> runner);
};

// What every start does: registers the scheme and then removes the old schemes ("clash", "clashmeta",
// "quorvel") that start this executable. A registration that fails still removes them; its failure is thrown
// after.
QCoro::Task<void> registerSchemeAndDropOldOnes(Protocol& protocol);

class XdgProtocol final : public Protocol {
public:
    static constexpr char kEntryName[] = "quorvel-links.desktop";

    // dataHome and configHome: the XDG data and configuration directories of the user.
    XdgProtocol(std::shared_ptr<CommandRunner> runner, QString dataHome, QString configHome,
                QString executable);
    QCoro::Task<void> registerScheme() override;
    QCoro::Task<void> unregisterIfOwned(QString scheme) override;
    QString entryPath() const;

private:
    std::shared_ptr<CommandRunner> runner_;
    QString dataHome_;
    QString configHome_;
    QString executable_;
};

class RegistryProtocol final : public Protocol {
public:
    // executable: the full native path.
    RegistryProtocol(UserRegistry& registry, QString executable);
    QCoro::Task<void> registerScheme() override;
    QCoro::Task<void> unregisterIfOwned(QString scheme) override;

private:
    UserRegistry& registry_;
    QString executable_;
};

} // namespace qv
