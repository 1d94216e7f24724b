#include "controller/compute_config.h"

#include "base/compute_worker.h"
#include "base/redact.h"
#include "controller/yaml.h"
#include "models/record_json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <cctype>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(lcConfig, "quorvel.config")

using json::toQString;
using json::toStd;

// "Set" keeps an existing key's place and appends a new key at the end: operator[] of ordered_json.
template <typename V> void set(Json& map, const char* key, V&& value) {
    map[key] = std::forward<V>(value);
}

[[noreturn]] void wrongShape(const std::string& what, const char* expected, const Json& got) {
    throw FormatError(QStringLiteral("%1 must be %2, not %3")
                          .arg(toQString(what), QLatin1String(expected), QLatin1String(got.type_name())));
}

// The map under `key`, made an empty map when it is missing or null.
Json& mapAt(Json& parent, const char* key) {
    Json& v = parent[key];
    if (v.is_null()) v = Json::object();
    if (!v.is_object()) wrongShape(key, "a map", v);
    return v;
}

Json texts(const QList<QString>& list) {
    return json::write(list);
}

// A hosts or nameserver-policy value: several addresses become a list, a single one stays the text it was.
// (Split by hand: generations run in parallel workers and share no pattern object.)
Json splitForm(const QString& value) {
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] != u',' && value[i] != u' ' && value[i] != u';') continue;
        if (i > start) pieces.append(value.mid(start, i - start));
        start = i + 1;
    }
    if (pieces.size() > 1) return texts(pieces);
    return toStd(value);
}

// A key as the core matches it: blanks around it do not count, nor does case.
std::string foldedKey(const std::string& key) {
    size_t begin = 0, end = key.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(key[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(key[end - 1])))
        --end;
    std::string folded = key.substr(begin, end - begin);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

// Keys that would open another way into the core or set its secret.
bool isControllerKey(const std::string& folded) {
    return folded == "secret" || folded == "external-doh-server" ||
           folded.starts_with("external-controller") || folded.starts_with("external-ui");
}

// Drops a profile's controller keys from a map and from every map below it; items of lists (proxies,
// listeners, groups) are records of their own whose members the core does not read as controller settings.
// At the top level the keys the client writes itself in their exact spelling stay, to be overwritten in
// place and keep their position.
void dropControllerKeys(Json& map, bool top) {
    for (auto it = map.begin(); it != map.end();) {
        const std::string& key = it.key();
        const bool own =
            top && (key == "external-controller" || key == "external-ui" || key == "external-ui-url");
        if (!own && isControllerKey(foldedKey(key))) {
            it = map.erase(it);
            continue;
        }
        if (it->is_object()) dropControllerKeys(*it, false);
        ++it;
    }
}

QString logLevelName(LogLevel level) {
    if (level == LogLevel::error || level == LogLevel::silent) return QStringLiteral("warning");
    return storedName(level);
}

void stringifySnifferPorts(Json& config) {
    auto sniffer = config.find("sniffer");
    if (sniffer == config.end() || sniffer->is_null()) return;
    if (!sniffer->is_object()) wrongShape("sniffer", "a map", *sniffer);
    auto sniff = sniffer->find("sniff");
    if (sniff == sniffer->end() || sniff->is_null()) return;
    if (!sniff->is_object()) wrongShape("sniffer.sniff", "a map", *sniff);
    for (auto& protocol : *sniff) {
        if (!protocol.is_object()) continue;
        auto ports = protocol.find("ports");
        if (ports == protocol.end() || !ports->is_array()) continue;
        for (auto& port : *ports)
            if (!port.is_string()) port = port.dump();
    }
}

QString joinPath(const QStringList& parts) {
    return parts.join(QDir::separator());
}

// A provider file's path as the profile gives it, when it is relative and stays inside the home directory
// that the core resolves it against (a file the profile ships beside it); an absolute path or one that leaves
// the home directory is refused, and the file gets a name of its own below `base` instead.
QString confinedPath(const QString& base, const QString& given, const std::string& provider) {
    QString path = given;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool drive = path.size() >= 2 && path[1] == u':' && path[0].isLetter();
    const QString cleaned = QDir::cleanPath(path);
    const bool refused = path.isEmpty() || path.startsWith(QLatin1Char('/')) || drive ||
                         cleaned == QLatin1String(".") || cleaned == QLatin1String("..") ||
                         cleaned.startsWith(QLatin1String("../"));
    if (!refused) return given;
    qCWarning(lcConfig).noquote() << redactSecrets(QStringLiteral("provider %1: the path %2 leaves the home "
                                                                  "directory and is not used")
                                                       .arg(toQString(provider), given));
    return joinPath({base, toMd5(given)});
}

void rewriteProviderPaths(Json& config, const char* section, const QString& base) {
    auto providers = config.find(section);
    if (providers == config.end() || providers->is_null()) return;
    if (!providers->is_object()) wrongShape(section, "a map", *providers);
    for (auto it = providers->begin(); it != providers->end(); ++it) {
        Json& provider = it.value();
        if (!provider.is_object()) wrongShape(std::string(section) + "." + it.key(), "a map", provider);
        const auto type = provider.find("type");
        const auto url = provider.find("url");
        const bool http = type != provider.end() && type->is_string() &&
                          toQString(type->get_ref<const std::string&>())
                                  .compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
        if (http && url != provider.end() && !url->is_null()) {
            if (!url->is_string()) wrongShape(std::string(section) + "." + it.key() + ".url", "a text", *url);
            provider["path"] = toStd(joinPath({base, toMd5(toQString(url->get_ref<const std::string&>()))}));
            continue;
        }
        const auto path = provider.find("path");
        if (path == provider.end() || path->is_null()) continue;
        if (!path->is_string()) wrongShape(std::string(section) + "." + it.key() + ".path", "a text", *path);
        *path = toStd(confinedPath(base, toQString(path->get_ref<const std::string&>()), it.key()));
    }
}

// A DNS listener on every interface answers the network even with allow-LAN off: unless the user opened the
// mixed port to the network, it listens on loopback only. The stored setting keeps what was typed.
void narrowDnsListen(Json& dns, bool allowLan) {
    if (allowLan || !dns.is_object()) return;
    const auto listen = dns.find("listen");
    if (listen == dns.end() || !listen->is_string()) return;
    const QString text = toQString(listen->get_ref<const std::string&>());
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0) return;
    const QString host = text.left(colon).trimmed();
    if (host.isEmpty() || host == QLatin1String("0.0.0.0") || host == QLatin1String("::") ||
        host == QLatin1String("[::]"))
        *listen = toStd(QStringLiteral("127.0.0.1") + text.mid(colon).trimmed());
}

void applyDns(Json& config, const MakeRealProfileState& state) {
    Json& dns = mapAt(config, "dns");
    const auto enable = dns.find("enable");
    const bool profileDnsOn = enable != dns.end() && enable->is_boolean() && enable->get<bool>();
    if (state.overrideDns || !profileDnsOn) {
        Dns record = state.realPatchConfig.dns;
        if (!profileDnsOn) record.nameserver.append(QStringLiteral("system://"));
        dns = record.toJson();
        Json policy = Json::object();
        for (const auto& [pattern, servers] : record.nameserverPolicy)
            policy[toStd(pattern)] = splitForm(servers);
        dns["nameserver-policy"] = std::move(policy);
    }
    narrowDnsListen(dns, state.realPatchConfig.allowLan);
    if (!state.appendSystemDns) return;
    Json& nameserver = dns["nameserver"];
    if (nameserver.is_null()) nameserver = Json::array();
    if (!nameserver.is_array()) wrongShape("dns.nameserver", "a list", nameserver);
    for (const auto& server : nameserver)
        if (server.is_string() && server.get_ref<const std::string&>() == "system://") return;
    nameserver.push_back("system://");
}

QString targetOf(const QString& line) {
    // A fixed id: parsing here must not draw on the user-interface thread's id generator.
    return Rule::parse(line, RuleId(0)).ruleTarget.value_or(QString());
}

bool isMatchTarget(const Rule& rule) {
    return rule.ruleTarget && rule.ruleTarget->toUpper() == QLatin1String("MATCH");
}

// The names under "name" of the map items of a list section of the profile.
void addNames(QSet<QString>& names, const Json& config, const char* section) {
    const auto list = config.find(section);
    if (list == config.end() || !list->is_array()) return;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        const auto name = item.find("name");
        if (name == item.end() || name->is_null()) continue;
        names.insert(name->is_string() ? toQString(name->get_ref<const std::string&>())
                                       : toQString(name->dump()));
    }
}

// The rule lines of the result. The profile's own lines are moved out of `config`; its "rules" key keeps its
// place for the result.
Json mergeRules(Json& config, const MakeRealProfileState& state) {
    Json out = Json::array();
    if (!state.rules.isEmpty()) {
        for (const Rule& rule : state.rules)
            out.push_back(toStd(rule.rawValue()));
        return out;
    }
    Json profileRules = Json::array();
    if (const auto it = config.find("rules"); it != config.end() && !it->is_null()) {
        if (!it->is_array()) wrongShape("rules", "a list", *it);
        profileRules = std::exchange(*it, Json());
        for (const auto& line : profileRules)
            if (!line.is_string()) wrongShape("rules item", "a text", line);
    }
    if (state.addedRules.isEmpty()) return profileRules;

    std::optional<QString> fallbackTarget;
    const bool wantsFallback = std::any_of(state.addedRules.begin(), state.addedRules.end(), isMatchTarget);
    if (wantsFallback) {
        for (auto it = profileRules.rbegin(); it != profileRules.rend(); ++it) {
            Rule rule;
            try {
                rule = Rule::parse(toQString(it->get_ref<const std::string&>()), RuleId(0));
            } catch (const FormatError&) {
                continue; // the core judges the profile's own lines; an unreadable one is no fallback
            }
            if (rule.ruleAction == RuleAction::MATCH && rule.ruleTarget && !rule.ruleTarget->isEmpty()) {
                fallbackTarget = rule.ruleTarget;
                break;
            }
        }
    }

    QSet<QString> validTargets = {QStringLiteral("DIRECT"),      QStringLiteral("REJECT"),
                                  QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                  QStringLiteral("COMPATIBLE"),  QStringLiteral("GLOBAL")};
    addNames(validTargets, config, "proxy-groups");
    addNames(validTargets, config, "proxies");

    out.get_ref<Json::array_t&>().reserve(static_cast<size_t>(state.addedRules.size()) + profileRules.size());
    for (const Rule& added : state.addedRules) {
        QString line;
        if (fallbackTarget && isMatchTarget(added)) {
            Rule replaced = added;
            replaced.ruleTarget = fallbackTarget;
            line = replaced.rawValue();
        } else {
            line = added.rawValue();
        }
        const QString target = targetOf(line);
        if (!target.isEmpty() && !validTargets.contains(target)) continue;
        out.push_back(toStd(line));
    }
    for (auto& line : profileRules)
        out.push_back(std::move(line));
    return out;
}

} // namespace

QString toMd5(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

Json& applyTunToConfig(Json& config, const Tun& tun) {
    Json& block = mapAt(config, "tun");
    set(block, "enable", tun.enable);
    set(block, "device", toStd(tun.device));
    set(block, "dns-hijack", texts(tun.dnsHijack));
    set(block, "stack", toStd(storedName(tun.stack)));
    set(block, "route-address", texts(tun.routeAddress));
    set(block, "auto-route", tun.autoRoute);
    set(block, "strict-route", tun.strictRoute);
    return config;
}

Json makeRealConfig(MakeRealProfileState state, const QString& controllerSecret) {
    Json config = std::move(state.rawConfig);
    if (!config.is_object()) wrongShape("the profile's configuration", "a map", config);
    const PatchClashConfig& patch = state.realPatchConfig;

    // The client's controller only: a profile's own controller, UI and secret keys are dropped.
    dropControllerKeys(config, true);
    const QString controller = storedName(patch.externalController);
    set(config, "external-controller", toStd(controller));
    if (!controller.isEmpty()) {
        if (controllerSecret.isEmpty())
            throw std::invalid_argument("an open external controller needs a secret");
        set(config, "secret", toStd(controllerSecret));
    }
    set(config, "external-ui", "");
    set(config, "interface-name", "");
    set(config, "external-ui-url", "");

    set(config, "tcp-concurrent", patch.tcpConcurrent);
    set(config, "unified-delay", patch.unifiedDelay);
    set(config, "ipv6", patch.ipv6);
    set(config, "log-level", toStd(logLevelName(patch.logLevel)));
    // Written twice so that a profile without them gets them right after "log-level".
    set(config, "port", 0);
    set(config, "socks-port", 0);
    set(config, "keep-alive-interval", patch.keepAliveInterval);
    set(config, "mixed-port", patch.mixedPort);
    set(config, "port", patch.port);
    set(config, "socks-port", patch.socksPort);
    set(config, "redir-port", patch.redirPort);
    set(config, "tproxy-port", patch.tproxyPort);
    set(config, "find-process-mode", toStd(storedName(patch.findProcessMode)));
    set(config, "allow-lan", patch.allowLan);
    set(config, "mode", toStd(storedName(patch.mode)));
    applyTunToConfig(config, patch.tun);
    set(config, "geodata-loader", toStd(storedName(patch.geodataLoader)));
    stringifySnifferPorts(config);
    mapAt(config, "profile");

    const QString providersBase =
        joinPath({QDir::toNativeSeparators(state.profilesPath), QStringLiteral("providers"),
                  QString::number(state.profileId.value())});
    rewriteProviderPaths(config, "proxy-providers", joinPath({providersBase, QStringLiteral("proxies")}));
    rewriteProviderPaths(config, "rule-providers", joinPath({providersBase, QStringLiteral("rules")}));

    set(mapAt(config, "profile"), "store-selected", false);
    set(config, "geox-url", patch.geoXUrl.toJson());
    set(config, "global-ua", toStd(patch.globalUa.value_or(state.defaultUA)));
    Json& hosts = mapAt(config, "hosts");
    for (const auto& [host, address] : patch.hosts)
        hosts[toStd(host)] = splitForm(address);
    applyDns(config, state);

    Json rules = mergeRules(config, state);
    if (!state.proxyGroups.isEmpty()) set(config, "proxy-groups", json::write(state.proxyGroups));
    set(config, "rules", std::move(rules));
    return config;
}

RealProfile makeRealProfile(MakeRealProfileState state, const QString& controllerSecret) {
    const std::string text = yaml.encodeUtf8(makeRealConfig(std::move(state), controllerSecret));
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                 QCryptographicHash::Md5)
            .toHex();
    return {QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QString::fromLatin1(digest)};
}

QCoro::Task<RealProfile> makeRealProfileTask(MakeRealProfileState state, QString controllerSecret) {
    return runInWorker([state = std::move(state), secret = std::move(controllerSecret)]() mutable {
        return makeRealProfile(std::move(state), secret);
    });
}

} // namespace qv
