/*
 * Interprets text the probes have already gathered, without touching the system itself. Interface
 * names go through an ordered rule table to find a foreign tunnel's owner, and process names
 * through an exact lookup to find other proxy programs. The rest parses tasklist and reg output
 * and decides whether a proxy server text points at a given local port. Tables and fixed patterns
 * are built on first use and never changed afterwards. Input that does not fit is skipped or gives
 * an empty result; these functions throw nothing of their own.
 */
#include "corelink/system_probes.h"

#include <QHash>
#include <QHostAddress>
#include <QRegularExpression>

namespace qv {

namespace {

// Rules that cannot tell one program from another share this text. System::foreignTunAdapterOwner
// compares an owner with it to decide whether to ask the process list, so such a rule must use
// this constant and not a similar wording.
const QString kGenericClash = QStringLiteral("Clash 类代理软件");

// Patterns must be lower case, because the interface name is lowered before it is compared.
struct TunRule {
    enum Kind { Prefix, Equals, Contains } kind;
    QStringList patterns;
    QString owner;
};

// The first matching rule wins, so order matters: "clash-sing-box" is caught by the clash prefix
// before the sing-box rule is reached. "meta" must match the whole name, since as a prefix it
// would also claim a name like "metadata0".
const QList<TunRule>& tunRules() {
    static const QList<TunRule> rules = {
        {TunRule::Prefix, {QStringLiteral("quorvel")}, QStringLiteral("Quorvel(官方版)")},
        {TunRule::Equals, {QStringLiteral("meta")}, kGenericClash},
        {TunRule::Prefix, {QStringLiteral("mihomo"), QStringLiteral("clash")}, kGenericClash},
        {TunRule::Contains,
         {QStringLiteral("sing-box"), QStringLiteral("singbox"), QStringLiteral("sing_box")},
         QStringLiteral("sing-box")},
        {TunRule::Contains, {QStringLiteral("hiddify")}, QStringLiteral("Hiddify")},
        {TunRule::Contains,
         {QStringLiteral("nekoray"), QStringLiteral("nekobox")},
         QStringLiteral("NekoBox")},
        {TunRule::Contains, {QStringLiteral("karing")}, QStringLiteral("Karing")},
        {TunRule::Contains, {QStringLiteral("xray_tun"), QStringLiteral("v2rayn")}, QStringLiteral("v2rayN")},
    };
    return rules;
}

// Keys are lower-case image names without ".exe" and must match in full. Several keys may lead to
// one display name, which is why matchOtherProxyNames removes duplicates by that name.
const QHash<QString, QString>& otherProxyPrograms() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("verge-mihomo"), QStringLiteral("Clash Verge")},
        {QStringLiteral("verge-mihomo-alpha"), QStringLiteral("Clash Verge")},
        {QStringLiteral("zivur-edazo"), QStringLiteral("Clash Verge")},
        {QStringLiteral("clash verge"), QStringLiteral("Clash Verge")},
        {QStringLiteral("zivur-edazo-service"), QStringLiteral("Clash Verge(服务模式)")},
        {QStringLiteral("clash for windows"), QStringLiteral("Clash for Windows")},
        {QStringLiteral("clash-win64"), QStringLiteral("Clash for Windows")},
        {QStringLiteral("clash-meta"), QStringLiteral("Clash Meta")},
        {QStringLiteral("mihomo"), QStringLiteral("Clash Meta(mihomo)")},
        {QStringLiteral("mihomo-party"), QStringLiteral("Mihomo Party")},
        {QStringLiteral("v2rayn"), QStringLiteral("v2rayN")},
        {QStringLiteral("xray"), QStringLiteral("v2rayN / Xray")},
        {QStringLiteral("v2ray"), QStringLiteral("V2Ray")},
        {QStringLiteral("nekoray"), QStringLiteral("NekoBox")},
        {QStringLiteral("nekobox"), QStringLiteral("NekoBox")},
        {QStringLiteral("hiddify"), QStringLiteral("Hiddify")},
        {QStringLiteral("hiddifycli"), QStringLiteral("Hiddify")},
        {QStringLiteral("karing"), QStringLiteral("Karing")},
        {QStringLiteral("quorvel"), QStringLiteral("Quorvel(官方版)")},
        {QStringLiteral("sing-box"), QStringLiteral("sing-box")},
        {QStringLiteral("clashx"), QStringLiteral("ClashX")},
        {QStringLiteral("clashx meta"), QStringLiteral("ClashX Meta")},
        {QStringLiteral("surge"), QStringLiteral("Surge")},
        {QStringLiteral("shadowrocket"), QStringLiteral("Shadowrocket")},
        {QStringLiteral("stash"), QStringLiteral("Stash")},
        {QStringLiteral("quantumult x"), QStringLiteral("Quantumult X")},
        {QStringLiteral("daed"), QStringLiteral("daed")},
    };
    return table;
}

// Handles both line endings. Text that ends with a line feed yields a final empty line, so callers
// must cope with empty ones.
QStringList splitLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString l = line;
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        lines << l;
    }
    return lines;
}

} // namespace

QString genericClashOwnerName() {
    return kGenericClash;
}

// The comparison is exact and case-sensitive after trimming. An adapter name missing from this
// list would make verifyDesktopTunTransport answer false even with the tunnel up.
bool isOurTunName(const QString& name) {
    static const QStringList ours = {QStringLiteral("Ondril zentorra"), QStringLiteral("Ondril zentorra-2"),
                                     QStringLiteral("zentorra-tun")};
    return ours.contains(name.trimmed());
}

// Interfaces are tried in listing order, each against all rules, so the first interface with a hit
// decides. For "Ondril zentorra" and "Meta" the first is skipped as ours, and the second, lowered
// to "meta", gives the generic owner.
std::optional<QString> foreignTunOwnerFromNames(const QStringList& names) {
    for (const QString& raw : names) {
        const QString trimmed = raw.trimmed();
        if (trimmed.isEmpty() || isOurTunName(trimmed)) continue;
        const QString name = trimmed.toLower();
        for (const TunRule& rule : tunRules()) {
            for (const QString& p : rule.patterns) {
                const bool hit = rule.kind == TunRule::Prefix   ? name.startsWith(p)
                                 : rule.kind == TunRule::Equals ? name == p
                                                                : name.contains(p);
                if (hit) return rule.owner;
            }
        }
    }
    return std::nullopt;
}

// Results keep the order of the listing, and foreignTunAdapterOwner relies on the first one.
// "verge-mihomo.exe" and "Clash Verge.exe" both lead to "Clash Verge", which is listed once. Names
// are not trimmed here, so padding would prevent a match.
QStringList matchOtherProxyNames(const QStringList& imageNames) {
    QStringList found;
    for (const QString& image : imageNames) {
        QString key = image.toLower();
        if (key.endsWith(QLatin1String(".exe"))) key.chop(4);
        const auto it = otherProxyPrograms().constFind(key);
        if (it != otherProxyPrograms().constEnd() && !found.contains(*it)) found << *it;
    }
    return found;
}

QStringList parseTasklistImageNames(const QString& output) {
    QStringList names;
    for (const QString& raw : splitLines(output)) {
        const QString line = raw.trimmed();
        // Messages and blank lines do not begin with a quote and are skipped.
        if (!line.startsWith(QLatin1Char('"'))) continue;
        const qsizetype close = line.indexOf(QLatin1Char('"'), 1);
        if (close < 0) continue;
        // In "mihomo.exe","4120" the closing quote is at index 11, so the ten characters from
        // index 1 are the name.
        names << line.mid(1, close - 1);
    }
    return names;
}

QStringList matchOtherProxyProcesses(const QString& tasklistOutput) {
    return matchOtherProxyNames(parseTasklistImageNames(tasklistOutput));
}

// Drops a leading "vpn:" and looks up the rest exactly, case included: "vpn:clashx" gives
// "ClashX". An unknown name comes back as it is, without the prefix.
QString thirdPartyProxyDisplayName(const QString& name) {
    QString n = name;
    if (n.startsWith(QLatin1String("vpn:"))) n = n.mid(4);
    static const QHash<QString, QString> names = {
        {QStringLiteral("clash verge"), QStringLiteral("Clash Verge")},
        {QStringLiteral("zivur-edazo"), QStringLiteral("Clash Verge")},
        {QStringLiteral("clashx"), QStringLiteral("ClashX")},
        {QStringLiteral("clash meta"), QStringLiteral("Clash Meta")},
        {QStringLiteral("mihomo-party"), QStringLiteral("Mihomo Party")},
        {QStringLiteral("sing-box"), QStringLiteral("sing-box")},
        {QStringLiteral("singbox"), QStringLiteral("sing-box")},
    };
    return names.value(n, n);
}

QString userFacingProxyName(const QString& displayName) {
    // Accepts ASCII and full-width brackets, but only around this one note at the end: "Clash
    // Verge(服务模式)" becomes "Clash Verge", while "Quorvel(官方版)" stays whole.
    static const QRegularExpression suffix(QStringLiteral("\\s*[(（]服务模式[)）]$"));
    QString out = displayName;
    out.remove(suffix);
    return out;
}

std::optional<QString> regQueryValue(const QString& output, const QString& valueName) {
    const QRegularExpression line(
        QStringLiteral("(?:^|\\s)%1\\s+REG_\\w+\\s+(\\S+)").arg(QRegularExpression::escape(valueName)),
        QRegularExpression::MultilineOption);
    const auto m = line.match(output);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

// Searches the whole text, so it must be given the answer to a query for ProxyEnable alone.
bool regProxyEnabled(const QString& output) {
    return output.toLower().contains(QLatin1String("0x1"));
}

QStringList regEnvironmentProxyVars(const QString& output) {
    static const QRegularExpression line(
        QStringLiteral("^\\s*(HTTP_PROXY|HTTPS_PROXY|ALL_PROXY)\\s+REG_\\w*\\s+(\\S+)"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    QStringList vars;
    auto it = line.globalMatch(output);
    while (it.hasNext()) {
        const auto m = it.next();
        vars << m.captured(1).toUpper() + QLatin1Char('=') + m.captured(2);
    }
    return vars;
}

bool proxyServerNamesPort(const QString& server, int port) {
    for (QString entry : server.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        entry = entry.trimmed();
        if (const qsizetype eq = entry.indexOf(QLatin1Char('=')); eq >= 0) entry = entry.mid(eq + 1);
        if (const qsizetype scheme = entry.indexOf(QLatin1String("://")); scheme >= 0)
            entry = entry.mid(scheme + 3);
        // The last colon is the port's, as an IPv6 host has colons of its own. An entry with no
        // colon, or with nothing before it, is passed over.
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0) continue;
        QString host = entry.left(colon);
        const QString portText = entry.mid(colon + 1);
        bool ok = false;
        const int value = portText.toInt(&ok);
        // toInt accepts a sign, so "+7890" would equal 7890 without the extra checks.
        if (!ok || value != port || portText.startsWith(QLatin1Char('+')) ||
            portText.startsWith(QLatin1Char('-')))
            continue;
        // QHostAddress reads "::1" but not "[::1]".
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        // A host name is no address to QHostAddress, so localhost needs its own comparison; any
        // other name fails the loopback test.
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            QHostAddress(host).isLoopback())
            return true;
    }
    return false;
}

// Both spellings are listed because variable names are case-sensitive outside Windows.
// readProxyEnvVars reports them all in upper case.
const QStringList& proxyEnvVarNames() {
    static const QStringList names = {QStringLiteral("HTTP_PROXY"),  QStringLiteral("HTTPS_PROXY"),
                                      QStringLiteral("ALL_PROXY"),   QStringLiteral("http_proxy"),
                                      QStringLiteral("https_proxy"), QStringLiteral("all_proxy")};
    return names;
}

} // namespace qv
