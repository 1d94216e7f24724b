#pragma once

// The network items: the system proxy with its bypass list, TUN (enhanced mode) with its stack, and the two
// VPN switches. Each stands alone, reads one setting and follows only its changes, and writes that setting
// (the two transports through the modes port, which refuses to leave neither on); the network page lists the
// first four in its "System" and "Options" sections, and the dashboard's sheets show the same items.

#include <QWidget>

#include <functional>

namespace qv {

class ListItem;
class ViewContext;

// What moving a transport switch does: true when the change was taken. None: the modes port of the context
// (nothing without one).
using TransportChange = std::function<bool(bool on)>;

ListItem* systemProxyItem(ViewContext& ctx, TransportChange change = {});
ListItem* bypassDomainItem(ViewContext& ctx);
ListItem* tunItem(ViewContext& ctx, TransportChange change = {});
ListItem* tunStackItem(ViewContext& ctx);
ListItem* vpnItem(ViewContext& ctx);
ListItem* vpnSystemProxyItem(ViewContext& ctx);

// The network page's body: "System" (system proxy, bypass list) and "Options" (TUN, stack).
class NetworkListView : public QWidget {
    Q_OBJECT
public:
    explicit NetworkListView(ViewContext& ctx, QWidget* parent = nullptr);
};

// The network page: NetworkListView under a plain page titled "Network".
QWidget* networkPage(ViewContext& ctx);

} // namespace qv
