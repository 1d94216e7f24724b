/*
 * Turns pasted proxy links or JSON into node objects, stores them as a JSON list under the
 * profiles path and merges them into a configuration. Input passes through parseZentorraNodeInput,
 * which hands each link to the builder for its scheme and each JSON object to _fromClashMap; both
 * routes prefix the name and check the port. Loading filters the stored list once more with
 * nodeIsUsable, and injectZentorraCustomNodes then adds the nodes to the proxies and to a few
 * selection groups. The port class at the end ties load, save and reapply to the profiles path of
 * the running application.
 */
#include "zentorra/custom_nodes/zentorra_custom_nodes.h"

#include "models/error.h"
#include "models/print.h"
#include "providers/setup/config_apply_action.h"
#include "providers/state/action_services.h"
#include "storage/file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace qv {

using namespace zentorra_nodes;

namespace {

// The selection groups custom nodes join, by exact name.
const char* const kCustomNodeTargetGroups[] = {"🌐 全局线路·总开关", "🏦 AI·金融·住宅",
                                               "🛠 全部节点·手动"};
// Looked for anywhere in a member's name, not compared as a whole, so the group "🛠 全部节点·手动" counts
// as a manual entry when another group lists it.
constexpr char kCustomNodeManualMark[] = "手动";

std::string nodeStd(const QString& text) {
    return text.toStdString();
}

// Lets number and text members be read alike: 443 and "443" both give 443. A null would come out
// as the word null, which is why nodeMember sorts it out first.
QString nodeText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The value's text form as an integer.
std::optional<qint64> nodeInteger(const Json& value) {
    // A JSON integer is taken directly; anything else goes through its text, so " 443 " gives 443
    // while 443.5, true and null give none.
    if (value.is_number_integer()) return value.get<qint64>();
    bool ok = false;
    const qint64 v = nodeText(value).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

// Takes 64 bits so that the check comes before any narrowing: 70000 or -1 is turned down instead
// of wrapping into a valid port. Zero is out as well.
bool nodePortInRange(qint64 port) {
    return port >= 1 && port <= 65535;
}

// A member's text form; none when absent or null.
std::optional<QString> nodeMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return nodeText(*it);
}

// Serves as the fallback name of a node that brings none, for example host:443; it is not parsed
// again, so an IPv6 host needs no brackets.
QString nodeAddress(const QString& server, qint64 port) {
    return server + QLatin1Char(':') + QString::number(port);
}

// A link's query as form values (a plus sign is a blank); the first of repeated keys counts.
std::map<QString, QString> nodeQuery(const QUrl& url) {
    std::map<QString, QString> out;
    // Kept encoded until the pairs are split, so that an escaped & or = inside a value does not
    // cut it in two.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        auto decoded = [](QString part) {
            // The plus signs go first, because decoding turns %2B into a real plus that must stay:
            // 1%2B2+3 becomes "1+2 3".
            part.replace(QLatin1Char('+'), QLatin1Char(' '));
            return QUrl::fromPercentEncoding(part.toUtf8());
        };
        const QString key = decoded(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : decoded(pair.mid(eq + 1));
        // emplace leaves an existing key alone, which is what makes the first of repeated keys
        // count.
        out.emplace(key, value);
    }
    return out;
}

struct NodeParams {
    std::map<QString, QString> values;
    std::optional<QString> get(const char* key) const {
        const auto it = values.find(QString::fromLatin1(key));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    // The value when present and not empty.
    std::optional<QString> filled(const char* key) const {
        // Treats "key=" like a missing key, so optional settings are left out of the node instead
        // of being written as empty texts.
        std::optional<QString> v = get(key);
        if (v && v->isEmpty()) return std::nullopt;
        return v;
    }
};

// The path falls back to "/" only when it is absent, and a missing or empty host leaves the
// headers out altogether.
Json nodeWsOpts(const std::optional<QString>& path, const std::optional<QString>& host) {
    Json ws = Json::object();
    ws["path"] = nodeStd(path.value_or(QStringLiteral("/")));
    if (host && !host->isEmpty()) ws["headers"] = Json{{"Host", nodeStd(*host)}};
    return ws;
}

std::optional<Json> nodeFromVmess(const QString& link) {
    const Json v = Json::parse(nodeStd(_b64(link.mid(8))));
    if (!v.is_object()) return std::nullopt;
    const std::optional<QString> server = nodeMember(v, "add");
    const std::optional<qint64> port = v.contains("port") ? nodeInteger(v.at("port")) : std::nullopt;
    const std::optional<QString> uuid = nodeMember(v, "id");
    if (!server || server->isEmpty() || !port || !nodePortInRange(*port) || !uuid) return std::nullopt;
    const std::optional<qint64> alterId = v.contains("aid") ? nodeInteger(v.at("aid")) : std::nullopt;
    const QString network = nodeMember(v, "net").value_or(QStringLiteral("tcp"));

    Json node = Json::object();
    const std::optional<QString> ps = nodeMember(v, "ps");
    node["name"] = nodeStd(_prefixed(ps && !ps->isEmpty() ? *ps : nodeAddress(*server, *port)));
    node["type"] = "vmess";
    node["server"] = nodeStd(*server);
    node["port"] = *port;
    node["uuid"] = nodeStd(*uuid);
    node["alterId"] = alterId.value_or(0);
    node["cipher"] = nodeStd(nodeMember(v, "scy").value_or(QStringLiteral("auto")));
    node["udp"] = true;
    node["network"] = nodeStd(network);
    // An absent member compares unequal to any text, so tls is set only for the exact word "tls"
    // and otherwise not written.
    if (nodeMember(v, "tls") == QStringLiteral("tls")) node["tls"] = true;
    if (const auto sni = nodeMember(v, "sni"); sni && !sni->isEmpty()) node["servername"] = nodeStd(*sni);
    if (network == QLatin1String("ws"))
        node["ws-opts"] = nodeWsOpts(nodeMember(v, "path"), nodeMember(v, "host"));
    return node;
}

std::optional<Json> nodeFromUri(const QString& scheme, const QString& link) {
    const QUrl url(link);
    if (!url.isValid()) return std::nullopt;
    const QString host = url.host();
    const int port = url.port();
    // QUrl reports -1 when the link names no port. No default is assumed for any scheme, so such a
    // link is refused.
    if (host.isEmpty() || port == -1 || !nodePortInRange(port)) return std::nullopt;
    const QString fragment = url.fragment(QUrl::FullyDecoded);
    const QString name = _prefixed(fragment.isEmpty() ? nodeAddress(host, port) : fragment);
    // Decoded by hand: QUrl gives the user information fully decoded only in parts.
    const QString credential = QUrl::fromPercentEncoding(url.userInfo(QUrl::FullyEncoded).toUtf8());
    const NodeParams q{nodeQuery(url)};

    Json node = Json::object();
    // Writes the four keys nodeIsUsable asks for when the node is read back from the file; each
    // branch calls it once its credential is known to be there.
    auto begin = [&](const char* type) {
        node["name"] = nodeStd(name);
        node["type"] = type;
        node["server"] = nodeStd(host);
        node["port"] = port;
    };
    // "peer" stands in only when "sni" is absent. A link with "sni=&peer=x" gets no sni, since the
    // empty value still counts as given.
    auto sniOf = [&q] { return q.get("sni") ? q.filled("sni") : q.filled("peer"); };

    if (scheme == QLatin1String("vless")) {
        if (credential.isEmpty()) return std::nullopt;
        begin("vless");
        const QString network = q.get("type").value_or(QStringLiteral("tcp"));
        const std::optional<QString> security = q.get("security");
        node["uuid"] = nodeStd(credential);
        node["udp"] = true;
        node["network"] = nodeStd(network);
        // A reality link gets tls too, in addition to the reality-opts block filled in further
        // down.
        if (security == QStringLiteral("tls") || security == QStringLiteral("reality")) node["tls"] = true;
        if (const auto v = q.filled("flow")) node["flow"] = nodeStd(*v);
        if (const auto v = q.filled("sni")) node["servername"] = nodeStd(*v);
        if (const auto v = q.filled("fp")) node["client-fingerprint"] = nodeStd(*v);
        if (_truthy(q.get("allowInsecure")) || _truthy(q.get("insecure"))) node["skip-cert-verify"] = true;
        if (security == QStringLiteral("reality")) {
            Json reality = Json::object();
            reality["public-key"] = nodeStd(q.get("pbk").value_or(QString()));
            if (const auto v = q.filled("sid")) reality["short-id"] = nodeStd(*v);
            node["reality-opts"] = reality;
        }
        if (network == QLatin1String("ws")) node["ws-opts"] = nodeWsOpts(q.get("path"), q.get("host"));
        if (network == QLatin1String("grpc"))
            if (const auto v = q.filled("serviceName"))
                node["grpc-opts"] = Json{{"grpc-service-name", nodeStd(*v)}};
        return node;
    }
    if (scheme == QLatin1String("hysteria2") || scheme == QLatin1String("hy2")) {
        if (credential.isEmpty()) return std::nullopt;
        begin("hysteria2");
        node["password"] = nodeStd(credential);
        if (const auto v = sniOf()) node["sni"] = nodeStd(*v);
        if (_truthy(q.get("insecure"))) node["skip-cert-verify"] = true;
        if (const auto v = q.filled("obfs")) node["obfs"] = nodeStd(*v);
        if (const auto v = q.filled("obfs-password")) node["obfs-password"] = nodeStd(*v);
        if (const auto v = q.filled("mport")) node["ports"] = nodeStd(*v);
        return node;
    }
    if (scheme == QLatin1String("trojan")) {
        if (credential.isEmpty()) return std::nullopt;
        begin("trojan");
        node["password"] = nodeStd(credential);
        node["udp"] = true;
        if (const auto v = sniOf()) node["sni"] = nodeStd(*v);
        if (_truthy(q.get("allowInsecure"))) node["skip-cert-verify"] = true;
        const std::optional<QString> type = q.get("type");
        // Plain tcp is left unsaid; only another transport is written to the node.
        if (type && *type != QLatin1String("tcp")) node["network"] = nodeStd(*type);
        if (type == QStringLiteral("ws")) node["ws-opts"] = nodeWsOpts(q.get("path"), q.get("host"));
        return node;
    }
    if (scheme == QLatin1String("ss")) {
        // The colon tells the two spellings apart: it is not in the Base64 alphabet, so a
        // credential containing one is already plain "cipher:password" text and any other has to
        // be decoded.
        const QString plain = credential.contains(QLatin1Char(':')) ? credential : _b64(credential);
        const qsizetype colon = plain.indexOf(QLatin1Char(':'));
        if (colon < 0) return std::nullopt;
        node["name"] = nodeStd(name);
        node["type"] = "ss";
        node["server"] = nodeStd(host);
        node["port"] = port;
        node["cipher"] = nodeStd(plain.left(colon));
        // Split at the first colon only, so a password may contain colons itself: "c:a:b" gives
        // cipher c and password a:b.
        node["password"] = nodeStd(plain.mid(colon + 1));
        node["udp"] = true;
        return node;
    }
    return std::nullopt;
}

// A stored node: an object with name, type and server texts and a port the core takes.
bool nodeIsUsable(const Json& node) {
    if (!node.is_object()) return false;
    // The port must be a JSON number here, unlike in pasted input where "443" will do; that is why
    // the parsers store the converted number.
    for (const char* key : {"name", "type", "server"})
        if (!node.contains(key) || !node.at(key).is_string()) return false;
    const auto port = node.find("port");
    return port != node.end() && port->is_number_integer() && nodePortInRange(port->get<qint64>());
}

} // namespace

// ---- pieces --------------------------------------------------------------------------------------------

namespace zentorra_nodes {

// Applying it twice changes nothing, so a node pasted back with its prefixed name does not collect
// a second prefix.
QString _prefixed(const QString& name) {
    const QString prefix = QString::fromUtf8(kZentorraCustomNodePrefix);
    return name.startsWith(prefix) ? name : prefix + name;
}

// Only the exact texts "1" and "true" count. Anything else, such as "TRUE", "yes" or a missing
// value, leaves certificate checking on in the links that ask this.
bool _truthy(const std::optional<QString>& value) {
    return value == QStringLiteral("1") || value == QStringLiteral("true");
}

// Accepts the standard and the URL-safe alphabet, with or without padding, and returns UTF-8 text;
// anything else throws AppError instead of giving a partial result.
QString _b64(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    s = s.trimmed();
    // Links often drop the padding, and the strict decoding below depends on it: "YTo" becomes
    // "YTo=", which decodes to "a:".
    while (s.size() % 4 != 0)
        s += QLatin1Char('=');
    if (std::any_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() > 0x7F; }))
        throw AppError(ErrorKind::format, "not Base64");
    const auto decoded =
        QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw AppError(ErrorKind::format, "not Base64");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works only when its result is converted to a QString, so hasError() must be
    // asked after this line.
    const QString out = utf8.decode(*decoded);
    if (utf8.hasError()) throw AppError(ErrorKind::format, "not UTF-8 text");
    return out;
}

// Takes an object already in the configuration's own form. Type and a non-empty server must be
// texts and the port must convert to a valid number; the type itself is not compared with any
// list.
std::optional<Json> _fromClashMap(const Json& map) {
    if (!map.is_object()) return std::nullopt;
    const auto type = map.find("type");
    const auto server = map.find("server");
    const auto port = map.find("port");
    if (type == map.end() || !type->is_string() || server == map.end() || !server->is_string() ||
        server->get<std::string>().empty() || port == map.end() || port->is_null())
        return std::nullopt;
    const std::optional<qint64> portNumber = nodeInteger(*port);
    if (!portNumber || !nodePortInRange(*portNumber)) return std::nullopt;
    const auto name = map.find("name");
    const QString plainName =
        name != map.end() && name->is_string() && !name->get<std::string>().empty()
            ? QString::fromStdString(name->get<std::string>())
            : nodeAddress(QString::fromStdString(server->get<std::string>()), *portNumber);
    // Starts from a full copy so that keys unknown here survive; only name and port are replaced,
    // the port by its number even if it came as text.
    Json node = map;
    node["name"] = nodeStd(_prefixed(plainName));
    node["port"] = *portNumber;
    return node;
}

} // namespace zentorra_nodes

// ---- parsing -------------------------------------------------------------------------------------------

std::optional<Json> parseZentorraNodeLink(const QString& link) {
    // The scheme is lowercased for the comparison alone; the link itself is passed on unchanged,
    // since its credential and Base64 part are case-sensitive.
    const qsizetype sep = link.indexOf(QStringLiteral("://"));
    if (sep < 0) return std::nullopt;
    const QString scheme = link.left(sep).toLower();
    if (scheme == QLatin1String("vmess")) return nodeFromVmess(link);
    return nodeFromUri(scheme, link);
}

// Returns the number of entries that failed together with the nodes that were read, so one bad
// entry does not lose the others. Empty input gives zero and an empty list.
std::pair<int, Json> parseZentorraNodeInput(const QString& text) {
    const QString trimmed = text.trimmed();
    Json nodes = Json::array();
    int failed = 0;
    if (trimmed.isEmpty()) return {0, nodes};
    if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
        // Parsed without exceptions: broken JSON comes back as discarded and counts as a single
        // failure, however many nodes it was meant to hold.
        Json decoded = Json::parse(nodeStd(trimmed), nullptr, false);
        if (decoded.is_discarded()) return {1, nodes};
        // A single object is wrapped in a list so that both shapes share the loop; [node, 5] then
        // gives one node and one failure.
        if (!decoded.is_array()) decoded = Json::array({std::move(decoded)});
        for (const Json& element : decoded) {
            std::optional<Json> node = element.is_object() ? _fromClashMap(element) : std::nullopt;
            if (node)
                nodes.push_back(std::move(*node));
            else
                ++failed;
        }
        return {failed, nodes};
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Any whitespace separates links, so a blank within a link's name has to come percent-encoded.
    for (const QString& piece : trimmed.split(blanks, Qt::SkipEmptyParts)) {
        std::optional<Json> node;
        // The vmess and ss builders throw on undecodable text; caught per piece, this counts as
        // one failure and the loop goes on.
        try {
            node = parseZentorraNodeLink(piece.trimmed());
        } catch (...) {
            node.reset();
        }
        if (node)
            nodes.push_back(std::move(*node));
        else
            ++failed;
    }
    return {failed, nodes};
}

// ---- the file ------------------------------------------------------------------------------------------

QString zentorraCustomNodesFile(const QString& profilesPath) {
    return QDir(profilesPath).filePath(QString::fromLatin1(kZentorraCustomNodesFileName));
}

// Does not pass on standard exceptions: an unreadable or malformed file is logged and read as an
// empty list, while a missing file is normal and not logged. Single unusable entries are dropped
// without a word.
QCoro::Task<Json> loadZentorraCustomNodes(QString profilesPath) {
    Json nodes = Json::array();
    try {
        QFile file(zentorraCustomNodesFile(profilesPath));
        if (!file.exists()) co_return nodes;
        if (!file.open(QIODevice::ReadOnly)) throw FileSystemError(file.fileName(), file.errorString());
        const Json stored = Json::parse(file.readAll().toStdString());
        if (stored.is_array())
            for (const Json& node : stored)
                if (nodeIsUsable(node)) nodes.push_back(node);
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("custom nodes load failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
        nodes = Json::array();
    }
    co_return nodes;
}

// Anything but a list is stored as an empty one. Unlike loading, a failure is not caught here and
// reaches whoever awaits the task.
QCoro::Task<void> saveZentorraCustomNodes(QString profilesPath, Json nodes) {
    makePrivateDirs(profilesPath);
    safeWriteAsString(zentorraCustomNodesFile(profilesPath),
                      QString::fromStdString((nodes.is_array() ? nodes : Json::array()).dump(2)));
    co_return;
}

// ---- injection -----------------------------------------------------------------------------------------

Json injectZentorraCustomNodes(Json config, const Json& nodes) {
    // Merges nodes into a configuration passed by value and returns the result. With no nodes, or
    // a configuration that is no object, it comes back untouched.
    if (!nodes.is_array() || nodes.empty() || !config.is_object()) return config;
    // Gives a copy, so changes to the lists have no effect until they are written back to config
    // below.
    const auto listAt = [&config](const char* key) {
        const auto it = config.find(key);
        return it != config.end() && it->is_array() ? *it : Json::array();
    };
    Json proxies = listAt("proxies");
    QSet<QString> taken;
    for (const Json& p : proxies)
        if (p.is_object())
            if (const auto name = nodeMember(p, "name")) taken.insert(*name);
    QStringList added;
    for (const Json& node : nodes) {
        if (!node.is_object()) continue;
        const QString name = nodeMember(node, "name").value_or(QString());
        // Names identify proxies in the groups, so they must stay unique: a proxy already in the
        // configuration wins over a custom node, and the first of two custom nodes with one name
        // wins over the second.
        if (taken.contains(name)) continue;
        proxies.push_back(node);
        taken.insert(name);
        added << name;
    }
    config["proxies"] = proxies;
    // With every node skipped as a duplicate, the groups are left as they are.
    if (added.isEmpty()) return config;

    Json groups = listAt("proxy-groups");
    for (Json& group : groups) {
        if (!group.is_object()) continue;
        const std::optional<QString> groupName = nodeMember(group, "name");
        const bool target =
            groupName && std::any_of(std::begin(kCustomNodeTargetGroups), std::end(kCustomNodeTargetGroups),
                                     [&](const char* t) { return *groupName == QString::fromUtf8(t); });
        // A group needs both a listed name and the type select; one of another type is passed over
        // even when its name matches.
        if (!target || nodeMember(group, "type") != QStringLiteral("select")) continue;
        Json members =
            group.contains("proxies") && group.at("proxies").is_array() ? group.at("proxies") : Json::array();
        // The manual entries at the end stay at the end.
        Json tail = Json::array();
        const QString manual = QString::fromUtf8(kCustomNodeManualMark);
        while (!members.empty() && members.back().is_string() &&
               QString::fromStdString(members.back().get<std::string>()).contains(manual)) {
            // Taken off the back and put in front, the entries keep their order. With members [A,
            // 手动1, 手动2] and a new N, the result is [A, N, 手动1, 手动2].
            tail.insert(tail.begin(), members.back());
            members.erase(members.size() - 1);
        }
        for (const QString& name : added) {
            const std::string n = nodeStd(name);
            // A group may already list the name although no proxy had it, so membership is checked
            // here as well.
            if (std::find(members.begin(), members.end(), Json(n)) == members.end()) members.push_back(n);
        }
        for (const Json& t : tail)
            members.push_back(t);
        group["proxies"] = members;
    }
    config["proxy-groups"] = groups;
    return config;
}

// Since a failed load counts as an empty list, a damaged node file leaves the configuration
// unchanged instead of stopping it from being built.
QCoro::Task<Json> injectStoredZentorraCustomNodes(QString profilesPath, Json config) {
    auto loading = loadZentorraCustomNodes(profilesPath);
    const Json nodes = co_await std::move(loading);
    co_return injectZentorraCustomNodes(std::move(config), nodes);
}

// ---- the page's port -----------------------------------------------------------------------------------

QString ClientZentorraCustomNodesPort::profilesPath() const {
    // Read afresh on each call rather than kept, so load and save use the path in force at that
    // moment.
    return container_.read(actionServicesProvider)->paths.profilesPath();
}

// Hands on the task without being a coroutine itself; the path is copied into it, so the running
// task does not use this object.
QCoro::Task<Json> ClientZentorraCustomNodesPort::load() {
    return loadZentorraCustomNodes(profilesPath());
}

QCoro::Task<void> ClientZentorraCustomNodesPort::save(Json nodes) {
    return saveZentorraCustomNodes(profilesPath(), std::move(nodes));
}

// Saving only writes the file; having the rules applied again is this separate call.
void ClientZentorraCustomNodesPort::reapply() {
    apply_.reapplyRulesSoon();
}

} // namespace qv
