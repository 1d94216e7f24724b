#pragma once

// A card of the card grids (the dashboard's and the service's cards on it): the element library's card with a
// header, a height in grid units (or of the content), the shared content padding below the header, and a
// content column made on first use.

#include "widgets/card.h"

class QVBoxLayout;

namespace qv {

class Theme;
class ViewContext;

// The height of a card of n units: n one-unit cards stacked with the grid gap between them, never negative.
qreal getWidgetHeight(const Theme& theme, int units);

class DashboardCard : public CommonCard {
    Q_OBJECT
public:
    // units 0: the card takes the height of its content.
    DashboardCard(ViewContext& ctx, int units, QWidget* parent = nullptr);

    void setHeader(QString glyph, QString title);
    const QString& title() const { return title_; }
    // The content under the header, made on first use; its margins are the shared padding with 0 at the top
    // below a header. A card that paints its content never asks for it, so its own height-for-width counts.
    QVBoxLayout* body();
    // Where painted content goes, in card coordinates: the shared padding, the header's height at the top.
    QMargins contentMargins() const;
    // A pressable card shows hover and press feedback and emits pressed() on a click.
    void setPressable(bool pressable);
    int units() const { return units_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return units_ == 0; }
    int heightForWidth(int w) const override;

signals:
    void pressed();

protected:
    void resizeEvent(QResizeEvent* e) override;
    ViewContext& ctx() const { return ctx_; }
    // The height of the header row (0 without a header).
    int headerHeight() const;
    // Added to the content's margins (a negative value takes from them).
    void setBodyMarginsDelta(QMargins delta);

private:
    void updateMargins();
    ViewContext& ctx_;
    int units_;
    QString glyph_, title_;
    QWidget* content_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QMargins bodyExtra_;
};

} // namespace qv
