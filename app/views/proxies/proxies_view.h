#pragma once

// The proxies page: the groups of the running configuration as tabs (one grid of cards per group) or as one
// foldable list, with a search over proxy names, the locate action and the floating test button of the tab
// layout.

#include "base/clock.h"
#include "models/core_payloads.h"
#include "models/view_proxies.h"
#include "providers/proxies/providers_control.h"
#include "views/proxies/proxies_list_view.h"
#include "widgets/element_host.h"
#include "widgets/floating_action_button.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace qv {

class CommonIconButton;
class CommonScaffold;
class SettingTextCard;
class DelayTestEngine;
class NullStatus;
class ProxiesControl;
class ViewContext;

// A row of group names that scrolls sideways; the current one is underlined. A row wider than the page
// shows a "more" button at its end, over a fade of the page's surface, which opens the group picker.
class ProxyGroupTabs : public QWidget {
    Q_OBJECT
public:
    explicit ProxyGroupTabs(ViewContext& ctx, QWidget* parent = nullptr);
    void setNames(const QStringList& names);
    const QStringList& names() const { return names_; }
    void setCurrent(int index);
    int current() const { return current_; }
    QRectF tabRect(int index) const; // in widget coordinates, after the scroll
    bool overflows() const;
    CommonIconButton* moreButton() const { return more_; }
    std::function<void(int)> onPicked;
    std::function<void()> onMore;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {48, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    qreal contentWidth() const;
    qreal endRoom() const;
    void ensureVisible(int index);
    void clampScroll();
    void placeMore();
    ViewContext& ctx_;
    CommonIconButton* more_;
    QStringList names_;
    QList<qreal> lefts_, widths_;
    int current_ = -1;
    qreal scroll_ = 0;
};

// Every group name shown as a card, the current one selected, following the groups while it is open.
class ProxyGroupPicker : public QScrollArea {
    Q_OBJECT
public:
    ProxyGroupPicker(ViewContext& ctx, std::function<void(const QString&)> onChosen,
                     QWidget* parent = nullptr);
    QList<SettingTextCard*> cards() const { return cards_; }
    void setOnChosen(std::function<void(const QString&)> onChosen) { onChosen_ = std::move(onChosen); }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void setNames(const QStringList& names, const std::optional<QString>& current);
    ViewContext& ctx_;
    std::function<void(const QString&)> onChosen_;
    QWidget* content_;
    QStringList names_;
    QList<SettingTextCard*> cards_;
};

// The floating button that tests the group shown: pressed, it shrinks and fades out, stays away while the
// test runs (so it cannot be pressed twice) and comes back when the test ends.
class DelayTestButton : public CommonFloatingActionButton {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 400;
    // onPressed starts the test and calls its argument once the test has ended.
    DelayTestButton(ViewContext& ctx, std::function<void(std::function<void()>)> onPressed,
                    QWidget* parent = nullptr);
    // 1 shown, 0 gone; the curve overshoots a little past both ends.
    qreal value() const;
    QVariantAnimation* controller() { return &anim_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void press();
    void run(QAbstractAnimation::Direction direction);
    ViewContext& ctx_;
    std::function<void(std::function<void()>)> onPressed_;
    QVariantAnimation anim_;
};

// The key of a group's scroll position on the tab layout: under the current profile (none: "null") and the
// group, so that two profiles with a group of one name keep a position each.
QString proxiesTabScrollKey(std::optional<qint64> profileId, const QString& group);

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
    // The sheet of every group shown; choosing one moves to its tab and closes the sheet.
    void openGroupPicker();
    // Moves to the tab of a group shown (and stores it as the current group); false when none is so named.
    bool pickGroup(const QString& name);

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
    std::optional<ScrollPositionKeeper>
        scroll_; // each group's position, under the current profile and the group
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
};

} // namespace qv
