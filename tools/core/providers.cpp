/*
 * Turns provider definitions into loaded proxies and rule matchers, all held in states_. configure
 * comes first: it builds one State per definition with its file path checked, but without content.
 * loadAll then fills the states from inline payloads and existing files, and load can replace the
 * content of one state from bytes handed to it. Both end in readPayload, which sorts entries into
 * proxies, domains, address ranges or compiled conditions. proxies and matchRuleSet read those
 * containers back, so they find nothing in a provider that has not been loaded.
 */
#include "providers.h"

#include "util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace core {
namespace {

// The file name is the MD5 of the URL, so the same URL leads to the same file on every run, and
// two definitions of one kind with the same URL share it. The extension is .yaml whatever the
// format.
QString defaultPath(const ProviderDef& def) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(def.url), QCryptographicHash::Md5).toHex();
    return QStringLiteral("%1/%2.yaml").arg(def.rule ? "rules" : "proxies", QString::fromLatin1(digest));
}

// Trimming also removes the carriage return of files with Windows line ends. Only a leading #
// makes a comment; one later in the line stays part of the entry.
std::vector<std::string> textLines(const QByteArray& bytes) {
    std::vector<std::string> out;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        out.push_back(line.toStdString());
    }
    return out;
}

// Both patterns search anywhere in the name, so the filter "hk" accepts "my-hk-1". A name has to
// pass both, which lets the exclusion win when both match.
bool nameAllowed(const ProviderDef& def, const std::string& name) {
    const QString n = QString::fromStdString(name);
    if (!def.filter.empty() && !QRegularExpression(QString::fromStdString(def.filter)).match(n).hasMatch())
        return false;
    if (!def.excludeFilter.empty() &&
        QRegularExpression(QString::fromStdString(def.excludeFilter)).match(n).hasMatch())
        return false;
    return true;
}

std::string vehicleName(const std::string& vehicle) {
    if (vehicle == "http") return "HTTP";
    if (vehicle == "file") return "File";
    if (vehicle == "inline") return "Inline";
    return "Compatible";
}

} // namespace

QString ProviderSet::confine(const QString& home, const QString& path, QString* error) {
    const QString base = QDir::cleanPath(QDir(home).absolutePath());
    // Cleaning resolves ".." before the comparison: with home /h, the path ../x becomes /x and
    // fails the prefix test.
    const QString full = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir(base).filePath(path));
    // The slash matters: without it /home/ab would count as inside /home/a. The home directory
    // itself is refused too.
    bool inside = full.startsWith(base + QLatin1Char('/'));
    // A link inside the home directory must not lead out of it either: the deepest part of the path that
    // exists is checked where it really is.
    if (inside) {
        QString existing = full;
        // canonicalFilePath is empty for a path that does not exist, as with a file not yet
        // downloaded, so the walk climbs to a parent that does, and goes no higher than the home
        // directory.
        while (!QFileInfo::exists(existing) && existing.size() > base.size())
            existing = QFileInfo(existing).path();
        const QString real = QFileInfo(existing).canonicalFilePath();
        const QString realBase = QFileInfo(base).canonicalFilePath();
        inside = real == realBase || real.startsWith(realBase + QLatin1Char('/'));
    }
    if (!inside) {
        if (error) *error = QStringLiteral("path is not subpath of home directory: %1").arg(path);
        return QString();
    }
    return full;
}

Json ProviderSet::parseSubscriptionInfo(const QByteArray& header) {
    if (header.trimmed().isEmpty()) return nullptr;
    // Fields start at zero and keep it when their part is absent or not a whole number: "upload=5;
    // expire=" gives Upload 5 and Expire 0.
    Json info = {{"Upload", 0}, {"Download", 0}, {"Total", 0}, {"Expire", 0}};
    for (const QByteArray& part : header.split(';')) {
        const int eq = part.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = part.left(eq).trimmed().toLower();
        bool ok = false;
        const qint64 value = part.mid(eq + 1).trimmed().toLongLong(&ok);
        if (!ok) continue;
        if (key == "upload") info["Upload"] = value;
        if (key == "download") info["Download"] = value;
        if (key == "total") info["Total"] = value;
        if (key == "expire") info["Expire"] = value;
    }
    return info;
}

void ProviderSet::configure(const Profile& profile, const QString& homeDir) {
    // The new list is built aside, so a path that makes this throw leaves the earlier providers in
    // place.
    std::vector<State> next;
    for (const auto* list : {&profile.proxyProviders, &profile.ruleProviders}) {
        for (const auto& def : *list) {
            State s;
            s.def = def;
            if (def.vehicle != "inline") {
                const QString given = def.path.empty() ? defaultPath(def) : QString::fromStdString(def.path);
                QString error;
                s.path = confine(homeDir, given, &error);
                if (s.path.isEmpty()) throw ProfileError(error.toStdString());
            }
            // The epoch marks a provider that has not been read yet.
            s.updatedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            // A provider that keeps its name keeps what it had until it is read again.
            for (auto& old : states_) {
                if (old.def.name == def.name && old.def.rule == def.rule && old.path == s.path)
                    s.subscriptionInfo = old.subscriptionInfo;
            }
            next.push_back(std::move(s));
        }
    }
    states_ = std::move(next);
}

std::vector<std::string> ProviderSet::loadAll(std::vector<std::string>& problems) {
    std::vector<std::string> loaded;
    for (auto& s : states_) {
        std::string error;
        if (s.def.vehicle == "inline") {
            error = readPayload(s, s.def.inlinePayload);
            s.updatedAt = QDateTime::currentDateTime();
        } else {
            QFile file(s.path);
            // A missing file is not reported as a problem; the provider is just absent from the
            // returned names.
            if (!file.exists()) continue;
            if (!file.open(QIODevice::ReadOnly)) {
                problems.push_back(s.def.name + ": " + file.errorString().toStdString());
                continue;
            }
            // The file's modification time becomes the update time, so it survives a restart.
            error = load(s.def.name, file.readAll(), QFileInfo(s.path).lastModified());
        }
        if (error.empty()) {
            loaded.push_back(s.def.name);
        } else {
            problems.push_back(error);
        }
    }
    return loaded;
}

std::string ProviderSet::load(const std::string& name, const QByteArray& bytes, const QDateTime& at) {
    State* s = find(name);
    if (!s) return "provider " + name + " not found";
    // The payload is read into a fresh State and moved over the old one only on success, so a bad
    // payload leaves the current content untouched. Starting fresh also matters because
    // readPayload adds to the rule containers without clearing them.
    State fresh;
    fresh.def = s->def;
    fresh.path = s->path;
    fresh.subscriptionInfo = s->subscriptionInfo;
    std::string error;
    // The format is consulted for rule providers only; a proxy payload is always parsed as YAML.
    if (!s->def.rule || s->def.format == "yaml") {
        try {
            error = readPayload(fresh, yamlToJson(bytes.toStdString()));
        } catch (const std::exception& e) {
            error = e.what();
        }
    } else if (s->def.format == "text") {
        Json lines = Json::array();
        for (auto& line : textLines(bytes))
            lines.push_back(line);
        error = readPayload(fresh, lines);
    } else {
        error = "the binary rule format is not supported";
    }
    if (!error.empty()) return name + ": " + error;
    fresh.updatedAt = at;
    *s = std::move(fresh);
    return {};
}

std::string ProviderSet::readPayload(State& s, const Json& payload) {
    if (!s.def.rule) {
        try {
            s.proxies.clear();
            for (auto& p : parseProviderProxies(payload, s.def.name))
                if (nameAllowed(s.def, p.name)) s.proxies.push_back(std::move(p));
        } catch (const std::exception& e) {
            return e.what();
        }
        s.count = qint64(s.proxies.size());
        return {};
    }
    // The entries may sit under "payload", as in a YAML file, or be the list itself, as load
    // passes for text. A null list is a valid empty provider.
    const Json* list = &payload;
    if (payload.is_object()) {
        if (!payload.contains("payload")) return "no payload";
        list = &payload.at("payload");
    }
    if (list->is_null()) {
        s.count = 0;
        return {};
    }
    if (!list->is_array()) return "payload is not a list";
    qint64 count = 0;
    for (const Json& item : *list) {
        if (!item.is_string()) continue;
        const std::string entry = item.get<std::string>();
        if (s.def.behavior == "domain") {
            s.domains.add(entry);
            ++count;
        } else if (s.def.behavior == "ipcidr") {
            // Only ranges the set accepts are counted, so the count can be lower than the number
            // of entries.
            if (s.cidrs.add(entry)) ++count;
        } else {
            try {
                s.classical.push_back(Condition::compile(splitRule(entry)));
                ++count;
            } catch (const std::exception&) {
                // a line the core cannot use is skipped, as the core skips it
            }
        }
    }
    s.count = count;
    return {};
}

ProviderSet::State* ProviderSet::find(const std::string& name) {
    for (auto& s : states_)
        if (s.def.name == name) return &s;
    return nullptr;
}

Json ProviderSet::toJson(const State& s) const {
    Json o = Json::object();
    o["name"] = s.def.name;
    o["type"] = s.def.rule ? "Rule" : "Proxy";
    o["path"] = s.path.isEmpty() ? Json(nullptr) : Json(s.path.toStdString());
    o["count"] = s.count;
    o["subscription-info"] = s.subscriptionInfo;
    o["vehicle-type"] = vehicleName(s.def.vehicle);
    o["update-at"] = isoTime(s.updatedAt);
    return o;
}

Json ProviderSet::listJson() const {
    Json list = Json::array();
    for (const auto& s : states_)
        list.push_back(toJson(s));
    return list;
}

std::map<std::string, std::vector<ProxyDef>> ProviderSet::proxies() const {
    std::map<std::string, std::vector<ProxyDef>> out;
    for (const auto& s : states_)
        if (!s.def.rule) out[s.def.name] = s.proxies;
    return out;
}

// The first rule provider of that name decides, and an unknown name matches nothing. For compiled
// conditions one match is enough.
bool ProviderSet::matchRuleSet(const std::string& name, const ConnMeta& meta) const {
    for (const auto& s : states_) {
        if (!s.def.rule || s.def.name != name) continue;
        if (s.def.behavior == "domain") return s.domains.contains(meta.host);
        if (s.def.behavior == "ipcidr") return s.cidrs.contains(meta.dstIp);
        for (const auto& c : s.classical)
            if (c.matches(meta, nullptr)) return true;
        return false;
    }
    return false;
}

} // namespace core
