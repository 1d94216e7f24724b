#pragma once

// The rules of the captcha page: its address on a panel origin, which pages may hand over a token, what a
// page message must look like to be a token, and which certificates the page's origins may present.

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qv {

inline constexpr char kZentorraCaptchaPath[] = "/ob/captcha.html";
// Longer page messages are dropped unread.
inline constexpr int kZentorraCaptchaMessageCap = 8192;

// origin + "/ob/captcha.html" with exactly "k" (the site key) and "t" ("dark" or "light").
QUrl zentorraCaptchaPageUrl(const QString& origin, const QString& siteKey, bool dark);

// Whether url is on one of the origins (scheme, host and port equal).
bool isZentorraCaptchaOrigin(const QUrl& url, const QStringList& origins);
// Whether url is the captcha page on one of the origins.
bool isZentorraCaptchaPage(const QUrl& url, const QStringList& origins);

// The token in a page message, or none. A JSON object {"kind": "token", "value": v} with v present and
// not null gives v's text; any other JSON gives none; a non-JSON text is the token when it has at least
// 21 characters and does not start with "{". Messages over the cap give none.
std::optional<QString> zentorraCaptchaTokenFrom(const QString& message);

// The script put into the captcha page: it gives the page window.chrome.webview.postMessage, which hands
// each message (an object as its JSON text) to the client through the web channel object `bridgeName`, after
// the web channel's library that the page program puts first. It installs itself only on the listed origins;
// both values are embedded JSON-encoded.
QString zentorraCaptchaBridgeScript(const QStringList& origins, const QString& bridgeName);

// Whether a certificate chain (leaf first) that the browser refused is one that one of cas issued: the
// chain verifies against cas alone for host.
bool zentorraChainEndsIn(const QList<QSslCertificate>& chain, const QList<QSslCertificate>& cas,
                         const QString& host);

} // namespace qv
