#pragma once
// Layer: gui.

// The proxies page: the groups of the running configuration as tabs (one grid of cards per group) or as one
// foldable list, with a search over proxy names, the locate action and the floating test button of the tab
// layout.

#include "common/clock.h"
#include "models/core_payloads.h"
#include "models/view_proxies.h"
#include "providers/providers_control.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace qv {

class CommonFloatingActionButton;
class CommonScaffold;
class DelayTestEngine;
class NullStatus;
class ProxiesControl;
class ProxiesListView;
class ViewContext;

// A row of group names that scrolls sideways; the current one is underlined.
class ProxyGroupTabs : public QWidget {
    Q_OBJECT
public:
    explicit ProxyGroupTabs(ViewContext& ctx, QWidget* parent = nullptr);
    void setNames(const QStringList& names);
    const QStringList& names() const { return names_; }
    void setCurrent(int index);
    int current() const { return current_; }
    QRectF tabRect(int index) const; // in widget coordinates, after the scroll
    bool overflows() const { return contentWidth() > width(); }
    std::function<void(int)> onPicked;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {48, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    qreal contentWidth() const;
    void ensureVisible(int index);
    void clampScroll();
    ViewContext& ctx_;
    QStringList names_;
    QList<qreal> lefts_, widths_;
    int current_ = -1;
    qreal scroll_ = 0;
};

class ProxiesTabView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kAutoTestDelayMs = 500;
    ProxiesTabView(ViewContext& ctx, DelayTestEngine* engine, ProxiesControl* control,
                   QWidget* parent = nullptr);

    ProxyGroupTabs* tabs() const { return tabs_; }
    ProxiesListView* grid() const { return grid_; }
    std::optional<QString> currentGroupName() const;
    // Tests every member of the group shown.
    void delayTestCurrentGroup(std::function<void()> done = {});
    void scrollToGroupSelected();
    void selectTab(int index);

private:
    void apply(const ProxiesTabState& state);
    void showGroup();
    ViewContext& ctx_;
    DelayTestEngine* engine_;
    ProxiesControl* control_;
    QStackedLayout* stack_;
    ProxyGroupTabs* tabs_;
    ProxiesListView* grid_;
    NullStatus* empty_;
    ProxiesTabState state_;
    QStringList names_;
    QHash<QString, int> scrollOf_; // each group's grid keeps its position
    QString shown_;
    Timer autoTest_;
};

class ProxiesView : public QWidget {
    Q_OBJECT
public:
    ProxiesView(ViewContext& ctx, DelayTestEngine* engine, ProxiesControl* control,
                QWidget* parent = nullptr);
    CommonScaffold* scaffold() const { return scaffold_; }
    ProxiesTabView* tabView() const { return tabView_; }
    ProxiesListView* listView() const { return listView_; }
    bool isTab() const { return isTab_; }
    bool hasProviders() const { return hasProviders_; }
    // What the providers sheet updates and side-loads through, and how it picks a file.
    void setProvidersControl(ProvidersControl* control, ProvidersControl::PickBytes pick);
    // The entries of the app bar's menu (settings, and providers while the core has any).
    QList<struct PopupMenuItemData> menuItems();
    void openSettings();
    void openProviders();

private:
    void rebuild();
    ViewContext& ctx_;
    DelayTestEngine* engine_;
    ProxiesControl* control_;
    CommonScaffold* scaffold_;
    QPointer<ProxiesTabView> tabView_;
    QPointer<ProxiesListView> listView_;
    QPointer<QWidget> listBody_;
    ProvidersControl* providers_ = nullptr;
    ProvidersControl::PickBytes pick_;
    bool isTab_ = false;
    bool hasProviders_ = false;
    bool built_ = false;
    bool testing_ = false;
};

} // namespace qv
