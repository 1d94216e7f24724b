#pragma once

// The port of the profiles screens: choosing, refreshing, adding, exporting, editing and deleting profiles.
// ClientProfilesPort implements it over the profile actions and the connection's apply; the client fills
// ViewPorts::profiles with one, tests hand in their own.

#include "models/profile.h"
#include "models/view_editors.h"
#include "providers/state/action_services.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace qv {

class SetupReapplySteps;
class StateContainer;

// The name an export proposes for a profile's file: the label reduced to a base name (no directory part,
// no "." or "..", no characters a file name cannot hold), the id when nothing is left, and ".yaml" added
// unless it already ends in ".yaml" or ".yml".
QString profileExportFileName(const Profile& profile);

class ProfilesPort {
public:
    virtual ~ProfilesPort() = default;

    virtual void selectProfile(ProfileId id) = 0;
    // Whether the profile is the service's own (stored by its import, at the URL the service gave it).
    virtual bool isServiceProfile(const Profile& profile) const = 0;
    // The card's refresh under the page's busy flag: the service's own profile over the service's hosts,
    // any other URL profile from its own URL (so that a subscription's secret path never reaches the
    // service); a failure shows the "could not update" message.
    virtual QCoro::Task<void> syncProfile(Profile profile) = 0;
    // Every URL profile of the list at once; the failures are listed together in one dialog at the end.
    virtual QCoro::Task<void> updateProfiles() = 0;
    // Stores the profile, downloads it again from its URL and stores that; throws.
    virtual QCoro::Task<void> updateProfile(Profile profile) = 0;
    virtual QCoro::Task<void> putProfile(Profile profile) = 0;
    virtual QCoro::Task<void> deleteProfile(ProfileId id) = 0;

    virtual QCoro::Task<void> addProfileFromUrl(QString url) = 0;
    virtual QCoro::Task<void> addProfileFromFile() = 0;
    virtual QCoro::Task<void> addProfileFromQrCode() = 0;

    // Offers the profile's file (created empty when missing) for saving; true when a place was chosen. A
    // failure is reported as a message and gives false.
    virtual QCoro::Task<bool> exportProfile(Profile profile) = 0;

    // The profile's file (created empty when missing): its size and time of change, and its text.
    virtual QCoro::Task<FileInfo> profileFileInfo(Profile profile) = 0;
    virtual QCoro::Task<QString> readProfileText(Profile profile) = 0;
    // The file dialog: the picked file, none when cancelled; throws when it cannot be read.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile() = 0;
    // Has the core check bytes, makes them the profile's file, replaced whole, and stores the profile with
    // its update time now: the file and the record change together or not at all. Throws when the core
    // refuses the bytes or gives no answer, or when the record cannot be stored: the stored file then stays
    // (is put back). A URL profile's file saved so counts as edited by hand until a download replaces it.
    virtual QCoro::Task<void> saveProfileWithFile(Profile profile, QByteArray bytes) = 0;
    // The core's complaint about a configuration text, empty when it accepts it; none when the check itself
    // failed.
    virtual QCoro::Task<std::optional<QString>> validateConfigText(QString text) = 0;
    // Applies the current profile again after the next frame.
    virtual void autoApplyProfile() = 0;
};

class ClientProfilesPort : public ProfilesPort {
public:
    // apply outlives the port; none (a test's port without the connection's actions): nothing is applied
    // again.
    ClientProfilesPort(StateContainer& container, SetupReapplySteps* apply)
        : container_(container), apply_(apply) {}

    void selectProfile(ProfileId id) override;
    bool isServiceProfile(const Profile& profile) const override;
    QCoro::Task<void> syncProfile(Profile profile) override;
    QCoro::Task<void> updateProfiles() override;
    QCoro::Task<void> updateProfile(Profile profile) override;
    QCoro::Task<void> putProfile(Profile profile) override;
    QCoro::Task<void> deleteProfile(ProfileId id) override;
    QCoro::Task<void> addProfileFromUrl(QString url) override;
    QCoro::Task<void> addProfileFromFile() override;
    QCoro::Task<void> addProfileFromQrCode() override;
    QCoro::Task<bool> exportProfile(Profile profile) override;
    QCoro::Task<FileInfo> profileFileInfo(Profile profile) override;
    QCoro::Task<QString> readProfileText(Profile profile) override;
    QCoro::Task<std::optional<PickedFile>> pickFile() override;
    QCoro::Task<void> saveProfileWithFile(Profile profile, QByteArray bytes) override;
    QCoro::Task<std::optional<QString>> validateConfigText(QString text) override;
    void autoApplyProfile() override;

private:
    class ProfilesAction& action() const;
    ActionServices& services() const;
    StateContainer& container_;
    SetupReapplySteps* apply_;
};

} // namespace qv
