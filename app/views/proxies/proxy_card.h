#pragma once

// One member of a proxy group, painted (never a widget per proxy): the name with its region flag, the type
// or description line, and the delay. Informational lines of a subscription are painted as centred text.
// Pressing a card chooses the member where the group type allows a choice.

#include "models/core_payloads.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace qv {

class AppLocalizations;
class ProxiesControl;
class StateContainer;
class Theme;

bool isInfoProxyName(const QString& name);
// The informational line as shown: every "━" removed, trimmed.
QString infoProxyText(const QString& name);
// The region flag for a name, "" when no keyword matches.
QString proxyFlag(const QString& name);
// The flag and a space before a name that holds no flag yet.
QString displayProxyName(const QString& name);
bool isPlainProtocolType(const QString& type);
// The fixed height of a card of a size at the theme's text scale.
qreal proxyItemHeight(const Theme& theme, ProxyCardType size);

struct DelayLook {
    enum class Kind { running, untested, failed, measured };
    Kind kind = Kind::untested;
    QString text;
    QColor color;
};
DelayLook delayLook(std::optional<qint64> value, const Theme& theme, const AppLocalizations& l10n);

// What one card shows, read from the derived proxies state.
struct ProxyCardData {
    QString groupName;
    GroupType groupType = GroupType::Selector;
    Proxy proxy;
    std::optional<QString> testUrl;
    QString typeLine;    // shrink and min
    QString description; // expand
    std::optional<qint64> delay;
    bool selected = false;
    bool pinned = false; // the stored choice of an automatic group
    bool recommended = false;
};
ProxyCardData readProxyCard(StateContainer& state, const Group& group, const Proxy& member);

void paintProxyCard(QPainter& p, const QRectF& card, const Theme& theme, const AppLocalizations& l10n,
                    const ProxyCardData& data, ProxyCardType size, bool hovered);
// Where a press starts a delay test instead of choosing: the delay text (not the running indicator).
std::optional<QRectF> proxyDelayHitRect(const QRectF& card, const Theme& theme, const AppLocalizations& l10n,
                                        const ProxyCardData& data, ProxyCardType size);

// Chooses the member in its group where the type allows it; otherwise tells `notify` why not.
void pressProxyCard(StateContainer& state, ProxiesControl& control,
                    const std::function<void(QString)>& notify, const QString& groupName, GroupType groupType,
                    const QString& proxyName);

// The card of one member: what it shows and how it is painted, under one name.
struct ProxyCard {
    static ProxyCardData read(StateContainer& state, const Group& group, const Proxy& member) {
        return readProxyCard(state, group, member);
    }
    static void paint(QPainter& p, const QRectF& card, const Theme& theme, const AppLocalizations& l10n,
                      const ProxyCardData& data, ProxyCardType size, bool hovered) {
        paintProxyCard(p, card, theme, l10n, data, size, hovered);
    }
};

} // namespace qv
