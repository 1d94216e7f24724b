/*
 * Chooses the proxy for each new connection of the process, and separately reads the proxy named
 * by the environment. install() stores the state source and registers the factory; queryProxy()
 * then has handleFindProxy() turn the URL into a rule text and proxyForRule() turn that text into
 * a QNetworkProxy. The state source is shared by the threads that open connections, so it is
 * touched only under stateMutex. environmentProxyFor() takes no part in that path.
 */
#include "corelink/http.h"

#include "base/redact.h"
#include "models/print.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QProcessEnvironment>

#include <memory>
#include <mutex>

namespace qv {

namespace {

std::mutex stateMutex;
QuorvelHttpOverrides::StateSource& stateSource() {
    static QuorvelHttpOverrides::StateSource source;
    return source;
}

ProxyRuleState currentState() {
    // The source is called with the mutex held, so it must not call install() or uninstall(),
    // which would wait for the same mutex. With no source the default state applies, which means a
    // direct connection.
    std::lock_guard lock(stateMutex);
    auto& source = stateSource();
    return source ? source() : ProxyRuleState{};
}

class RuleFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return {QuorvelHttpOverrides::proxyForRule(QuorvelHttpOverrides::handleFindProxy(query.url()))};
    }
};

QString envValue(const QProcessEnvironment& env, const QString& lower) {
    const QString v = env.value(lower);
    // An empty lower-case variable counts as unset, so the upper-case one is then used.
    return v.isEmpty() ? env.value(lower.toUpper()) : v;
}

} // namespace

bool isLoopbackHost(const QString& host) {
    const QString h = host.trimmed().toLower();
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost"))) return true;
    QHostAddress address;
    // Brackets of an IPv6 host are cut off first: "[::1]" has 5 characters, and mid(1, 3) gives
    // "::1". Other names fail to parse and are not looked up, so they count as remote.
    if (!address.setAddress(h.startsWith(QLatin1Char('[')) ? h.mid(1, h.size() - 2) : h)) return false;
    return address.isLoopback();
}

void QuorvelHttpOverrides::install(StateSource state) {
    {
        std::lock_guard lock(stateMutex);
        stateSource() = std::move(state);
    }
    // The source is stored before this, so the first query already finds it. Qt takes ownership of
    // the factory.
    QNetworkProxyFactory::setApplicationProxyFactory(new RuleFactory);
}

void QuorvelHttpOverrides::uninstall() {
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    std::lock_guard lock(stateMutex);
    stateSource() = nullptr;
}

QString QuorvelHttpOverrides::handleFindProxy(const QUrl& url) {
    // The helper service and other loopback services are always reached directly.
    if (isLoopbackHost(url.host())) return QStringLiteral("DIRECT");
    const ProxyRuleState state = currentState();
    commonPrint().log(redactSecrets(QStringLiteral("find ") + url.toString() + QStringLiteral(" proxy: ") +
                                    (state.started ? QStringLiteral("true") : QStringLiteral("false"))));
    if (state.started && !state.suspended && state.mixedPort > 0)
        return QStringLiteral("PROXY localhost:") + QString::number(state.mixedPort);
    return QStringLiteral("DIRECT");
}

QNetworkProxy QuorvelHttpOverrides::proxyForRule(const QString& rule) {
    static const QString prefix = QStringLiteral("PROXY ");
    if (!rule.startsWith(prefix)) return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString target = rule.mid(prefix.size());
    // For "PROXY localhost:7890" the target is "localhost:7890", the colon is at 9 and the port is
    // 7890. Without a colon, or with nothing before it, ok stays false and no proxy results.
    const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int port = colon > 0 ? target.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || port <= 0 || port > 65535) return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, target.left(colon), quint16(port));
}

QNetworkProxy environmentProxyFor(const QUrl& url) {
    const QNetworkProxy none(QNetworkProxy::NoProxy);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString host = url.host().toLower();
    const QString noProxy = envValue(env, QStringLiteral("no_proxy"));
    for (QString entry : noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*")) return none;
        if (entry.startsWith(QLatin1Char('.'))) entry = entry.mid(1);
        if (entry.isEmpty()) continue;
        // The added dot limits the match to whole labels: "example.org" covers "a.example.org" but
        // not "myexample.org".
        if (host == entry || host.endsWith(QLatin1Char('.') + entry)) return none;
    }
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QString value = envValue(env, secure ? QStringLiteral("https_proxy") : QStringLiteral("http_proxy"));
    if (value.isEmpty()) return none;
    // Without a scheme, QUrl would take the host in "proxy.lan:3128" for the scheme.
    if (!value.contains(QLatin1String("://"))) value.prepend(QStringLiteral("http://"));
    const QUrl proxy(value);
    if (!proxy.isValid() || proxy.host().isEmpty()) return none;
    const bool socks = proxy.scheme().startsWith(QLatin1String("socks"));
    // When the value names no port, SOCKS gets 1080 and HTTP gets 80.
    QNetworkProxy out(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, proxy.host(),
                      quint16(proxy.port(socks ? 1080 : 80)));
    if (!proxy.userName().isEmpty()) {
        out.setUser(proxy.userName(QUrl::FullyDecoded));
        out.setPassword(proxy.password(QUrl::FullyDecoded));
    }
    return out;
}

} // namespace qv
