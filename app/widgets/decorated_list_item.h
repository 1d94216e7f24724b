#pragma once

// Rows on filled cards: rounded at the outer corners of their group, selectable with a round check box.

#include "enum/enum.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class CommonCard;
class CommonCheckBox;
class ListItem;
class ViewContext;

// A column: the header (when there are rows), then one group with rounded outer corners whose rows sit on
// filled cards 2 apart. The group is there even without rows.
QWidget* generateSectionV2(ViewContext& ctx, const QList<QWidget*>& items, const QString& title);
// A column: the header (when there are rows), then the rows, the first and last told their position.
QWidget* generateSectionV3(ViewContext& ctx, const QList<QWidget*>& items, const QString& title);
// A row on a filled card, rounded at the outer corners of its group (from the ItemPositionProvider above
// it), with a divider below it unless it ends the group or warns.
class DecorationListItem : public QWidget {
    Q_OBJECT
public:
    explicit DecorationListItem(ViewContext& ctx, QWidget* parent = nullptr);
    // The row inside; title, subtitle, leading, trailing, padding (16 at the sides by default), title gap and
    // vertical padding (6 by default) are set on it.
    ListItem* row() const { return row_; }
    void setSelected(bool selected);
    void setWarning(bool warning);
    void setOnPressed(std::function<void()> onPressed);
    // While dragged: no outline, no press action, no divider.
    void setDragging(bool dragging);
    CommonCard* card() const { return card_; }
    bool hasDivider() const;

protected:
    void showEvent(QShowEvent*) override;

private:
    void restyle();
    ViewContext& ctx_;
    CommonCard* card_ = nullptr;
    ListItem* row_ = nullptr;
    QWidget* divider_ = nullptr;
    std::function<void()> onPressed_;
    bool warning_ = false;
    bool dragging_ = false;
};

// A decorated row that is selected with a round check box; in selection mode a press toggles it.
class SelectedDecorationListItem : public DecorationListItem {
    Q_OBJECT
public:
    explicit SelectedDecorationListItem(ViewContext& ctx, QWidget* parent = nullptr);
    void setSelected(bool selected);
    void setEditing(bool editing);
    void setOnSelected(std::function<void()> onSelected);
    void setOnPressed(std::function<void()> onPressed);
    CommonCheckBox* checkBox() const { return check_; }

private:
    CommonCheckBox* check_ = nullptr;
    bool editing_ = false;
    std::function<void()> onSelected_, onPressed_;
};

// A selectable row on a filled card of radius 18 with a round check box at its end.
class CommonSelectedListItem : public QWidget {
    Q_OBJECT
public:
    CommonSelectedListItem(ViewContext& ctx, QString title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    void setOnSelected(std::function<void()> onSelected);
    void setOnPressed(std::function<void()> onPressed);
    CommonCard* card() const { return card_; }
    CommonCheckBox* checkBox() const { return check_; }

private:
    ViewContext& ctx_;
    CommonCard* card_ = nullptr;
    ListItem* row_ = nullptr;
    CommonCheckBox* check_ = nullptr;
    std::function<void()> onSelected_;
};

// The position of a row in its rounded group, told to the rows below the container.
class ItemPositionProvider : public QObject {
    Q_OBJECT
public:
    static ItemPositionProvider* attach(QWidget* container, ItemPosition position);
    static std::optional<ItemPosition> of(const QWidget* w);
    ItemPosition position() const { return position_; }

private:
    ItemPositionProvider(QWidget* container, ItemPosition position);
    ItemPosition position_;
};

} // namespace qv
