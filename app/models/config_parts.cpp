/*
 * Supplies the default values and the JSON conversion for the separate parts of the settings. All
 * conversions go through the generic record reader and writer; the parts differ in what they do
 * with null or unreadable input. VPN, network and proxies style turn a null into defaults, the
 * theme has a separate safe reader, and the others pass their input straight on.
 */
#include "models/config_parts.h"

#include "models/record_json.h"

namespace qv {

VpnProps VpnProps::fromJson(const Json& j) {
    return j.is_null() ? VpnProps{} : json::readRecord<VpnProps>(j);
}
Json VpnProps::toJson() const {
    return json::writeRecord(*this);
}

QList<QString> NetworkProps::defaultBypassDomain() {
    // Together the 172 entries cover the private range 172.16 to 172.31, which no single "*"
    // pattern can express; "172.2*" stands for 172.20 to 172.29.
    static const QList<QString> list = {
        QStringLiteral("*baidu.com"),   QStringLiteral("*bdstatic.com"), QStringLiteral("*qq.com"),
        QStringLiteral("mail.163.com"), QStringLiteral("*taobao.com"),   QStringLiteral("localhost"),
        QStringLiteral("*.local"),      QStringLiteral("127.*"),         QStringLiteral("10.*"),
        QStringLiteral("172.16.*"),     QStringLiteral("172.17.*"),      QStringLiteral("172.18.*"),
        QStringLiteral("172.19.*"),     QStringLiteral("172.2*"),        QStringLiteral("172.30.*"),
        QStringLiteral("172.31.*"),     QStringLiteral("192.168.*"),
    };
    return list;
}

NetworkProps NetworkProps::fromJson(const Json& j) {
    return j.is_null() ? NetworkProps{} : json::readRecord<NetworkProps>(j);
}
Json NetworkProps::toJson() const {
    return json::writeRecord(*this);
}

QList<qint64> ThemeProps::presetColors() {
    // With the alpha byte at FF these values exceed a signed 32-bit integer, hence qint64.
    static const QList<qint64> colors = {0xFF795548, 0xFF03A9F4, 0xFFFFFF00, 0xFFBBC9CC,
                                         0xFFABD397, 0xFF7C5CF6, 0xFF665390};
    return colors;
}

// Differs from a plain ThemeProps{}, whose primaryColor is absent and means that none was chosen.
ThemeProps ThemeProps::defaultTheme() {
    ThemeProps t;
    t.primaryColor = kDefaultPrimaryColor;
    return t;
}

ThemeProps ThemeProps::fromJson(const Json& j) {
    return json::readRecord<ThemeProps>(j);
}
ThemeProps ThemeProps::safeFromJson(const Json* j) {
    return json::safeReadRecord<ThemeProps>(j, defaultTheme());
}
Json ThemeProps::toJson() const {
    return json::writeRecord(*this);
}

ProxiesStyleProps ProxiesStyleProps::fromJson(const Json& j) {
    return j.is_null() ? ProxiesStyleProps{} : json::readRecord<ProxiesStyleProps>(j);
}
Json ProxiesStyleProps::toJson() const {
    return json::writeRecord(*this);
}

HotKeyAction HotKeyAction::fromJson(const Json& j) {
    return json::readRecord<HotKeyAction>(j);
}
Json HotKeyAction::toJson() const {
    return json::writeRecord(*this);
}

DAVProps DAVProps::fromJson(const Json& j) {
    return json::readRecord<DAVProps>(j);
}
// Reading this output back does not restore the password, so a record that had one no longer
// compares equal after the round trip.
Json DAVProps::toJson() const {
    return json::writeRecord(*this);
}

} // namespace qv
