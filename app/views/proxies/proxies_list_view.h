#pragma once

// The scrolling area of proxy cards: one group's grid (a tab of the tab layout) or every group with a
// foldable header and the header of the top group pinned. Model/view over the derived proxies state: the
// cards are painted from fixed extents, only those in view, and nothing is a widget per proxy.

#include "enum/enum.h"
#include "models/core_payloads.h"
#include "views/proxies/proxies_layout.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <optional>

namespace qv {

// The locate and delay-test glyphs, on the page's bar and on the list's tools alike.
inline constexpr QChar kGlyphLocate(0xe39e);
inline constexpr QChar kGlyphPing(0xebca);

class CommonTargetIcon;
class DelayTestEngine;
class ProxiesControl;
class ViewContext;

// The height of a group header of the list at the theme's text scale.
qreal listHeaderHeight(const class Theme& theme);

class ProxiesListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Mode { grid, list };
    ProxiesListView(ViewContext& ctx, Mode mode, DelayTestEngine* engine, ProxiesControl* control,
                    QWidget* parent = nullptr);

    // The groups shown (one for a grid), the unfolded names (the list), columns and card size.
    void setContent(QList<Group> groups, OrderedSet<QString> unfolded, int columns, ProxyCardType size);
    const QList<Group>& groups() const { return groups_; }
    const ProxiesListLayout& layout() const { return layout_; }
    ProxyCardType cardSize() const { return size_; }
    qreal cardHeight() const;
    // The card of a member, in viewport coordinates (none when it is not laid out).
    std::optional<QRectF> cardRect(const QString& groupName, const QString& proxyName) const;
    std::optional<QRectF> headerRect(int group) const;
    // Where a header of the given rectangle shows its group icon under the icon style; none for `none`.
    std::optional<QRectF> headerIconBox(const QRectF& header) const;
    ProxiesIconStyle iconStyle() const { return iconStyle_; }
    // The icon shown on the pinned header (none while nothing is pinned or the style shows no icon).
    CommonTargetIcon* pinnedIcon() const;
    // The icon shown on a group's header in the list, none while that header is out of view.
    CommonTargetIcon* headerIcon(const QString& groupName) const;
    ProxiesListLayout::Pinned pinned() const;

    // Scrolls (300 ms, ease-in) so that the group's selected member is in view.
    void scrollToSelected(const QString& groupName);
    // Folds or unfolds a group of the list; unfolding tests its untested members.
    void toggleGroup(const QString& groupName);
    // Tests every member of a group as shown; a second start while it runs does nothing.
    void testGroup(const QString& groupName);
    bool isGroupTesting(const QString& groupName) const { return testing_.contains(groupName); }
    // The notice shown when a member cannot be chosen (the global notice when unset).
    std::function<void(QString)> onNotice;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Hit {
        enum class Kind { none, card, delay, header, locate, test, expand };
        Kind kind = Kind::none;
        int group = -1;
        qsizetype member = -1;
    };
    void relayout();
    QRectF contentRect() const;
    qreal contentTop(qreal y) const;
    void paintHeader(QPainter& p, const QRectF& r, int group) const;
    QRectF headerButton(const QRectF& header, int index) const;
    Hit hitAt(QPointF pos) const;
    Hit headerHit(const QRectF& header, QPointF pos, int group) const;
    void activate(const Hit& hit);
    const Group* findGroup(const QString& name, int* index = nullptr) const;
    void animateTo(qreal target);
    // The group icons are image widgets over the painted headers, placed after every layout and scroll.
    void placeIcons();
    CommonTargetIcon* iconFor(const QString& groupName);

    ViewContext& ctx_;
    Mode mode_;
    QPointer<QObject> engineGuard_;
    DelayTestEngine* engine_;
    ProxiesControl* control_;
    QList<Group> groups_;
    OrderedSet<QString> unfolded_;
    int columns_ = 2;
    ProxyCardType size_ = ProxyCardType::expand;
    ProxiesListLayout layout_;
    QSet<QString> testing_;
    Hit hover_, pressed_;
    QVariantAnimation scroll_;
    ProxiesIconStyle iconStyle_ = ProxiesIconStyle::standard;
    QHash<QString, CommonTargetIcon*> icons_;
    CommonTargetIcon* pinnedIcon_ = nullptr;
};

} // namespace qv
