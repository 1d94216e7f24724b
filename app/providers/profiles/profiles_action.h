#pragma once

// Everything that adds, refreshes, stores or removes a profile, the files of profiles and scripts (the
// download through the request layer, the core's check, the writes), and the small writes that remember the
// user's choices inside the current profile.

#include "models/clash_config.h"
#include "models/profile_file.h"
#include "models/view_messages.h"
#include "providers/state/action_services.h"

#include <QCoroTask>

namespace qv {

class ProfilesAction : public ActionNotifier {
public:
    QCoro::Task<void> addProfileFormURL(QString url);
    QCoro::Task<void> addProfileFormFile();
    QCoro::Task<void> addProfileFormQrCode();
    // ---- Files ----
    // The profile's file, created empty (with its directory) when missing.
    QString profileFile(const Profile& profile) const;
    // Has the core check `bytes` and makes them the profile's file; returns the profile with lastUpdateDate
    // now. A rejection or a missing answer (ProfileSaveError) leaves the old file and the record as they
    // were.
    QCoro::Task<Profile> saveProfileFile(Profile profile, QByteArray bytes);
    // Downloads the profile's URL, takes label (when blank) and usage from the headers and saves the body;
    // stores nothing. Throws the download's error when every route fails.
    QCoro::Task<Profile> updateProfileFile(Profile profile);
    // Downloads a subscription whose file is missing; none (and nothing done) otherwise.
    QCoro::Task<std::optional<Profile>> checkAndUpdateAndCopy(Profile profile);
    // The script's text, none when its file does not exist; and the script saved as its whole file, with
    // lastUpdateTime now.
    std::optional<QString> scriptContent(ScriptId id) const;
    Script saveScript(Script script, const QString& text) const;

    // ---- Records ----
    // Stores the profile (insert or replace); the first profile stored becomes the current one.
    QCoro::Task<void> putProfile(Profile profile);
    // Downloads and validates the profile again and stores it; the current profile is applied again. Throws.
    QCoro::Task<void> updateProfile(Profile profile, bool showLoading = false);
    // The due profiles with automatic update, one after the other; a failure is logged and the next follows.
    QCoro::Task<void> autoUpdateProfiles();
    // A profile of the service, fetched over the service's own hosts; false when it did not complete.
    QCoro::Task<bool> refreshZentorraProfile(Profile profile, bool showLoading = false);
    // Whether the profile is the service's: its import stored it, and its URL is still the one the service
    // gave it (one the user changed makes it the user's).
    bool isServiceProfile(const Profile& profile) const;
    // One profile's refresh: the service's own over the service's hosts, any other URL profile from its own
    // URL (the service's hosts never see another subscription's path); false when it did not complete.
    QCoro::Task<bool> refreshProfile(Profile profile, bool showLoading = false);
    // Updates every URL profile of the list at once, the service's own over the service; the failures with
    // the error's own text (the service's with the failed-update text), in the order they finished. A
    // profile the user edited by hand and then turned auto update off for is left as it is, with a message
    // that says so.
    QCoro::Task<QList<UpdatingMessage>> updateProfiles(QList<Profile> profiles);
    // Whether the profile's file is the user's own: saved by hand and not downloaded since.
    bool isHandEdited(ProfileId id) const;
    void setHandEdited(ProfileId id, bool edited);
    // When the current profile goes, the first remaining one becomes current; with none left, the connection
    // stops.
    QCoro::Task<void> deleteProfile(ProfileId id);
    // Deletes the profile's file and its providers directory.
    QCoro::Task<void> clearEffect(ProfileId id);
    void updateCurrentSelectedMap(const QString& groupName, const QString& proxyName);

private:
    // A new profile: its file from bytes (or, without, downloaded from its URL), then its record; a refused
    // record takes the file with it and the refusal is passed on.
    QCoro::Task<Profile> addNewProfile(Profile profile, std::optional<QByteArray> bytes);
    void setUpdating(const Profile& profile, bool on);
    bool isCurrent(ProfileId id) const;
};
extern const NotifierProvider<ProfilesAction> profilesActionProvider;

} // namespace qv
