/*
 * Builds list rows and sections on cards. A row's place in its section travels through an
 * ItemPositionProvider, an object owned by a widget: generateSectionV3() attaches one to the first
 * and last items, and DecorationListItem looks it up with of(). Its restyle() turns position,
 * warning, dragging and the press callback into corners, press handling and divider.
 * generateSectionV2() needs no positions, since it wraps each item in a card it shapes itself.
 */
#include "widgets/decorated_list_item.h"

#include "widgets/card.h"
#include "widgets/check_box.h"
#include "widgets/holders.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qv {

ItemPositionProvider::ItemPositionProvider(QWidget* container, ItemPosition position)
    : QObject(container), position_(position) {}

// An earlier provider is deleted first, so a lookup cannot meet an outdated position. No row is
// told of the change: a DecorationListItem picks it up at its next restyle().
ItemPositionProvider* ItemPositionProvider::attach(QWidget* container, ItemPosition position) {
    if (auto* old = directHolder<ItemPositionProvider>(container)) delete old;
    return new ItemPositionProvider(container, position);
}

std::optional<ItemPosition> ItemPositionProvider::of(const QWidget* w) {
    if (const auto* p = nearestHolder<ItemPositionProvider>(w)) return p->position();
    return std::nullopt;
}

// ---- decorated rows ----------------------------------------------------------------------------------

namespace {
// Runs clockwise; Qt counts angles counterclockwise from three o'clock, so each arc sweeps -90. A
// rectangle of 100 by 54 with top 24 and bottom 0 starts at (24, 0), goes to (76, 0), bends to
// (100, 24) and drops to (100, 54), where the lines meet in a square corner. The radii are used as
// given, so the rectangle must have room for them.
QPainterPath cornersPath(const QRectF& r, qreal top, qreal bottom) {
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    if (top > 0) path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottom);
    if (bottom > 0)
        path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(r.left() + bottom, r.bottom());
    if (bottom > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(r.left(), r.top() + top);
    if (top > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}

class IndentedDivider : public QWidget {
public:
    IndentedDivider(ViewContext& ctx, int indent) : ctx_(ctx), indent_(indent) {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The indent is taken from both sides, and the colour is read at each paint, so a repaint
        // follows the theme.
        p.fillRect(rect().adjusted(indent_, 0, -indent_, 0),
                   opacity50(ctx_.theme().color(SchemeRole::outlineVariant)));
    }

private:
    ViewContext& ctx_;
    int indent_;
};
} // namespace

DecorationListItem::DecorationListItem(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("decorationListItem"));
    card_ = new CommonCard(ctx, CommonCardType::filled);
    card_->setPadding(QMargins());
    row_ = new ListItem(ctx);
    row_->setPadding(QMargins(16, 0, 16, 0));
    row_->setMinVerticalPadding(6);
    row_->setMinTileHeight(54);
    row_->setHighlight(false);
    // Row and card each get a press handler. This one stays installed and so checks dragging_
    // itself, while restyle() removes the card's.
    row_->setOnTap([this] {
        if (onPressed_ && !dragging_) onPressed_();
    });
    card_->setChild(row_);
    divider_ = new IndentedDivider(ctx, 14);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(card_);
    box->addWidget(divider_);
    // Comes last because it uses card_ and divider_.
    restyle();
}

void DecorationListItem::setSelected(bool selected) {
    card_->setSelected(selected);
}

void DecorationListItem::setWarning(bool warning) {
    warning_ = warning;
    card_->setWarning(warning);
    restyle();
}

void DecorationListItem::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    restyle();
}

void DecorationListItem::setDragging(bool dragging) {
    dragging_ = dragging;
    restyle();
}

// A position is often attached after construction, as in generateSectionV3(), so it is read again
// once the row is shown.
void DecorationListItem::showEvent(QShowEvent*) {
    restyle();
}

// A row without a provider does not count as last and keeps its divider.
bool DecorationListItem::hasDivider() const {
    const std::optional<ItemPosition> pos = ItemPositionProvider::of(this);
    const bool last = pos == ItemPosition::end || pos == ItemPosition::startAndEnd;
    return !warning_ && !dragging_ && !last;
}

// Has to run after each change of its inputs. A sole row is rounded by 24 at both ends, a first
// row only at the top, and a row without a position not at all. A dragged row is a plain rectangle
// that takes no press.
void DecorationListItem::restyle() {
    const std::optional<ItemPosition> pos = ItemPositionProvider::of(this);
    const qreal top = pos == ItemPosition::start || pos == ItemPosition::startAndEnd ? 24 : 0;
    const qreal bottom = pos == ItemPosition::end || pos == ItemPosition::startAndEnd ? 24 : 0;
    if (dragging_)
        card_->setShape([](const QRectF& r) {
            QPainterPath p;
            p.addRect(r);
            return p;
        });
    else
        card_->setShape([top, bottom](const QRectF& r) { return cornersPath(r, top, bottom); });
    if (dragging_ || !onPressed_)
        card_->setOnPressed({});
    else
        card_->setOnPressed([this] {
            if (onPressed_) onPressed_();
        });
    divider_->setVisible(hasDivider());
}

SelectedDecorationListItem::SelectedDecorationListItem(ViewContext& ctx, QWidget* parent)
    : DecorationListItem(ctx, parent) {
    row()->setPadding(QMargins(16, 0, 0, 0));
    check_ = new CommonCheckBox(ctx);
    // The new value is dropped: onSelected_ only reports the wish, and setSelected() then updates
    // card and check box together.
    check_->setOnChanged([this](bool) {
        if (onSelected_) onSelected_();
    });
    row()->setTrailing(check_);
    // The qualified call is needed, as this class's own setOnPressed() only stores a callback. The
    // handler reads editing_ and both callbacks at the press, so changing them later needs no
    // restyle().
    DecorationListItem::setOnPressed([this] {
        if (editing_) {
            if (onSelected_) onSelected_();
        } else if (onPressed_) {
            onPressed_();
        }
    });
}

void SelectedDecorationListItem::setSelected(bool selected) {
    DecorationListItem::setSelected(selected);
    check_->setValue(selected);
}

void SelectedDecorationListItem::setEditing(bool editing) {
    editing_ = editing;
}

void SelectedDecorationListItem::setOnSelected(std::function<void()> onSelected) {
    onSelected_ = std::move(onSelected);
}

void SelectedDecorationListItem::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
}

CommonSelectedListItem::CommonSelectedListItem(ViewContext& ctx, QString title, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("selectedListItem"));
    card_ = new CommonCard(ctx, CommonCardType::filled);
    card_->setRadius(18);
    row_ = new ListItem(ctx);
    row_->setTitle(title);
    row_->setPadding(QMargins(16, 0, 16, 0));
    row_->setMinVerticalPadding(12);
    // A line height of 19.5 is rounded up to 20 and gives a row of at least 52.
    row_->setMinTileHeight(int(std::ceil(ctx.theme().lineHeight(TextStyle::bodyMedium))) + 32);
    row_->setHighlight(false);
    check_ = new CommonCheckBox(ctx);
    check_->setFixedSize(24, 24);
    check_->setOnChanged([this](bool) {
        if (onSelected_) onSelected_();
    });
    row_->setTrailing(check_);
    card_->setChild(row_);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 4, 16, 4);
    box->addWidget(card_);
}

void CommonSelectedListItem::setSelected(bool selected) {
    card_->setSelected(selected);
    check_->setValue(selected);
}

void CommonSelectedListItem::setOnSelected(std::function<void()> onSelected) {
    onSelected_ = std::move(onSelected);
}

void CommonSelectedListItem::setOnPressed(std::function<void()> onPressed) {
    // The row gets a copy before the callback is moved into the card; the other order would hand
    // the row a moved-from one.
    row_->setOnTap(onPressed);
    card_->setOnPressed(std::move(onPressed));
}

// Three items get the radii 18 and 4, 4 and 4, 4 and 18, and a sole item 18 at both ends. An empty
// list still gives a column, without a header. The column has no parent, so the caller has to take
// it over.
QWidget* generateSectionV2(ViewContext& ctx, const QList<QWidget*>& items, const QString& title) {
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    if (!items.isEmpty()) box->addWidget(new ListHeader(ctx, title));
    auto* group = new QWidget;
    group->setObjectName(QStringLiteral("sectionGroup"));
    auto* groupBox = new QVBoxLayout(group);
    groupBox->setContentsMargins(0, 0, 0, 0);
    groupBox->setSpacing(2); // the transparent divider
    for (int i = 0; i < items.size(); ++i) {
        auto* card = new CommonCard(ctx, CommonCardType::filled);
        // Each card is clipped to 4 at its corners, the group to 18 at its outer ones.
        const qreal top = i == 0 ? 18 : 4, bottom = i == items.size() - 1 ? 18 : 4;
        card->setShape([top, bottom](const QRectF& r) { return cornersPath(r, top, bottom); });
        card->setChild(items[i]);
        groupBox->addWidget(card);
    }
    box->addWidget(group);
    return column;
}

// The items go into the column without cards around them, as they are expected to draw their own
// from the attached position. The caller takes over the parentless column here too.
QWidget* generateSectionV3(ViewContext& ctx, const QList<QWidget*>& items, const QString& title) {
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    if (!items.isEmpty()) box->addWidget(new ListHeader(ctx, title));
    for (int i = 0; i < items.size(); ++i) {
        QWidget* item = items[i];
        // Tested first, because a sole item is both first and last. Middle items get no provider,
        // which restyle() treats as square corners with a divider.
        if (items.size() == 1)
            ItemPositionProvider::attach(item, ItemPosition::startAndEnd);
        else if (i == 0)
            ItemPositionProvider::attach(item, ItemPosition::start);
        else if (i == items.size() - 1)
            ItemPositionProvider::attach(item, ItemPosition::end);
        box->addWidget(item);
    }
    return column;
}

} // namespace qv
