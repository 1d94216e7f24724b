#pragma once

// The home page's bottom bar (the layout at or below 600 px): one destination per navigation item.

#include "models/view_home.h"

#include <QWidget>

namespace qv {

class ViewContext;

// The bottom navigation bar of the mobile layout.
class HomeBottomBar : public QWidget {
    Q_OBJECT
public:
    explicit HomeBottomBar(ViewContext& ctx, QWidget* parent = nullptr);
    void setItems(const QList<NavigationItem>& items, int currentIndex);
    // Whether a notice is unread: a dot on the tools icon.
    void setUnread(bool unread);
    bool unread() const { return unread_; }
    QSize sizeHint() const override { return {360, kHeight}; }
    QRect destinationRect(int i) const;
    // The icon of destination i.
    QRect iconRect(int i) const;
    static constexpr int kHeight = 80;

signals:
    void itemChosen(PageLabel label);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    ViewContext& ctx_;
    QList<NavigationItem> items_;
    int current_ = 0;
    bool unread_ = false;
};

} // namespace qv
