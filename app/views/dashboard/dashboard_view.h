#pragma once

// The home page: the service banners over the fixed dashboard cards in a span grid whose column count
// follows the content width.

#include "enum/enum.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

namespace qv {

class CommonScaffold;
class Grid;
class ViewContext;

// The kinds the page places, in their order.
const QList<DashboardWidget>& dashboardPageWidgets();
// The columns of the dashboard grid for a content width: 8, then 4 more for every further 280 px.
int dashboardColumns(double contentWidth);

class DashboardView : public QWidget {
    Q_OBJECT
public:
    // Builds the card of a kind; the built-in cards when none.
    using CardFactory = std::function<QWidget*(ViewContext& ctx, DashboardWidget kind, QWidget* parent)>;
    explicit DashboardView(ViewContext& ctx, QWidget* parent = nullptr, CardFactory factory = {});

    Grid* grid() const { return grid_; }
    // The card of a kind on the page; none when it is not placed.
    QWidget* card(DashboardWidget kind) const;
    // The column where the service banners go, above the grid.
    QWidget* banners() const { return banners_; }

private:
    void setColumns(int columns);
    ViewContext& ctx_;
    CommonScaffold* scaffold_;
    QWidget* banners_;
    Grid* grid_;
    QList<QPair<DashboardWidget, QWidget*>> cards_;
};

// The built-in card of a kind.
QWidget* buildDashboardCard(ViewContext& ctx, DashboardWidget kind, QWidget* parent);

} // namespace qv
