#pragma once

// The account's avatar: one of twelve built-in pictures, chosen by the user and kept in the preference store
// under "zentorra_avatar". Older clients stored "a1" to "a8"; those are read as "anime_01" to "anime_08" and
// written back in the new form.

#include "base/state.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

class PreferencesStore;

inline constexpr char kZentorraAvatarKey[] = "zentorra_avatar";
inline constexpr char kZentorraDefaultAvatar[] = "anime_01";

// "anime_01" to "anime_12".
const QStringList& zentorraAvatarIds();
bool isZentorraAvatarId(const QString& id);
// The current id for a legacy "a1" to "a8"; none for anything else.
std::optional<QString> zentorraAvatarFromLegacy(const QString& id);
// The picture of an avatar id, a resource path.
QString zentorraAvatarAsset(const QString& id);

class ZentorraAvatarNotifier : public AutoDisposeNotifierMixin<QString> {
public:
    // store gives the preference store, or none while it is unavailable; without it the store is the
    // actions' one of the container, else the process's.
    explicit ZentorraAvatarNotifier(std::function<PreferencesStore*()> store) : store_(std::move(store)) {}

    QString build() override { return QString::fromLatin1(kZentorraDefaultAvatar); }
    // Changes the avatar at once and stores it; an id outside the twelve changes nothing.
    void select(const QString& id);

protected:
    void didBuild() override { _load(); }

private:
    void _load();
    PreferencesStore* store();
    std::function<PreferencesStore*()> store_;
};

class ZentorraAvatarProvider : public NotifierProvider<ZentorraAvatarNotifier> {
public:
    ZentorraAvatarProvider(QString name, std::function<PreferencesStore*()> store)
        : NotifierProvider(std::move(name), Lifetime::wholeRun), store_(std::move(store)) {}
    std::unique_ptr<ZentorraAvatarNotifier> makeNotifier() const override {
        return std::make_unique<ZentorraAvatarNotifier>(store_);
    }

private:
    std::function<PreferencesStore*()> store_;
};

// The avatar over the container's preference store.
extern const ZentorraAvatarProvider zentorraAvatarProvider;

} // namespace qv
