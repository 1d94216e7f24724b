#pragma once

// Process-wide HTTP settings: while the connection runs (and is not suspended) every HTTP client of the
// process sends its requests through the core's mixed port, so that the client's own traffic follows the
// same rules as everything else; loopback requests always go direct. Installed once at start-up as Qt's
// application proxy factory, which every QNetworkAccessManager without a proxy of its own consults for each
// new connection.

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <functional>

namespace qv {

// What the proxy rule needs to know of the connection at the moment a connection is opened.
struct ProxyRuleState {
    bool started = false;
    bool suspended = false;
    int mixedPort = 0;
};

class QuorvelHttpOverrides {
public:
    // Where the state comes from; called on whatever thread opens a connection, so it must be thread-safe.
    using StateSource = std::function<ProxyRuleState()>;

    // Makes the rule the process-wide proxy decision of every HTTP client.
    static void install(StateSource state);
    // Back to no proxy decision of ours (tests).
    static void uninstall();

    // "DIRECT", or "PROXY localhost:" and the mixed port. Logs the decision (masked) at level info.
    static QString handleFindProxy(const QUrl& url);
    // The proxy a rule text names; "DIRECT" (and anything unreadable) is no proxy.
    static QNetworkProxy proxyForRule(const QString& rule);
};

// Whether host is a loopback address or name (127.0.0.0/8, ::1, "localhost").
bool isLoopbackHost(const QString& host);

// The proxy the process environment names for url, by the usual rule of http_proxy, https_proxy and
// no_proxy (either case; the lower-case name wins): none (no proxy) when unset, or when no_proxy matches
// the host ("*" matches every host; an entry matches the host itself and every host below it).
QNetworkProxy environmentProxyFor(const QUrl& url);

} // namespace qv
