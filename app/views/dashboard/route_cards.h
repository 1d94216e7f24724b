#pragma once

// The card that names the route in use, with the global-mode warning and its billing multiplier.

#include "enum/enum.h"
#include "widgets/dashboard_card.h"

#include <memory>
#include <optional>

namespace qv {

// The billing multiplier in a route name: "【3x】", else "3x中转"; 1 when there is none.
int zentorraRouteRate(const QString& name);
// The flag of a two-letter country code (regional indicator letters); other codes as they are.
QString countryFlagOrCode(const QString& code);

class CurrentRoute : public DashboardCard {
    Q_OBJECT
public:
    explicit CurrentRoute(ViewContext& ctx, QWidget* parent = nullptr);
    const QString& shown() const { return shown_; }
    bool bannerShown() const { return global_; }
    int rate() const { return rate_; }
    QString bannerText() const;
    // The banner's switch button, in card coordinates (empty without the banner).
    QRect switchRect() const;

    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    struct Layout {
        QRectF banner, text, button;
    };
    Layout layoutFor(int w) const;
    void refresh();
    QString shown_;
    bool global_ = false;
    int rate_ = 1;
};

} // namespace qv
