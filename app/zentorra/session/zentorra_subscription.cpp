#include "zentorra/session/zentorra_subscription.h"

#include "base/completion.h"
#include "corelink/request.h"
#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "models/print.h"
#include "models/profile_file.h"
#include "models/utils.h"
#include "providers/profiles/profiles_action.h"
#include "providers/state/action_services.h"
#include "providers/state/config_state.h"
#include "storage/credential_store.h"
#include "storage/preferences.h"
#include "storage/preferences_store.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_device_id.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/session/zentorra_auth.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace qv {

const NotifierProvider<ZentorraImportingNotifier> zentorraImportingProvider{"zentorraImportingProvider",
                                                                            Lifetime::wholeRun};
const NotifierProvider<ZentorraImportFailedNotifier> zentorraImportFailedProvider{
    "zentorraImportFailedProvider", Lifetime::wholeRun};

namespace {

// The service's profiles: the ids of the profiles that imports stored, each with the URL the service gave it
// (a JSON object of decimal id texts to URLs). They stay the service's when the panel origin they came from
// moves, which their URLs alone would not tell, and stop being it when the user points them elsewhere. An
// older mark, a list of ids, names no URL: those count whatever their URL until the next mark is written.
struct ServiceProfilesMark {
    bool stored = false; // none was ever written: the profiles of before the mark are told by their host
    QHash<qint64, std::optional<QString>> urls;
};

PreferencesStore* serviceProfileMarkStore() {
    return preferences().store();
}

ServiceProfilesMark readServiceProfilesMark() {
    ServiceProfilesMark mark;
    PreferencesStore* store = serviceProfileMarkStore();
    const std::optional<QString> stored =
        store ? store->getString(QString::fromLatin1(kZentorraServiceProfilesKey)) : std::nullopt;
    if (!stored) return mark;
    mark.stored = true;
    const Json data = Json::parse(stored->toStdString(), nullptr, false);
    auto idOf = [](const std::string& text) {
        bool ok = false;
        const qint64 id = QString::fromStdString(text).toLongLong(&ok);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    };
    if (data.is_object()) {
        for (auto it = data.begin(); it != data.end(); ++it)
            if (const std::optional<qint64> id = idOf(it.key()); id && it->is_string())
                mark.urls.insert(*id, QString::fromStdString(it->get<std::string>()));
    } else if (data.is_array()) {
        for (const Json& entry : data)
            if (const std::optional<qint64> id =
                    entry.is_string() ? idOf(entry.get<std::string>()) : std::nullopt)
                mark.urls.insert(*id, std::nullopt);
    }
    return mark;
}

// The service's profiles from now on: these, each at its URL.
void writeServiceProfilesMark(const QList<Profile>& profiles) {
    PreferencesStore* store = serviceProfileMarkStore();
    if (!store) return;
    Json data = Json::object();
    for (const Profile& p : profiles)
        data[QString::number(p.id.value()).toStdString()] = p.url.toStdString();
    if (!store->setString(QString::fromLatin1(kZentorraServiceProfilesKey),
                          QString::fromStdString(data.dump())))
        commonPrint().log(QStringLiteral("zentorra: the service profiles' mark could not be stored"),
                          LogLevel::warning);
}

// The profiles of the list that are the service's.
QList<Profile> serviceProfilesOf(const QList<Profile>& profiles) {
    QList<Profile> out;
    for (const Profile& p : profiles)
        if (isZentorraProfile(p)) out << p;
    return out;
}

} // namespace

bool isZentorraProfile(const Profile& profile) {
    const ServiceProfilesMark mark = readServiceProfilesMark();
    if (!mark.stored) return isZentorraProfileUrl(profile.url);
    const auto it = mark.urls.constFind(profile.id.value());
    if (it == mark.urls.constEnd()) return false;
    return !it->has_value() || **it == profile.url;
}

void keepZentorraProfile(StateContainer& container, const Profile& profile) {
    QList<Profile> kept;
    for (const Profile& p : container.read(profilesProvider))
        if (p.id != profile.id && isZentorraProfile(p)) kept << p;
    kept << profile;
    writeServiceProfilesMark(kept);
}

void markRestoredZentorraProfiles(StateContainer& container, const QList<Profile>& restored) {
    // Before the first mark every profile is told by its host already.
    if (!readServiceProfilesMark().stored) return;
    QList<Profile> marked;
    for (const Profile& p : restored)
        if (isZentorraProfileUrl(p.url)) marked << p;
    if (marked.isEmpty()) return;
    QList<Profile> kept;
    for (const Profile& p : container.read(profilesProvider))
        if (isZentorraProfile(p)) kept << p;
    writeServiceProfilesMark(kept + marked);
}

namespace {

// The service profile is refreshed hourly rather than daily.
constexpr std::chrono::seconds kServiceProfileInterval{3600};

CredentialStore* credentialsOf(StateContainer& container) {
    const std::shared_ptr<ActionServices> services = container.read(actionServicesProvider);
    return services ? services->credentials : nullptr;
}

// The owner marker's changes go on their own: the credential store may wait on the user, and neither the
// import nor the sign-out waits for it.
QCoro::Task<void> writeOwnerMarker(CredentialStore* store, QString token) {
    try {
        auto marking = store->writeSecret(QString::fromLatin1(kZentorraProfileOwnerKey), token);
        co_await std::move(marking);
    } catch (...) {
        commonPrint().log(QStringLiteral("zentorra import: the owner marker could not be stored"),
                          LogLevel::warning);
    }
}

QCoro::Task<void> removeOwnerMarker(CredentialStore* store) {
    try {
        auto removing = store->deleteSecret(QString::fromLatin1(kZentorraProfileOwnerKey));
        co_await std::move(removing);
    } catch (...) {
        commonPrint().log(QStringLiteral("zentorra: the owner marker could not be removed"),
                          LogLevel::warning);
    }
}

// Sets importing to false however the run ends.
struct ImportingOff {
    StateContainer& container;
    ~ImportingOff() { container.notifier(zentorraImportingProvider).setValue(false); }
};

QCoro::Task<bool> runImport(StateContainer& container) {
    container.notifier(zentorraImportingProvider).setValue(true);
    container.notifier(zentorraImportFailedProvider).setValue(false);
    const ImportingOff off{container};

    ZentorraAuthNotifier& auth = container.notifier(zentorraAuthProvider);
    const std::optional<QString> token = auth.value().token;
    std::optional<ZentorraUser> user = auth.value().user;
    if (zentorraUserLacksPlan(user)) {
        auto refreshing = auth.refreshUser();
        co_await std::move(refreshing);
        user = auth.value().user;
        // No plan is no failed import: the guidance offers one instead.
        if (zentorraUserLacksPlan(user)) co_return false;
    }

    auto asking = auth.fetchSubscribeUrl();
    const std::optional<QString> subscribeUrl = co_await std::move(asking);
    if (!subscribeUrl || subscribeUrl->isEmpty()) {
        container.notifier(zentorraImportFailedProvider).setValue(true);
        co_return false;
    }
    const std::shared_ptr<ZentorraApi> api = container.read(zentorraApiProvider);
    auto fetching = api->fetchSubscribeBytes(*subscribeUrl);
    const std::optional<ZentorraSubscription> fetched = co_await std::move(fetching);
    if (!fetched) {
        container.notifier(zentorraImportFailedProvider).setValue(true);
        co_return false;
    }

    const std::shared_ptr<ActionServices> services = container.read(actionServicesProvider);
    if (!services) throw std::logic_error("no action services");
    std::optional<Profile> saved;
    try {
        auto saving = container.notifier(profilesActionProvider)
                          .saveProfileFile(Profile::normal(currentAppLocalizations().ztResidentialIpProfile(),
                                                           fetched->url),
                                           fetched->bytes);
        saved = co_await std::move(saving);
    } catch (...) {
        // Content the core refuses leaves the profiles as they were.
        commonPrint().log(QStringLiteral("zentorra import: ") + errorText(std::current_exception()),
                          LogLevel::warning);
    }
    if (!saved) co_return false;

    Profile profile = *saved;
    profile.autoUpdateDuration = std::chrono::duration_cast<Duration>(kServiceProfileInterval);
    ProfilesAction& profiles = container.notifier(profilesActionProvider);
    // The service's from the moment it is stored.
    keepZentorraProfile(container, profile);
    auto putting = profiles.putProfile(profile);
    co_await std::move(putting);
    container.notifier(currentProfileIdProvider).setValue(profile.id.value());

    QList<ProfileId> older;
    for (const Profile& p : serviceProfilesOf(container.read(profilesProvider)))
        if (p.id != profile.id) older << p.id;
    for (const ProfileId id : older) {
        auto deleting = profiles.deleteProfile(id);
        co_await std::move(deleting);
    }
    writeServiceProfilesMark({profile});
    // Stored while the older ones still held its label, it was given a number (on its save or its put); the
    // one left takes the service's label.
    const QString label = currentAppLocalizations().ztResidentialIpProfile();
    const std::optional<Profile> stored = getProfile(container.read(profilesProvider), profile.id);
    if (stored && stored->label != label) {
        Profile relabelled = *stored;
        relabelled.label = label;
        auto relabelling = container.notifier(profilesProvider).put(relabelled);
        co_await std::move(relabelling);
    }

    if (token && !token->isEmpty())
        if (CredentialStore* store = credentialsOf(container)) writeOwnerMarker(store, *token); // not awaited
    co_return true;
}

struct ImportOutcome {
    bool imported = false;
    std::exception_ptr error;
};

// The run in flight, shared by every caller until it ends.
std::optional<Completion<ImportOutcome>>& pendingImport() {
    static std::optional<Completion<ImportOutcome>> pending;
    return pending;
}

} // namespace

QCoro::Task<bool> importZentorraSubscription(StateContainer& container) {
    if (pendingImport()) {
        const Completion<ImportOutcome> running = *pendingImport();
        const ImportOutcome shared = co_await running;
        if (shared.error) std::rethrow_exception(shared.error);
        co_return shared.imported;
    }
    Completion<ImportOutcome> done;
    pendingImport() = done;
    ImportOutcome outcome;
    try {
        auto running = runImport(container);
        outcome.imported = co_await std::move(running);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    pendingImport().reset();
    done.complete(outcome);
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return outcome.imported;
}

QCoro::Task<bool> zentorraProfileOwnedByCurrentToken(StateContainer& container) {
    const std::optional<QString> token = container.read(zentorraAuthProvider).token;
    if (!token || token->isEmpty()) co_return false;
    CredentialStore* store = credentialsOf(container);
    if (!store) co_return false;
    bool owned = false;
    try {
        auto reading = store->readSecret(QString::fromLatin1(kZentorraProfileOwnerKey));
        const std::optional<QString> owner = co_await std::move(reading);
        owned = owner && *owner == *token;
    } catch (...) {
        owned = false;
    }
    co_return owned;
}

QCoro::Task<void> clearZentorraProfiles(StateContainer& container) {
    QList<ProfileId> ids;
    for (const Profile& p : serviceProfilesOf(container.read(profilesProvider)))
        ids << p.id;
    ProfilesAction& profiles = container.notifier(profilesActionProvider);
    for (const ProfileId id : ids) {
        auto deleting = profiles.deleteProfile(id);
        co_await std::move(deleting);
    }
    writeServiceProfilesMark({});
    if (CredentialStore* store = credentialsOf(container)) removeOwnerMarker(store); // not awaited
}

void attachZentorraServices(ActionServices& services, StateContainer& container) {
    StateContainer* c = &container;
    services.isServiceProfile = [](const Profile& profile) { return isZentorraProfile(profile); };
    services.keepServiceProfile = [c](const Profile& profile) { keepZentorraProfile(*c, profile); };
    services.markRestoredServiceProfiles = [c](const QList<Profile>& restored) {
        markRestoredZentorraProfiles(*c, restored);
    };
    services.fetchServiceSubscription =
        [c](Profile profile) -> QCoro::Task<std::optional<ServiceSubscription>> {
        const std::shared_ptr<ZentorraApi> api = c->read(zentorraApiProvider);
        auto fetching = api->fetchSubscribeBytes(profile.url);
        const std::optional<ZentorraSubscription> got = co_await std::move(fetching);
        if (!got) co_return std::nullopt;
        co_return ServiceSubscription{got->bytes, got->url};
    };
    Request::instance().setDeviceHeadersSource(
        [](const QString& url) { return zentorraDeviceHeadersNow(url); });
    Request::instance().setTlsSource([](QNetworkRequest& request) { trustZentorraAuthorities(request); });
}

} // namespace qv
