/*
 * Declares the closed sets of choices that the program shares as scoped enums, then describes
 * nearly all of them to the enum traits through one QV_ENUM_INFO entry each. An entry gives the
 * type, its name as text, and one pair of strings per value. Pairs carry no enumerator, so a value
 * and its pair are matched by position, and the two lists must be edited together and kept in the
 * same order. ConnectivityKind is declared without such an entry. For most values the two strings
 * of a pair are equal; the exceptions are stored in another spelling than the code uses.
 */
#pragma once

// Every enumeration of the model, with its values in their fixed order and their stored names.
// Generated once from the name lists; edit freely.

#include "enum/enum_traits.h"

namespace qv {

// No enum here sets explicit numbers, so each counts from 0 in declaration order: rule is 0,
// global 1, direct 2. Inserting a value in the middle shifts the number of every later one, which
// matters wherever a number or a position is relied on.
enum class Mode { rule, global, direct };
// Runs from most to least verbose, so the built-in comparison of enum values works as a threshold:
// warning (2) < error (3), and silent (4) lies above every real level. Reordering would break such
// a comparison without a compile error.
enum class LogLevel { debug, info, warning, error, silent };
enum class TunStack { gvisor, system, mixed };
enum class DnsMode { normal, fakeIp, redirHost, hosts };
// Not a boolean in disguise: always is 0 and off is 1, so a cast to bool would give the opposite
// of what the names say. Compare with the enumerators.
enum class FindProcessMode { always, off };
enum class GeodataLoader { standard, memconservative };
enum class ExternalControllerStatus { close, open };
enum class GroupType { Selector, URLTest, Fallback, LoadBalance, Relay };
enum class RouteMode { bypassPrivate, config };
enum class AccessControlMode { acceptSelected, rejectSelected };
enum class AccessSortType { none, name, time };
enum class ProxiesType { tab, list };
// Shares its names with AccessSortType but not its numbers: name is 2 here and 1 there. The scoped
// types stop one from being passed as the other; a cast through int would turn name into delay.
enum class ProxiesSortType { none, delay, name };
enum class ProxiesLayout { loose, standard, tight };
enum class ProxiesIconStyle { none, standard, icon };
enum class ProxyCardType { expand, shrink, min };
// The word override is special in C++ only after a member function's declarator or similar places,
// so it is a legal enumerator name here.
enum class RestoreStrategy { compatible, override };
enum class HotAction { start, view, mode, proxy, tun };
// Plain consecutive numbers from 0 to 5, not bit flags. Combining them with a bitwise or would
// lose information, since alt is 0 and capsLock | control (1 | 2) equals fn (3); a key combination
// needs a set or list of values.
enum class KeyboardModifier { alt, capsLock, control, fn, meta, shift };
enum class ActionMethod {
    message,
    initClash,
    getIsInit,
    forceGc,
    shutdown,
    validateConfig,
    updateConfig,
    getConfig,
    getProxies,
    changeProxy,
    getTraffic,
    getTotalTraffic,
    resetTraffic,
    asyncTestDelay,
    getConnections,
    closeConnections,
    resetConnections,
    closeConnection,
    getExternalProviders,
    getExternalProvider,
    updateGeoData,
    updateExternalProvider,
    sideLoadExternalProvider,
    startLog,
    stopLog,
    startListener,
    stopListener,
    getCountryCode,
    getMemory,
    crash,
    setupConfig,
    deleteFile,
    setState,
    startTun,
    stopTun,
    getRunTime,
    updateDns,
    getAndroidVpnOptions,
    getCurrentProfileName
};
// The code of a core reply: 0 and -1 on the wire.
enum class ResultType { success, error };
enum class CoreEventType { log, delay, request, loaded, crash };
enum class OverwriteType { standard, script, custom };
// Scoping does not protect enumerators from the preprocessor: a macro with one of these
// capitalised names, defined by a header included earlier, would replace it here. AND, OR and NOT
// could not simply be lowercased either, because and, or and not are operator tokens in C++.
enum class RuleAction {
    DOMAIN,
    DOMAIN_SUFFIX,
    DOMAIN_KEYWORD,
    DOMAIN_REGEX,
    GEOSITE,
    IP_CIDR,
    IP_CIDR6,
    IP_SUFFIX,
    IP_ASN,
    GEOIP,
    SRC_GEOIP,
    SRC_IP_ASN,
    SRC_IP_CIDR,
    SRC_IP_SUFFIX,
    DST_PORT,
    SRC_PORT,
    IN_PORT,
    IN_TYPE,
    IN_USER,
    IN_NAME,
    PROCESS_PATH,
    PROCESS_PATH_REGEX,
    PROCESS_NAME,
    PROCESS_NAME_REGEX,
    UID,
    NETWORK,
    DSCP,
    RULE_SET,
    AND,
    OR,
    NOT,
    SUB_RULE,
    MATCH
};
// Only the two fixed targets. A rule may also point at a proxy group by its name, which is why
// renaming a group rewrites targets in the profile's custom rules, so a target text missing from
// this enum is not necessarily invalid.
enum class RuleTarget { DIRECT, REJECT };
// Tells apart the rule links belonging to one profile. The global list has no value here:
// GlobalRules passes nullopt for both profile and scene, while the added and custom lists pass
// their profile id with added or custom.
enum class RuleScene { added, disabled, custom };
enum class ProfileType { file, url };
enum class PageLabel {
    dashboard,
    shop,
    detection,
    proxies,
    support,
    profiles,
    tools,
    logs,
    requests,
    resources,
    connections
};
enum class ViewMode { mobile, laptop, desktop };
enum class NavigationItemMode { mobile, desktop, more };
// A value-initialised CoreStatus{} is connecting, because that value comes first, not
// disconnected. Code that needs another starting state has to name it.
enum class CoreStatus { connecting, connected, disconnected };
enum class DashboardWidget {
    networkSpeed,
    zentorraAccount,
    connectButton,
    currentRoute,
    outboundModeV2,
    outboundMode,
    trafficUsage,
    networkDetection,
    tunButton,
    vpnButton,
    systemProxyButton,
    intranetIp,
    memoryInfo
};
// Keep the capital in Linux: GCC and Clang predefine lowercase linux as a macro in their GNU
// language modes, and an enumerator spelled that way would not compile there.
enum class SupportPlatform { Windows, MacOS, Linux, Android };
enum class ContentOverlay { none, invite, userCenter, cs, notice };
// startAndEnd covers an item that is first and last at once, as in a list of one. It is a value of
// its own (3), not a combination of start (0) and end (2), so a test for start alone does not
// match it.
enum class ItemPosition { start, middle, end, startAndEnd };
// Ordered by size, so the number of a unit is also its count of steps up from bytes: KB is 1, GB
// is 3, TB is 4.
enum class TrafficUnit { B, KB, MB, GB, TB };
// The trailing underscore is needed because delete is a C++ keyword; the stored name goes without
// it.
enum class ChipType { action, delete_ };
enum class CommonCardType { plain, filled };
enum class Language { yaml, javaScript, json };
enum class RestoreOption { all, onlyProfiles };
enum class AuthorizeCode { none, success, error };
enum class WindowsHelperServiceStatus { none, presence, running };
// The kinds of network connection the machine has (the connectivity manager reports them).
enum class ConnectivityKind { wifi, vpn, ethernet, mobile, bluetooth, none, other };
enum class QueryTag { proxies };
enum class LoadingTag { profiles, backup_restore, proxies, batteryOptimization };
enum class FunctionTag {
    updateConfig,
    updateStatus,
    updateGroups,
    applyProfile,
    savePreferences,
    changeProxy,
    checkIp,
    handleWill,
    updateDelay,
    autoLaunch,
    renderPause,
    logs,
    requests,
    loadedProvider,
    suspend
};

// In each pair the first string is the value's name and the second its stored form. The second
// pair describes the second enumerator, so "global" belongs to Mode::global (1); swapping two
// pairs would swap the meaning of texts already stored.
QV_ENUM_INFO(Mode, "Mode", {"rule", "rule"}, {"global", "global"}, {"direct", "direct"});
QV_ENUM_INFO(LogLevel, "LogLevel", {"debug", "debug"}, {"info", "info"}, {"warning", "warning"},
             {"error", "error"}, {"silent", "silent"});
QV_ENUM_INFO(TunStack, "TunStack", {"gvisor", "gvisor"}, {"system", "system"}, {"mixed", "mixed"});
// Here the two strings differ: DnsMode::fakeIp is written as fake-ip and redirHost as redir-host,
// the hyphenated spellings of Clash configurations. Text made from the enumerator's name would not
// match them.
QV_ENUM_INFO(DnsMode, "DnsMode", {"normal", "normal"}, {"fakeIp", "fake-ip"}, {"redirHost", "redir-host"},
             {"hosts", "hosts"});
QV_ENUM_INFO(FindProcessMode, "FindProcessMode", {"always", "always"}, {"off", "off"});
QV_ENUM_INFO(GeodataLoader, "GeodataLoader", {"standard", "standard"},
             {"memconservative", "memconservative"});
// The stored form is not a name in this entry: open is stored as a host and port. Editing that
// text changes the stored value itself, and values saved earlier would no longer equal it.
QV_ENUM_INFO(ExternalControllerStatus, "ExternalControllerStatus", {"close", ""}, {"open", "127.0.0.1:9090"});
// The names are capitalised while the stored forms are the type keywords of Clash proxy groups, so
// Selector is stored as select and URLTest as url-test. The two spellings are not interchangeable
// when reading or writing text.
QV_ENUM_INFO(GroupType, "GroupType", {"Selector", "select"}, {"URLTest", "url-test"},
             {"Fallback", "fallback"}, {"LoadBalance", "load-balance"}, {"Relay", "relay"});
QV_ENUM_INFO(RouteMode, "RouteMode", {"bypassPrivate", "bypassPrivate"}, {"config", "config"});
QV_ENUM_INFO(AccessControlMode, "AccessControlMode", {"acceptSelected", "acceptSelected"},
             {"rejectSelected", "rejectSelected"});
QV_ENUM_INFO(AccessSortType, "AccessSortType", {"none", "none"}, {"name", "name"}, {"time", "time"});
QV_ENUM_INFO(ProxiesType, "ProxiesType", {"tab", "tab"}, {"list", "list"});
QV_ENUM_INFO(ProxiesSortType, "ProxiesSortType", {"none", "none"}, {"delay", "delay"}, {"name", "name"});
QV_ENUM_INFO(ProxiesLayout, "ProxiesLayout", {"loose", "loose"}, {"standard", "standard"},
             {"tight", "tight"});
QV_ENUM_INFO(ProxiesIconStyle, "ProxiesIconStyle", {"none", "none"}, {"standard", "standard"},
             {"icon", "icon"});
QV_ENUM_INFO(ProxyCardType, "ProxyCardType", {"expand", "expand"}, {"shrink", "shrink"}, {"min", "min"});
QV_ENUM_INFO(RestoreStrategy, "RestoreStrategy", {"compatible", "compatible"}, {"override", "override"});
QV_ENUM_INFO(HotAction, "HotAction", {"start", "start"}, {"view", "view"}, {"mode", "mode"},
             {"proxy", "proxy"}, {"tun", "tun"});
QV_ENUM_INFO(KeyboardModifier, "KeyboardModifier", {"alt", "alt"}, {"capsLock", "capsLock"},
             {"control", "control"}, {"fn", "fn"}, {"meta", "meta"}, {"shift", "shift"});
// Several names differ by a single letter, so check positions with care when editing:
// closeConnections is the 16th value and closeConnection the 18th, and getExternalProviders comes
// directly before getExternalProvider.
QV_ENUM_INFO(ActionMethod, "ActionMethod", {"message", "message"}, {"initClash", "initClash"},
             {"getIsInit", "getIsInit"}, {"forceGc", "forceGc"}, {"shutdown", "shutdown"},
             {"validateConfig", "validateConfig"}, {"updateConfig", "updateConfig"},
             {"getConfig", "getConfig"}, {"getProxies", "getProxies"}, {"changeProxy", "changeProxy"},
             {"getTraffic", "getTraffic"}, {"getTotalTraffic", "getTotalTraffic"},
             {"resetTraffic", "resetTraffic"}, {"asyncTestDelay", "asyncTestDelay"},
             {"getConnections", "getConnections"}, {"closeConnections", "closeConnections"},
             {"resetConnections", "resetConnections"}, {"closeConnection", "closeConnection"},
             {"getExternalProviders", "getExternalProviders"}, {"getExternalProvider", "getExternalProvider"},
             {"updateGeoData", "updateGeoData"}, {"updateExternalProvider", "updateExternalProvider"},
             {"sideLoadExternalProvider", "sideLoadExternalProvider"}, {"startLog", "startLog"},
             {"stopLog", "stopLog"}, {"startListener", "startListener"}, {"stopListener", "stopListener"},
             {"getCountryCode", "getCountryCode"}, {"getMemory", "getMemory"}, {"crash", "crash"},
             {"setupConfig", "setupConfig"}, {"deleteFile", "deleteFile"}, {"setState", "setState"},
             {"startTun", "startTun"}, {"stopTun", "stopTun"}, {"getRunTime", "getRunTime"},
             {"updateDns", "updateDns"}, {"getAndroidVpnOptions", "getAndroidVpnOptions"},
             {"getCurrentProfileName", "getCurrentProfileName"});
// The codes differ from the enum's own numbers: error is 1 in C++ but "-1" in a reply. Casting a
// received code to ResultType would therefore be wrong for errors; convert through the stored
// form.
QV_ENUM_INFO(ResultType, "ResultType", {"success", "0"}, {"error", "-1"});
QV_ENUM_INFO(CoreEventType, "CoreEventType", {"log", "log"}, {"delay", "delay"}, {"request", "request"},
             {"loaded", "loaded"}, {"crash", "crash"});
QV_ENUM_INFO(OverwriteType, "OverwriteType", {"standard", "standard"}, {"script", "script"},
             {"custom", "custom"});
// Stored with underscores, exactly like the enumerators. Clash rule lines use hyphens, for example
// DOMAIN-SUFFIX for DOMAIN_SUFFIX, so these strings are not rule syntax as they stand.
QV_ENUM_INFO(RuleAction, "RuleAction", {"DOMAIN", "DOMAIN"}, {"DOMAIN_SUFFIX", "DOMAIN_SUFFIX"},
             {"DOMAIN_KEYWORD", "DOMAIN_KEYWORD"}, {"DOMAIN_REGEX", "DOMAIN_REGEX"}, {"GEOSITE", "GEOSITE"},
             {"IP_CIDR", "IP_CIDR"}, {"IP_CIDR6", "IP_CIDR6"}, {"IP_SUFFIX", "IP_SUFFIX"},
             {"IP_ASN", "IP_ASN"}, {"GEOIP", "GEOIP"}, {"SRC_GEOIP", "SRC_GEOIP"},
             {"SRC_IP_ASN", "SRC_IP_ASN"}, {"SRC_IP_CIDR", "SRC_IP_CIDR"}, {"SRC_IP_SUFFIX", "SRC_IP_SUFFIX"},
             {"DST_PORT", "DST_PORT"}, {"SRC_PORT", "SRC_PORT"}, {"IN_PORT", "IN_PORT"},
             {"IN_TYPE", "IN_TYPE"}, {"IN_USER", "IN_USER"}, {"IN_NAME", "IN_NAME"},
             {"PROCESS_PATH", "PROCESS_PATH"}, {"PROCESS_PATH_REGEX", "PROCESS_PATH_REGEX"},
             {"PROCESS_NAME", "PROCESS_NAME"}, {"PROCESS_NAME_REGEX", "PROCESS_NAME_REGEX"}, {"UID", "UID"},
             {"NETWORK", "NETWORK"}, {"DSCP", "DSCP"}, {"RULE_SET", "RULE_SET"}, {"AND", "AND"}, {"OR", "OR"},
             {"NOT", "NOT"}, {"SUB_RULE", "SUB_RULE"}, {"MATCH", "MATCH"});
QV_ENUM_INFO(RuleTarget, "RuleTarget", {"DIRECT", "DIRECT"}, {"REJECT", "REJECT"});
QV_ENUM_INFO(RuleScene, "RuleScene", {"added", "added"}, {"disabled", "disabled"}, {"custom", "custom"});
QV_ENUM_INFO(ProfileType, "ProfileType", {"file", "file"}, {"url", "url"});
QV_ENUM_INFO(PageLabel, "PageLabel", {"dashboard", "dashboard"}, {"shop", "shop"}, {"detection", "detection"},
             {"proxies", "proxies"}, {"support", "support"}, {"profiles", "profiles"}, {"tools", "tools"},
             {"logs", "logs"}, {"requests", "requests"}, {"resources", "resources"},
             {"connections", "connections"});
QV_ENUM_INFO(ViewMode, "ViewMode", {"mobile", "mobile"}, {"laptop", "laptop"}, {"desktop", "desktop"});
QV_ENUM_INFO(NavigationItemMode, "NavigationItemMode", {"mobile", "mobile"}, {"desktop", "desktop"},
             {"more", "more"});
QV_ENUM_INFO(CoreStatus, "CoreStatus", {"connecting", "connecting"}, {"connected", "connected"},
             {"disconnected", "disconnected"});
QV_ENUM_INFO(DashboardWidget, "DashboardWidget", {"networkSpeed", "networkSpeed"},
             {"zentorraAccount", "zentorraAccount"}, {"connectButton", "connectButton"},
             {"currentRoute", "currentRoute"}, {"outboundModeV2", "outboundModeV2"},
             {"outboundMode", "outboundMode"}, {"trafficUsage", "trafficUsage"},
             {"networkDetection", "networkDetection"}, {"tunButton", "tunButton"}, {"vpnButton", "vpnButton"},
             {"systemProxyButton", "systemProxyButton"}, {"intranetIp", "intranetIp"},
             {"memoryInfo", "memoryInfo"});
QV_ENUM_INFO(SupportPlatform, "SupportPlatform", {"Windows", "Windows"}, {"MacOS", "MacOS"},
             {"Linux", "Linux"}, {"Android", "Android"});
QV_ENUM_INFO(ContentOverlay, "ContentOverlay", {"none", "none"}, {"invite", "invite"},
             {"userCenter", "userCenter"}, {"cs", "cs"}, {"notice", "notice"});
QV_ENUM_INFO(ItemPosition, "ItemPosition", {"start", "start"}, {"middle", "middle"}, {"end", "end"},
             {"startAndEnd", "startAndEnd"});
QV_ENUM_INFO(TrafficUnit, "TrafficUnit", {"B", "B"}, {"KB", "KB"}, {"MB", "MB"}, {"GB", "GB"}, {"TB", "TB"});
// The one entry whose name string differs from its enumerator: ChipType::delete_ is described as
// "delete", and only its second place links the two.
QV_ENUM_INFO(ChipType, "ChipType", {"action", "action"}, {"delete", "delete"});
QV_ENUM_INFO(CommonCardType, "CommonCardType", {"plain", "plain"}, {"filled", "filled"});
QV_ENUM_INFO(Language, "Language", {"yaml", "yaml"}, {"javaScript", "javaScript"}, {"json", "json"});
QV_ENUM_INFO(RestoreOption, "RestoreOption", {"all", "all"}, {"onlyProfiles", "onlyProfiles"});
QV_ENUM_INFO(AuthorizeCode, "AuthorizeCode", {"none", "none"}, {"success", "success"}, {"error", "error"});
QV_ENUM_INFO(WindowsHelperServiceStatus, "WindowsHelperServiceStatus", {"none", "none"},
             {"presence", "presence"}, {"running", "running"});
QV_ENUM_INFO(QueryTag, "QueryTag", {"proxies", "proxies"});
// backup_restore keeps its underscore in the enumerator and in both strings, unlike the camel case
// of batteryOptimization; respelling the stored string would change the stored form.
QV_ENUM_INFO(LoadingTag, "LoadingTag", {"profiles", "profiles"}, {"backup_restore", "backup_restore"},
             {"proxies", "proxies"}, {"batteryOptimization", "batteryOptimization"});
QV_ENUM_INFO(FunctionTag, "FunctionTag", {"updateConfig", "updateConfig"}, {"updateStatus", "updateStatus"},
             {"updateGroups", "updateGroups"}, {"applyProfile", "applyProfile"},
             {"savePreferences", "savePreferences"}, {"changeProxy", "changeProxy"}, {"checkIp", "checkIp"},
             {"handleWill", "handleWill"}, {"updateDelay", "updateDelay"}, {"autoLaunch", "autoLaunch"},
             {"renderPause", "renderPause"}, {"logs", "logs"}, {"requests", "requests"},
             {"loadedProvider", "loadedProvider"}, {"suspend", "suspend"});

} // namespace qv
