#pragma once

// The basic settings page ("Basic configuration"): the fourteen general items the client lays over every
// profile's core configuration, in a fixed order, each bound to its own field and written at once (the
// update parameters reach a running core after the update debounce, the rest with the next apply). The
// external-controller item keeps its switch; while the controller is open a row under it shows the address
// and the secret on request, copies the secret and makes a new one when asked.

#include <QWidget>

namespace qv {

class ListItem;
class SettingsPageBase;
class ViewContext;

class ConfigView : public QWidget {
    Q_OBJECT
public:
    explicit ConfigView(ViewContext& ctx, QWidget* parent = nullptr);
    // The settings page under the scaffold.
    SettingsPageBase* page() const { return page_; }
    // A row by its item's name ("logLevel", "ua", "keepAlive", "testUrl", "port", "hosts", "ipv6",
    // "allowLan", "unifiedDelay", "appendSystemDns", "findProcess", "tcpConcurrent", "geodataLoader",
    // "externalController", "controllerSecret").
    ListItem* row(const QString& name) const;

private:
    SettingsPageBase* page_ = nullptr;
};

} // namespace qv
