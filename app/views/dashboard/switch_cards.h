#pragma once

// The three switch cards: TUN, the system proxy and the VPN, each a switch that follows its stored setting
// (so a refused change shows the old position again) and a card that opens the matching settings in a sheet.

#include "enum/enum.h"
#include "widgets/dashboard_card.h"

#include <QList>

#include <functional>
#include <memory>

namespace qv {

class Switch;

enum class SwitchCardKind { tun, systemProxy, vpn };

// The setting rows a card's sheet lists. Without a builder the sheet lists the card's own rows: the switch
// and the TUN stack (TUN), the switch and the bypass list (system proxy), the two VPN switches and the TUN
// stack (VPN).
using SettingItemsBuilder = std::function<QList<QWidget*>(ViewContext& ctx, SwitchCardKind kind)>;

class SwitchCard : public DashboardCard {
    Q_OBJECT
public:
    SwitchCard(ViewContext& ctx, SwitchCardKind kind, SettingItemsBuilder items = {},
               QWidget* parent = nullptr);
    SwitchCardKind kind() const { return kind_; }
    Switch* toggle() const { return switch_; }
    // The stored setting the switch shows.
    bool stored() const;
    // What moving the switch to on does; the switch then shows the stored value, changed or not.
    void setWanted(bool on);
    // Opens the card's sheet.
    void openSheet();
    QString sheetTitle() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void place();
    void sync();
    SwitchCardKind kind_;
    SettingItemsBuilder items_;
    Switch* switch_;
    QString options_;
};

// The catalogue's three kinds.
class TUNButton : public SwitchCard {
    Q_OBJECT
public:
    explicit TUNButton(ViewContext& ctx, SettingItemsBuilder items = {}, QWidget* parent = nullptr)
        : SwitchCard(ctx, SwitchCardKind::tun, std::move(items), parent) {}
};

class SystemProxyButton : public SwitchCard {
    Q_OBJECT
public:
    explicit SystemProxyButton(ViewContext& ctx, SettingItemsBuilder items = {}, QWidget* parent = nullptr)
        : SwitchCard(ctx, SwitchCardKind::systemProxy, std::move(items), parent) {}
};

class VpnButton : public SwitchCard {
    Q_OBJECT
public:
    explicit VpnButton(ViewContext& ctx, SettingItemsBuilder items = {}, QWidget* parent = nullptr)
        : SwitchCard(ctx, SwitchCardKind::vpn, std::move(items), parent) {}
};

} // namespace qv
