/*
 * Reads and writes the core options as records, supplies their defaults, and derives the TUN
 * settings that are really applied. The derivation works on a copy, so the stored record stays
 * unchanged.
 */
#include "models/patch_clash_config.h"

#include "models/record_json.h"

namespace qv {

Tun Tun::fromJson(const Json& j) {
    return json::readRecord<Tun>(j);
}
Tun Tun::safeFormJson(const Json* j) {
    return json::safeReadRecord<Tun>(j, defaultTun());
}
Json Tun::toJson() const {
    return json::writeRecord(*this);
}

const Tun& defaultTun() {
    static const Tun v;
    return v;
}

Tun getRealTun(const Tun& tun, RouteMode /*routeMode*/) {
    Tun real = tun;
    real.autoRoute = true;
    real.strictRoute = true;
    real.routeAddress = {};
#ifdef Q_OS_LINUX
    // The default name holds a blank, which the kernel refuses in an interface name.
    real.device = linuxInterfaceName(tun.device);
#endif
    return real;
}

QString linuxInterfaceName(const QString& name) {
    constexpr qsizetype kMaxBytes = 15; // IFNAMSIZ less its terminating zero
    QString out;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        // A surrogate pair is taken as one character, so that the cut below cannot split it.
        const qsizetype width = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        QString ch = name.mid(i, width);
        i += width;
        if (ch.size() == 1 &&
            (ch[0].isSpace() || ch[0] == u'/' || ch[0] == u':' || ch[0].category() == QChar::Other_Control))
            ch = QStringLiteral("-");
        // The limit counts UTF-8 bytes, not characters: five characters of three bytes fill all
        // 15. The first character that does not fit ends the name, even if a shorter one follows.
        const qsizetype chBytes = ch.toUtf8().size();
        if (bytes + chBytes > kMaxBytes) break;
        out += ch;
        bytes += chBytes;
    }
    // The recursion stops after one step because the default name gives a usable result: "Ondril
    // zentorra" becomes "Ondril-zentorra", exactly 15 bytes.
    if (out.isEmpty() || out == u"." || out == u"..") return linuxInterfaceName(defaultTun().device);
    return out;
}

PatchClashConfig PatchClashConfig::fromJson(const Json& j) {
    return json::readRecord<PatchClashConfig>(j);
}
Json PatchClashConfig::toJson() const {
    return json::writeRecord(*this);
}

const PatchClashConfig& defaultPatchClashConfig() {
    static const PatchClashConfig v = [] {
        PatchClashConfig c;
        c.logLevel = LogLevel::info;
        return c;
    }();
    return v;
}

} // namespace qv
