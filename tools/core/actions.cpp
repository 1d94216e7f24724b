/*
 * Answers named requests by looking the method up in one table and running the matching handler,
 * which replies through the callback it is given. The handlers share the configuration state held
 * in the object: initClash sets the home directory, and setupConfig reads config.yaml from there,
 * checks it in local copies and then moves them into place. updateConfig and changeProxy later
 * adjust single options or selections on top of that. Many handlers report a refusal as text in a
 * reply that is still marked ok, with the empty text meaning success, so the ok flag alone does
 * not tell whether an action took effect.
 */
#include "actions.h"

#include "numbers.h"
#include "util.h"

#include <QDir>
#include <QFileInfo>

#include <set>

namespace core {

// Takes an object as it is, or a text that holds one. The last argument of parse turns exceptions
// off, so malformed text gives a discarded value, which is not an object and meets the same throw
// as valid JSON of another kind, such as a list. Handlers that do not catch the exception leave it
// to handle.
Json recordOf(const Json& data) {
    if (data.is_object()) return data;
    if (!data.is_string()) throw std::runtime_error("the request data is not a record");
    Json parsed = Json::parse(data.get<std::string>(), nullptr, false);
    if (!parsed.is_object()) throw std::runtime_error("the request data is not a JSON record");
    return parsed;
}

// A string comes back without its quotes, null as empty text and other values as their JSON, so 7
// becomes "7". Handlers look keys up with a null default, which makes a missing key read as empty
// text.
std::string textOf(const Json& data) {
    if (data.is_string()) return data.get<std::string>();
    if (data.is_null()) return {};
    return data.dump();
}

// Counts the boolean true and the exact text "true"; the number 1, "True" and null all give false.
bool flagOf(const Json& data) {
    if (data.is_boolean()) return data.get<bool>();
    return data.is_string() && data.get<std::string>() == "true";
}

// The replace handler puts a substitute character where a string is not valid UTF-8; the default
// handler would throw there and lose the whole reply.
std::string jsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// This core makes no TUN device; like a core without the right to make one, it refuses a configuration that
// asks for TUN at once instead of accepting it and carrying nothing.
const char kNoTunDevice[] = "TUN: cannot create the TUN device: this core has no TUN support";

// Null or any other non-object means no request for TUN. An "enable" that is present but not a
// boolean makes value throw, which ends in an error reply from handle.
bool asksForTun(const Json& tun) {
    return tun.is_object() && tun.value("enable", false) == true;
}

} // namespace

// The port gets callbacks instead of a copy of the settings, so route reads the mode, rules and
// table at the moment of the call and a new configuration needs no rewiring. tracker_ is declared
// before mixedPort_ in the class and must stay so, because the port is handed a reference to it.
Actions::Actions(CoreLog& log, EventSink events, QObject* parent)
    : QObject(parent), log_(log), events_(std::move(events)),
      mixedPort_([this](const ConnMeta& m) { return route(m); }, tracker_, log_,
                 [this](const std::string& id) { connectionOpened(id); }) {}

// Built once, on the first call, and shared by handle and isMethod. A new action needs an entry
// here as well as its declaration, or handle answers it as unknown.
const std::map<std::string, Actions::Handler>& Actions::table() {
    static const std::map<std::string, Handler> handlers = {
        {"message", &Actions::message},
        {"initClash", &Actions::initClash},
        {"getIsInit", &Actions::getIsInit},
        {"forceGc", &Actions::simple},
        {"shutdown", &Actions::shutdown},
        {"validateConfig", &Actions::validateConfig},
        {"updateConfig", &Actions::updateConfig},
        {"getConfig", &Actions::getConfig},
        {"getProxies", &Actions::getProxies},
        {"changeProxy", &Actions::changeProxy},
        {"getTraffic", &Actions::getTraffic},
        {"getTotalTraffic", &Actions::getTotalTraffic},
        {"resetTraffic", &Actions::resetTraffic},
        {"asyncTestDelay", &Actions::asyncTestDelay},
        {"getConnections", &Actions::getConnections},
        {"closeConnections", &Actions::closeConnections},
        {"resetConnections", &Actions::resetConnections},
        {"closeConnection", &Actions::closeConnection},
        {"getExternalProviders", &Actions::getExternalProviders},
        {"getExternalProvider", &Actions::getExternalProvider},
        {"updateGeoData", &Actions::updateGeoData},
        {"updateExternalProvider", &Actions::updateExternalProvider},
        {"sideLoadExternalProvider", &Actions::sideLoadExternalProvider},
        {"startLog", &Actions::startLog},
        {"stopLog", &Actions::stopLog},
        {"startListener", &Actions::startListener},
        {"stopListener", &Actions::stopListener},
        {"getCountryCode", &Actions::getCountryCode},
        {"getMemory", &Actions::getMemory},
        {"crash", &Actions::crash},
        {"setupConfig", &Actions::setupConfig},
        {"deleteFile", &Actions::deleteFile},
        {"setState", &Actions::setState},
        {"startTun", &Actions::tunControl},
        {"stopTun", &Actions::tunControl},
        {"getRunTime", &Actions::getRunTime},
        {"updateDns", &Actions::updateDns},
        {"getAndroidVpnOptions", &Actions::getAndroidVpnOptions},
        {"getCurrentProfileName", &Actions::getCurrentProfileName},
    };
    return handlers;
}

bool Actions::isMethod(const std::string& method) {
    return table().count(method) > 0;
}

// Runs a handler with either the client's data or, for the two TUN methods, a flag made from the
// method name. The data is a local copy that ends with this call, so a handler that answers later
// has to copy what it needs.
void Actions::handle(const std::string& method, const Json& data, const Reply& reply) {
    auto it = table().find(method);
    if (it == table().end()) {
        reply("unknown method " + method, false);
        return;
    }
    // startTun and stopTun share a handler that needs to know which one it serves.
    const Json effective = method == "startTun" ? Json(true) : method == "stopTun" ? Json(false) : data;
    // Covers just the part of a handler that runs before it returns; what a download or delay
    // callback throws later does not arrive here. A handler that throws after it has replied would
    // cause a second reply.
    try {
        (this->*(it->second))(effective, reply);
    } catch (const std::exception& e) {
        reply(std::string(e.what()), false);
    }
}

void Actions::message(const Json& data, const Reply& reply) {
    reply(data, true);
}
void Actions::simple(const Json&, const Reply& reply) {
    reply(true, true);
}

// Refuses an empty or relative path, or one that cannot be created, with false in an ok reply, and
// leaves the earlier home directory in place. An existing directory is accepted, since mkpath
// succeeds on it.
void Actions::initClash(const Json& data, const Reply& reply) {
    const Json params = recordOf(data);
    const QString home = QString::fromStdString(textOf(params.value("home-dir", Json())));
    if (home.isEmpty() || !QDir::isAbsolutePath(home) || !QDir().mkpath(home)) {
        reply(false, true);
        return;
    }
    // Normalised once here, so "/data/app/../core/" is stored as "/data/core".
    homeDir_ = QDir::cleanPath(home);
    initialised_ = true;
    log_.info(QStringLiteral("Home directory: %1").arg(homeDir_));
    reply(true, true);
}

void Actions::getIsInit(const Json&, const Reply& reply) {
    reply(initialised_, true);
}

// Fills the providers and rules the caller passes in and changes no member, which lets
// validateConfig try a file without effect and setupConfig keep its running state on failure.
// Problems leave as exceptions. The rules are loaded from the parsed profile, and of several bad
// ones just the first is named.
Profile Actions::checkConfigFile(const QString& path, ProviderSet& providers, RuleEngine& rules) const {
    Profile profile = parseProfile(yamlFileToJson(path));
    const auto bad = rules.load(profile.rules, profile.subRules);
    if (!bad.empty()) throw ProfileError("rule [" + bad.front() + "] is invalid");
    // Provider paths resolve against the home directory; before initClash the file's own directory stands in.
    const QString home = homeDir_.isEmpty() ? QFileInfo(path).absolutePath() : homeDir_;
    providers.configure(profile, home);
    return profile;
}

// The provider set and rule engine here are dropped on return. An invalid file still gives an ok
// reply, with the reason as its text; empty text means valid.
void Actions::validateConfig(const Json& data, const Reply& reply) {
    const QString path = QString::fromStdString(textOf(data));
    ProviderSet providers;
    RuleEngine rules;
    try {
        checkConfigFile(path, providers, rules);
    } catch (const std::exception& e) {
        reply(std::string(e.what()), true);
        return;
    }
    reply("", true);
}

// Here, unlike in validateConfig, a file that cannot be read gives a reply marked as failed,
// because the ok reply carries the configuration itself.
void Actions::getConfig(const Json& data, const Reply& reply) {
    Json config;
    try {
        config = yamlFileToJson(QString::fromStdString(textOf(data)));
    } catch (const std::exception& e) {
        reply(std::string(e.what()), false);
        return;
    }
    // Null counts as an empty map and is answered with an empty object; a list or a single value
    // is refused below.
    if (config.is_null()) config = Json::object();
    if (!config.is_object()) {
        reply("configuration is not a map", false);
        return;
    }
    // The core's own form of a configuration names the rules "rule".
    Json out = Json::object();
    for (auto it = config.begin(); it != config.end(); ++it)
        out[it.key() == "rules" ? "rule" : it.key()] = it.value();
    reply(std::move(out), true);
}

// Everything that can refuse the configuration comes before the first assignment to a member, so
// after a refusal the previous configuration stays in force.
void Actions::setupConfig(const Json& data, const Reply& reply) {
    if (!initialised_) {
        reply("the core is not initialised", true);
        return;
    }
    const Json params = recordOf(data);
    const QString path = QDir(homeDir_).filePath(QStringLiteral("config.yaml"));
    // Starts from a copy of the current providers, not an empty set, so configure sees what is
    // already there while the live set stays untouched until the checks are over.
    ProviderSet providers = providers_;
    RuleEngine rules;
    Profile profile;
    try {
        profile = checkConfigFile(path, providers, rules);
    } catch (const std::exception& e) {
        log_.error(QStringLiteral("Setup failed: %1").arg(QString::fromUtf8(e.what())));
        reply(std::string(e.what()), true);
        return;
    }
    if (asksForTun(profile.tun)) {
        log_.error(QStringLiteral("Setup failed: %1").arg(QString::fromLatin1(kNoTunDevice)));
        reply(kNoTunDevice, true);
        return;
    }
    // The new configuration takes effect from here. The locals are moved from, so the code below
    // has to read the members.
    profile_ = std::move(profile);
    providers_ = std::move(providers);
    rules_ = std::move(rules);
    // An option without a value in the profile keeps its present one: a port of 7890 set through
    // updateConfig survives a file that gives no mixed port.
    if (profile_.mode) mode_ = *profile_.mode;
    if (profile_.logLevel) log_.setLevel(*profile_.logLevel);
    if (profile_.mixedPort) port_ = *profile_.mixedPort;
    if (profile_.allowLan) allowLan_ = *profile_.allowLan;
    if (profile_.ipv6) ipv6_ = *profile_.ipv6;
    if (profile_.tun.is_object()) tun_ = profile_.tun;
    // Replaces the remembered selections instead of merging them; a request without the key clears
    // them.
    selectedMap_ = params.value("selected-map", Json::object());
    testUrl_ = textOf(params.value("test-url", Json()));

    std::vector<std::string> problems;
    // Has to run before rebuildTable, which builds from the proxies the providers hold. Problems
    // found while loading are logged as warnings and do not make the setup fail.
    const auto loaded = providers_.loadAll(problems);
    for (const auto& p : problems)
        log_.warning(QStringLiteral("Provider: %1").arg(QString::fromStdString(p)));
    rebuildTable();
    // Moves a running listener to the port now in force; one that is not running waits for
    // startListener.
    if (listening_) reopenListener();
    log_.info(QStringLiteral("Configuration loaded: %1 proxies, %2 groups, %3 rules")
                  .arg(profile_.proxies.size())
                  .arg(profile_.groups.size())
                  .arg(rules_.size()));
    // Sent after the rebuild, so a client that reacts by asking for the proxies gets the new
    // table.
    for (const auto& name : loaded)
        events_("loaded", name);
    reply("", true);
}

// Selections are kept in selectedMap_, outside the table, and put back after each build; without
// the second step a provider update would lose the user's choices.
void Actions::rebuildTable() {
    table_.build(profile_, providers_.proxies());
    table_.applySelections(selectedMap_);
}

// Applies the options that are present with the expected type and passes over the others, so a
// request with mode "global" and ipv6 "yes" changes the mode alone. The two options read through
// textOf accept any type.
void Actions::applyOptions(const Json& o) {
    // Read before anything changes, so that a refused port leaves every option as it was.
    const std::optional<int> port = o.contains("mixed-port") && o.at("mixed-port").is_number()
                                        ? portIn(o.at("mixed-port"), "mixed-port", true)
                                        : std::nullopt;
    if (o.contains("tun") && o.at("tun").is_object()) tun_ = o.at("tun");
    if (port) port_ = *port;
    if (o.contains("allow-lan") && o.at("allow-lan").is_boolean()) allowLan_ = o.at("allow-lan").get<bool>();
    if (o.contains("find-process-mode")) findProcessMode_ = textOf(o.at("find-process-mode"));
    if (o.contains("mode") && o.at("mode").is_string()) mode_ = o.at("mode").get<std::string>();
    if (o.contains("log-level") && o.at("log-level").is_string())
        log_.setLevel(o.at("log-level").get<std::string>());
    if (o.contains("ipv6") && o.at("ipv6").is_boolean()) ipv6_ = o.at("ipv6").get<bool>();
    if (o.contains("tcp-concurrent") && o.at("tcp-concurrent").is_boolean())
        tcpConcurrent_ = o.at("tcp-concurrent").get<bool>();
    if (o.contains("external-controller")) externalController_ = textOf(o.at("external-controller"));
    if (o.contains("unified-delay") && o.at("unified-delay").is_boolean())
        unifiedDelay_ = o.at("unified-delay").get<bool>();
}

// The TUN check comes first, so a refused request changes none of the other options it carries. A
// port that portIn rejects is answered here with its message; other exceptions go on to handle.
void Actions::updateConfig(const Json& data, const Reply& reply) {
    const Json options = recordOf(data);
    if (asksForTun(options.value("tun", Json()))) {
        log_.error(QStringLiteral("Update failed: %1").arg(QString::fromLatin1(kNoTunDevice)));
        reply(kNoTunDevice, true);
        return;
    }
    try {
        applyOptions(options);
    } catch (const NumberError& e) {
        log_.error(QStringLiteral("Update failed: %1").arg(QString::fromUtf8(e.what())));
        reply(std::string(e.what()), true);
        return;
    }
    if (listening_) reopenListener();
    reply("", true);
}

void Actions::getProxies(const Json&, const Reply& reply) {
    reply(table_.toJson(), true);
}

// select returns empty text on success. The choice is remembered only then, so that later rebuilds
// apply it again and a refused one is not repeated.
void Actions::changeProxy(const Json& data, const Reply& reply) {
    const Json params = recordOf(data);
    const std::string group = textOf(params.value("group-name", Json()));
    const std::string proxy = textOf(params.value("proxy-name", Json()));
    const std::string error = table_.select(group, proxy);
    if (error.empty()) {
        selectedMap_[group] = proxy;
        log_.info(QStringLiteral("%1 now uses %2")
                      .arg(QString::fromStdString(group), QString::fromStdString(proxy)));
    }
    reply(error, true);
}

// Works on the path confine returns for the home directory; an empty path means a refusal, with
// the reason in error. Nothing at that path counts as success, since ok starts as true.
void Actions::deleteFile(const Json& data, const Reply& reply) {
    if (homeDir_.isEmpty()) {
        reply("the core is not initialised", true);
        return;
    }
    QString error;
    const QString path = ProviderSet::confine(homeDir_, QString::fromStdString(textOf(data)), &error);
    if (path.isEmpty()) {
        reply(error.toStdString(), true);
        return;
    }
    const QFileInfo info(path);
    bool ok = true;
    // isDir follows links, so a link to a directory would pass the first test. The second sends it
    // to the plain remove, which deletes the link and leaves the directory it points to alone.
    if (info.isDir() && !info.isSymLink()) {
        ok = QDir(path).removeRecursively();
    } else if (info.exists() || info.isSymLink()) {
        // exists also follows links and is false for a dangling one, which is why the branch tests
        // isSymLink too.
        ok = QFile::remove(path);
    }
    reply(ok ? std::string() : "cannot delete " + path.toStdString(), true);
}

// Replaces the whole state. recordOf throws before the assignment, so bad data leaves the old
// state as it was.
void Actions::setState(const Json& data, const Reply& reply) {
    state_ = recordOf(data);
    reply(true, true);
}

void Actions::getCurrentProfileName(const Json&, const Reply& reply) {
    reply(textOf(state_.value("currentProfileName", Json(""))), true);
}

void Actions::updateDns(const Json& data, const Reply& reply) {
    dns_ = data.is_string() ? Json::parse(data.get<std::string>(), nullptr, false) : data;
    reply("", true);
}

// The argument is the flag handle puts in place of the client's data, so get<bool> meets a real
// boolean. Starting is refused with false in an ok reply; stopping succeeds because no device
// exists.
void Actions::tunControl(const Json& start, const Reply& reply) {
    if (start.get<bool>()) {
        log_.error(QString::fromLatin1(kNoTunDevice));
        reply(false, true);
        return;
    }
    log_.info(QStringLiteral("TUN stopped"));
    reply(true, true);
}

// Relies on tun_ being an object, as value throws on other kinds: it starts as one, and both
// setupConfig and applyOptions test the type before they assign it.
void Actions::getAndroidVpnOptions(const Json&, const Reply& reply) {
    Json options = Json::object();
    options["enable"] = tun_.value("enable", false);
    options["port"] = port_;
    options["stack"] = tun_.value("stack", Json("gvisor"));
    options["dnsHijacking"] = tun_.value("dns-hijack", Json::array());
    reply(jsonText(options), true);
}

// Replies first, as the hook at the end may stop the process. The port stops before the
// connections are closed, so no new one slips in between. An unset hook must be skipped, because
// calling an empty std::function throws.
void Actions::shutdown(const Json&, const Reply& reply) {
    reply(true, true);
    mixedPort_.stop();
    tracker_.closeAll(true);
    if (onShutdown) onShutdown();
}

// The reply and the event go out before the hook, which may not return.
void Actions::crash(const Json&, const Reply& reply) {
    reply(true, true);
    events_("crash", "crash requested");
    if (onCrash) onCrash();
}

} // namespace core
