/*
 * Reads the current Wi-Fi name over a method channel and, separately, picks the local address to
 * report. A getSsid call reaches the handler that install registers; that handler awaits
 * currentSsid, which runs nmcli and gives its output to parseTerse. A missing name travels back as
 * an invalid QVariant and ends as nullopt, so install has to run before the first call. The
 * address half shares no state with this: localIpAddress collects the interfaces and
 * preferredLocalAddress ranks them.
 */
#include "packages/wifi_ssid.h"

#include <QHostAddress>

#include <algorithm>

namespace qv {

QCoro::Task<std::optional<QString>> WifiSsidManager::getSsid() const {
    auto asking = channel_.invokeMethod(QStringLiteral("getSsid"));
    const QVariant answer = co_await std::move(asking);
    if (!answer.isValid() || answer.isNull()) co_return std::nullopt;
    co_return answer.toString();
}

QStringList NmcliWifiSsid::arguments() {
    // The order ACTIVE,SSID is what parseTerse relies on: field 0 is the active mark, field 1 the
    // name. With "--rescan no" nmcli answers from the networks it already knows instead of waiting
    // for a new scan.
    return {QStringLiteral("-t"),       QStringLiteral("-f"),   QStringLiteral("ACTIVE,SSID"),
            QStringLiteral("device"),   QStringLiteral("wifi"), QStringLiteral("list"),
            QStringLiteral("--rescan"), QStringLiteral("no")};
}

std::optional<QString> NmcliWifiSsid::parseTerse(const QString& output) {
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Fields are separated by ":"; a ":" or "\" inside a value is escaped with "\".
        QStringList fields{QString()};
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar ch = line[i];
            // The character after a backslash is taken as it is and skipped by ++i, so an escaped
            // ":" does not split the field: yes:Cafe\:5 gives "yes" and "Cafe:5". A backslash at
            // the very end of the line has nothing to escape and is kept as text.
            if (ch == QLatin1Char('\\') && i + 1 < line.size()) {
                fields.last().append(line[++i]);
            } else if (ch == QLatin1Char(':')) {
                fields.append(QString());
            } else if (ch != QLatin1Char('\r')) {
                fields.last().append(ch);
            }
        }
        // An active line with an empty name does not end the search; the lines after it are still
        // tried.
        if (fields.size() >= 2 && fields[0] == QLatin1String("yes") && !fields[1].isEmpty()) return fields[1];
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> NmcliWifiSsid::currentSsid() {
    auto running = runner_->run(QStringLiteral("nmcli"), arguments());
    const CommandResult result = co_await std::move(running);
    // A command that did not start or that failed counts as "no name" and not as an error, so the
    // caller cannot tell the two apart.
    if (!result.started || result.exitCode != 0) co_return std::nullopt;
    co_return parseTerse(result.output);
}

void NmcliWifiSsid::install(std::shared_ptr<NmcliWifiSsid> layer) {
    // The handler holds a share of the layer, so the layer lives at least as long as the
    // registered handler.
    MethodChannel::setNativeHandler(
        QString::fromLatin1(WifiSsidManager::kChannel),
        [layer](QString method, QVariant) -> QCoro::Task<QVariant> {
            if (method != QLatin1String("getSsid"))
                throw ChannelError(QStringLiteral("MissingPluginException"),
                                   QStringLiteral("No implementation found for method ") + method);
            auto asking = layer->currentSsid();
            const std::optional<QString> ssid = co_await std::move(asking);
            co_return ssid ? QVariant(*ssid) : QVariant();
        });
}

namespace NetworkInterfaceExt {

bool isWifi(const QString& interfaceName) {
    const QString name = interfaceName.toLower();
    return name.contains(QLatin1String("wlan")) || name.contains(QLatin1String("wi-fi")) ||
           name == QLatin1String("en0") || name == QLatin1String("eth0");
}

bool includesIPv4(const LocalInterface& i) {
    for (const QHostAddress& a : i.addresses)
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return true;
    return false;
}

QString preferredLocalAddress(const QList<LocalInterface>& interfaces) {
    struct Candidate {
        bool wifi;
        bool v4;
        QList<QHostAddress> addresses; // IPv4 first
    };
    QList<Candidate> candidates;
    for (const LocalInterface& i : interfaces) {
        // What counts of the interface: its addresses less the loopback and link-local ones.
        LocalInterface counted{i.name, {}};
        for (const QHostAddress& a : i.addresses)
            if (!a.isNull() && !a.isLoopback() && !a.isLinkLocal()) counted.addresses.append(a);
        Candidate c{isWifi(counted.name), includesIPv4(counted), {}};
        QList<QHostAddress> v6;
        for (const QHostAddress& a : counted.addresses) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                c.addresses.append(a);
            else
                v6.append(a);
        }
        c.addresses += v6;
        if (!c.addresses.isEmpty()) candidates.append(std::move(c));
    }
    // Wi-Fi outranks IPv4, so a Wi-Fi interface with just an IPv6 address still beats a wired one
    // with IPv4. The stable sort leaves equals in the order the system listed them.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.wifi != b.wifi ? a.wifi : a.v4 > b.v4;
    });
    // addresses.first() needs no check, because an interface without counted addresses never
    // became a candidate.
    return candidates.isEmpty() ? QString() : candidates.first().addresses.first().toString();
}

QString localIpAddress() {
    QList<LocalInterface> interfaces;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        LocalInterface i{iface.name(), {}};
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            i.addresses.append(entry.ip());
        interfaces.append(std::move(i));
    }
    return preferredLocalAddress(interfaces);
}

} // namespace NetworkInterfaceExt

} // namespace qv
