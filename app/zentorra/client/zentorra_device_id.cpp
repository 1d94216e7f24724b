/*
 * Builds the device header for subscription downloads and keeps its parts in memory. A request for
 * headers first checks the URL against the trusted hosts, then has the memo filled and formats its
 * three parts into one value. The install id comes from the preference store, or is made and
 * stored there when no valid one exists; model and version come from replaceable sources and are
 * cleaned. The memo is shared by all callers until the sources are replaced.
 */
#include "zentorra/client/zentorra_device_id.h"

#include "storage/preferences.h"
#include "storage/preferences_store.h"
#include "zentorra/client/zentorra_hosts.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

namespace qv {

namespace {

ZentorraDeviceSources defaultSources() {
    ZentorraDeviceSources s;
    s.store = [] { return preferences().store(); };
    // In order of preference: the machine's name, the product name, then the kernel's type and
    // version. A later one is used only when those before it are empty after cleaning.
    s.modelCandidates = [] {
        return QList<std::optional<QString>>{QSysInfo::machineHostName(), QSysInfo::prettyProductName(),
                                             QSysInfo::kernelType() + QLatin1Char(' ') +
                                                 QSysInfo::kernelVersion()};
    };
    s.appVersion = []() -> std::optional<QString> {
        const QString v = QCoreApplication::applicationVersion();
        if (v.isEmpty()) return std::nullopt;
        return v;
    };
    return s;
}

// What has been loaded in this run. The version is doubly optional: the outer level tells whether
// it was looked up, the inner one whether there is a usable version, so a missing version is not
// looked up again.
struct Memo {
    ZentorraDeviceSources sources = defaultSources();
    std::optional<QString> installId;
    std::optional<QString> model;
    std::optional<std::optional<QString>> version;
};

// Made on first use, with the default sources. Access takes no lock, so callers have to stay on
// one thread.
Memo& memo() {
    static Memo m;
    return m;
}

// Loads whatever part is missing; false (and the memo emptied) when the install id cannot be had.
bool fill() {
    Memo& m = memo();
    if (!m.installId) {
        PreferencesStore* store = m.sources.store ? m.sources.store() : nullptr;
        // Without a store there is no id and so no header. Emptying all parts makes the next call
        // start again, so a store that appears later is still picked up.
        if (!store) {
            m.installId.reset();
            m.model.reset();
            m.version.reset();
            return false;
        }
        // Another process of this installation may have made the id meanwhile; a failed re-read keeps
        // what is in memory.
        store->reload();
        // The id is memoized whether or not the write succeeds, so the value stays the same for
        // the rest of the run.
        m.installId = loadOrCreateZentorraInstallId(
            [store] { return store->getString(QString::fromLatin1(kZentorraInstallIdKey)); },
            // A failed write still leaves the id for this run; the next run makes another.
            [store](const QString& id) { store->setString(QString::fromLatin1(kZentorraInstallIdKey), id); });
    }
    // An empty model is memoized too, so the candidates are not asked again when none was usable.
    if (!m.model)
        m.model = pickZentorraDeviceModel(m.sources.modelCandidates ? m.sources.modelCandidates()
                                                                    : QList<std::optional<QString>>{});
    if (!m.version)
        m.version.emplace(
            sanitizeZentorraAppVersion(m.sources.appVersion ? m.sources.appVersion() : std::nullopt));
    return true;
}

std::optional<QString> valueNow() {
    if (!fill()) return std::nullopt;
    // After a successful fill all three parts are set, which is what makes the dereferences below
    // valid.
    const Memo& m = memo();
    return formatZentorraDeviceHeader(*m.version, *m.installId, *m.model);
}

} // namespace

void setZentorraDeviceSources(ZentorraDeviceSources sources) {
    const ZentorraDeviceSources defaults = defaultSources();
    if (!sources.store) sources.store = defaults.store;
    if (!sources.modelCandidates) sources.modelCandidates = defaults.modelCandidates;
    if (!sources.appVersion) sources.appVersion = defaults.appVersion;
    // A whole new Memo drops the loaded parts together with the old sources, so the next value is
    // read through the new ones. The id in the old store is not deleted.
    memo() = Memo{std::move(sources), {}, {}, {}};
}

ZentorraHeaders zentorraDeviceHeadersNow(const QString& url, const QStringList& trustedHosts) {
    // Checked before anything is loaded, so a download from another host neither reads nor creates
    // an install id.
    if (!isZentorraOwnSubscriptionUrl(url, trustedHosts)) return {};
    const std::optional<QString> value = valueNow();
    if (!value) return {};
    return {{QByteArray(kZentorraDeviceHeader), value->toUtf8()}};
}

QCoro::Task<ZentorraHeaders> zentorraDeviceHeadersFor(QString url, QStringList trustedHosts) {
    co_return zentorraDeviceHeadersNow(url, trustedHosts);
}

QCoro::Task<std::optional<QString>> zentorraDeviceHeaderValue() {
    co_return valueNow();
}

// Cleaning removes ";" from the model and the version, so neither can add a field. With version
// "v2.4.1" and model "My  PC!" the value is "v1;", the id, then ";windows;My PC;2.4.1". The id is
// inserted as given, and an empty model leaves its field empty.
QString formatZentorraDeviceHeader(const std::optional<QString>& appVersion, const QString& installId,
                                   const QString& model) {
    QString value =
        QStringLiteral("v1;") + installId + QStringLiteral(";windows;") + sanitizeZentorraDeviceModel(model);
    if (const std::optional<QString> version = sanitizeZentorraAppVersion(appVersion))
        value += QLatin1Char(';') + *version;
    return value;
}

QString sanitizeZentorraDeviceModel(const QString& model) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9 _.,()+\\-]"));
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    auto trimSpaces = [](QString s) {
        while (s.startsWith(QLatin1Char(' ')))
            s.remove(0, 1);
        while (s.endsWith(QLatin1Char(' ')))
            s.chop(1);
        return s;
    };
    QString s = model;
    // Removal comes before the joining of spaces because it can create double ones: "A ™ B"
    // becomes "A  B", then "A B". A tab is removed, not turned into a space, so the words around
    // it run together.
    s.remove(outside);
    s.replace(spaces, QStringLiteral(" "));
    s = trimSpaces(s);
    // The cut can leave a space at the end, hence the second trim; the result may then be shorter
    // than 64.
    if (s.size() > 64) s = trimSpaces(s.left(64));
    return s;
}

// "v2.4.1-beta" gives "2.4.1" and "3." gives "3", while "beta" gives none because a digit must
// come first.
std::optional<QString> sanitizeZentorraAppVersion(const std::optional<QString>& version) {
    if (!version) return std::nullopt;
    static const QRegularExpression head(QStringLiteral("^[0-9][0-9.]{0,15}"));
    QString s = version->trimmed();
    if (s.startsWith(QLatin1Char('v')) || s.startsWith(QLatin1Char('V'))) s.remove(0, 1);
    const QRegularExpressionMatch match = head.match(s);
    if (!match.hasMatch()) return std::nullopt;
    QString v = match.captured(0);
    // Stops at the first digit at the latest, since the match begins with one, so the result is
    // not empty.
    while (v.endsWith(QLatin1Char('.')))
        v.chop(1);
    return v;
}

// A machine name written wholly in Chinese characters is empty after cleaning, for example, and
// the next candidate is taken.
QString pickZentorraDeviceModel(const QList<std::optional<QString>>& candidates) {
    for (const std::optional<QString>& c : candidates) {
        if (!c) continue;
        const QString cleaned = sanitizeZentorraDeviceModel(*c);
        if (!cleaned.isEmpty()) return cleaned;
    }
    return {};
}

// Four 32-bit words from the system's secure generator are 16 bytes, hence 32 hex digits, the form
// isValidZentorraInstallId accepts.
QString newZentorraInstallId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex());
}

bool isValidZentorraInstallId(const std::optional<QString>& id) {
    // \A and \z tie the match to the whole string; "$" would also accept a line break after the
    // digits. Upper-case digits do not match.
    static const QRegularExpression valid(QStringLiteral("\\A[0-9a-f]{32}\\z"));
    return id && valid.match(*id).hasMatch();
}

// A damaged stored id is treated like a missing one and replaced, after which the service sees a
// new device. write is called only for a new id.
QString loadOrCreateZentorraInstallId(const std::function<std::optional<QString>()>& read,
                                      const std::function<void(const QString&)>& write) {
    const std::optional<QString> stored = read();
    if (isValidZentorraInstallId(stored)) return *stored;
    const QString id = newZentorraInstallId();
    write(id);
    return id;
}

} // namespace qv
