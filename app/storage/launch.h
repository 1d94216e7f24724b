#pragma once

// Start at login. Here it is an XDG autostart entry ("<config home>/autostart/ondril-zentorra.desktop");
// the Windows form is the Run value of the current user with its StartupApproved companion. Both start the
// running executable, whose path is quoted where the format asks for it.

#include <QString>

#include <memory>

namespace qv {

class UserRegistry;

class AutoLaunch {
public:
    virtual ~AutoLaunch() = default;
    // The entry starts this executable and is not switched off in the desktop's start-up settings.
    virtual bool isEnable() const = 0;
    // Both answer true; a failing write throws.
    virtual bool enable() = 0;
    virtual bool disable() = 0;
    // Changes the entry only when it differs from wanted.
    void updateStatus(bool wanted);

    // The form of this platform for the running executable.
    static std::unique_ptr<AutoLaunch> forPlatform();
};

class XdgAutoLaunch final : public AutoLaunch {
public:
    // configHome: the XDG configuration directory ("~/.config" unless XDG_CONFIG_HOME says otherwise).
    XdgAutoLaunch(QString configHome, QString executable);
    bool isEnable() const override;
    bool enable() override;
    bool disable() override;
    QString entryPath() const;

private:
    QString configHome_;
    QString executable_;
};

class RegistryAutoLaunch final : public AutoLaunch {
public:
    static constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr char kApprovedKey[] =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

    // executable: the full native path, written without quotes or arguments.
    RegistryAutoLaunch(UserRegistry& registry, QString executable);
    bool isEnable() const override;
    bool enable() override;
    bool disable() override;

private:
    UserRegistry& registry_;
    QString executable_;
};

} // namespace qv
