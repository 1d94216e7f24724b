#pragma once

// The home page's sidebar (the layouts above 600 px): the header, the navigation rows, the account links and
// the log-out link.

#include "models/view_home.h"

#include <QWidget>

#include <array>
#include <optional>

namespace qv {

class ViewContext;

// The account links of the sidebar; what they do belongs to the service's screens.
enum class HomeLink { updateSubscription, referralRewards, announcements, checkUpdate, logOut };

// The sidebar of the desktop and laptop layouts: the header, one row per navigation item, the account links
// and the log-out link.
class HomeSidebar : public QWidget {
    Q_OBJECT
public:
    explicit HomeSidebar(ViewContext& ctx, QWidget* parent = nullptr);
    void setItems(const QList<NavigationItem>& items, int currentIndex);
    // The open content overlay: its link is shown selected.
    void setOverlay(ContentOverlay overlay);
    // The tag of a newer version the silent check found: the update link names it, highlighted.
    void setUpdateTag(const std::optional<QString>& tag);
    // Whether a notice is unread: a dot on the announcements link.
    void setUnread(bool unread);
    bool unread() const { return unread_; }
    // The text a link shows now.
    QString linkText(HomeLink link) const;
    QSize sizeHint() const override;
    // The narrowest the sidebar is; it grows to what the longest label of any catalogue needs, up to the
    // widest, beyond which a link's label takes two lines.
    static constexpr int kMinWidth = 196;
    static constexpr int kMaxWidth = 260;
    // Its width: every label of every catalogue whole in its boldest look, the version line too; measured
    // once per text scale, so that a change of language moves nothing.
    int sideWidth() const;

    // Where the row of item i and each link lie (for tests and hit-testing).
    QRect rowRect(int i) const;
    QRect linkRect(HomeLink link) const;

signals:
    void itemChosen(PageLabel label);
    void linkChosen(HomeLink link);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect middleArea() const;
    QRect middleArea(int squeeze) const;
    // How many pixels the rows and links give up above and below their text (up to kMostSqueeze), the
    // fewest with which the middle part holds them all.
    static constexpr int kMostSqueeze = 5;
    int squeeze() const;
    static int rowPad(int squeeze);
    static int linkPad(int squeeze);
    // The height of the middle part's rows and links.
    int middleContent(int squeeze) const;
    int maxScroll() const;
    void scrollBy(int dy);
    // The navigation row (rows) or link under a point of the scrolling middle part, or -1.
    int middleIndexAt(const QPoint& at, bool rows) const;
    int rowHeight() const;
    int rowHeight(int squeeze) const;
    int linkHeight(HomeLink link) const;
    int linkHeight(HomeLink link, int squeeze) const;
    // One, or two when the link's label is wider than its row.
    int linkLines(HomeLink link) const;
    int headerHeight() const;
    QString versionText() const;

    ViewContext& ctx_;
    mutable int width_ = 0; // measured at the text scale below
    mutable double widthScale_ = 0;
    // Each link's line count, measured once per text scale and language (0 until then): rects and hit tests
    // ask for it on every paint and mouse move.
    mutable std::array<int, size_t(HomeLink::logOut) + 1> linkLines_{};
    QList<NavigationItem> items_;
    int current_ = 0;
    ContentOverlay overlay_ = ContentOverlay::none;
    std::optional<QString> updateTag_;
    bool unread_ = false;
    int hoverRow_ = -1;
    int hoverLink_ = -1;
    int scroll_ = 0;
};

} // namespace qv
