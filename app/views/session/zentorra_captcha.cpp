/*
 * Covers the native side of the captcha page: its address, the test for which addresses belong to
 * it, the bridge script, the reading of its messages and a certificate check against a given list
 * of authorities. The origin list is applied twice, by isZentorraCaptchaOrigin on the parts of an
 * address and by the script on window.location.origin before it installs anything. Messages posted
 * through the script have the form zentorraCaptchaTokenFrom expects, a text that is JSON or the
 * bare token.
 */
#include "views/session/zentorra_captcha.h"

#include <QSslConfiguration>
#include <QSslError>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace qv {

QUrl zentorraCaptchaPageUrl(const QString& origin, const QString& siteKey, bool dark) {
    QUrl url(origin + QString::fromLatin1(kZentorraCaptchaPath));
    QUrlQuery query;
    // Encoded beforehand because QUrlQuery leaves a plus sign as it is, which many servers read as
    // a space; "a+b" is sent as "a%2Bb".
    query.addQueryItem(QStringLiteral("k"), QString::fromLatin1(QUrl::toPercentEncoding(siteKey)));
    query.addQueryItem(QStringLiteral("t"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
    url.setQuery(query);
    return url;
}

bool isZentorraCaptchaPage(const QUrl& url, const QStringList& origins) {
    return url.path() == QLatin1String(kZentorraCaptchaPath) && isZentorraCaptchaOrigin(url, origins);
}

bool isZentorraCaptchaOrigin(const QUrl& url, const QStringList& origins) {
    if (!url.isValid()) return false;
    for (const QString& o : origins) {
        const QUrl origin(o);
        if (origin.scheme() == url.scheme() && origin.host().compare(url.host(), Qt::CaseInsensitive) == 0 &&
            origin.port(origin.scheme() == QLatin1String("https") ? 443 : 80) ==
                url.port(url.scheme() == QLatin1String("https") ? 443 : 80))
            return true;
    }
    return false;
}

std::optional<QString> zentorraCaptchaTokenFrom(const QString& message) {
    if (message.size() > kZentorraCaptchaMessageCap) return std::nullopt;
    const std::string text = message.toStdString();
    // The false turns parse exceptions off; text that is not JSON comes back as a discarded value
    // and is tried as a bare token further down.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) {
        // Valid JSON other than an object ends here and is not tried as a bare token, so a message
        // of digits alone, which parses as a number, gives nothing.
        if (!parsed.is_object()) return std::nullopt;
        const auto kind = parsed.find("kind");
        const auto value = parsed.find("value");
        if (kind == parsed.end() || !kind->is_string() || kind->get<std::string>() != "token")
            return std::nullopt;
        if (value == parsed.end() || value->is_null()) return std::nullopt;
        // A value that is not a string is taken as its JSON text, so 42 becomes "42".
        const std::string v = value->is_string() ? value->get<std::string>() : value->dump();
        if (v.empty()) return std::nullopt;
        return QString::fromStdString(v);
    }
    // A bare token needs at least 21 characters, and a leading brace marks a broken JSON object,
    // which must not pass as a token.
    if (message.size() >= 21 && !message.startsWith(QLatin1Char('{'))) return message;
    return std::nullopt;
}

// Messages posted before the channel is ready wait in the script's queue and are sent in order
// once it is. Both values are filled in by a single two-argument arg call, so a "%2" inside the
// first is not replaced by the second.
QString zentorraCaptchaBridgeScript(const QStringList& origins, const QString& bridgeName) {
    nlohmann::json list = nlohmann::json::array();
    for (const QString& o : origins) {
        const QUrl u(o);
        // The page's window.location.origin: scheme, host and a port only when it is not the default.
        list.push_back(u.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                  QUrl::RemoveUserInfo | QUrl::StripTrailingSlash)
                           .toString()
                           .toStdString());
    }
    // "</" cannot end a script block when the text is ever put into a page.
    auto encode = [](const nlohmann::json& j) {
        // The JSON text is used directly as a JavaScript literal. Non-ASCII characters are written
        // as escapes, and "\/" reads back as "/", so the values stay the same.
        return QString::fromStdString(j.dump(-1, ' ', true))
            .replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    };
    // The page program puts the web channel's library before it.
    return QStringLiteral(R"JS(
;(function () {
  var origins = %1, name = %2;
  if (origins.indexOf(window.location.origin) < 0) return;
  var queue = [], bridge = null;
  function post(m) {
    var text = (typeof m === 'string') ? m : JSON.stringify(m);
    if (typeof text !== 'string') return;
    if (bridge) bridge.post(text); else queue.push(text);
  }
  window.chrome = window.chrome || {};
  window.chrome.webview = { postMessage: post };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects[name];
    queue.forEach(function (t) { bridge.post(t); });
    queue = [];
  });
})();
)JS")
        .arg(encode(list), encode(nlohmann::json(bridgeName.toStdString())));
}

bool zentorraChainEndsIn(const QList<QSslCertificate>& chain, const QList<QSslCertificate>& cas,
                         const QString& host) {
    if (chain.isEmpty() || cas.isEmpty()) return false;
    // Verify against the extra authorities alone: swap them in as the default authorities for the one
    // verification (what QSslCertificate::verify reads), then put the old configuration back.
    QList<QSslCertificate> path;
    for (const QSslCertificate& c : chain)
        if (!cas.contains(c)) path << c; // the root is looked up, not taken from the peer
    // A chain made up only of the given authorities leaves no certificate to verify and is
    // refused.
    if (path.isEmpty()) return false;
    // The default configuration is shared by the whole process, so no return may come between the
    // swap and the line that puts it back.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration only = saved;
    only.setCaCertificates(cas);
    QSslConfiguration::setDefaultConfiguration(only);
    // The host is passed along, so a chain that ends in the right authority still fails when its
    // certificate is for another name.
    const QList<QSslError> errors = QSslCertificate::verify(path, host);
    QSslConfiguration::setDefaultConfiguration(saved);
    return errors.isEmpty();
}

} // namespace qv
