#pragma once
// Layer: gui.

// The settings row of every settings screen and its delegates: a tap opens a one-field input dialog, a
// choice of options, a page, toggles a switch, or picks a radio choice. Beside it the small controls the rows
// carry (switch, radio, round check box), section headers and the builders that put rows under them.

#include "enum/enum.h"
#include "widgets/input_dialog.h"

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QPainter;
class QScrollArea;

namespace qv {

class CommonCard;
class ViewContext;

// A plain row: a tap runs the row's onTap.
struct Delegate {};

struct InputDelegate {
    QString title;
    QString value;
    std::optional<QString> suffixText;
    // The entered text, or none when the dialog was dismissed (callers treat none as no change).
    std::function<void(std::optional<QString>)> onChanged;
    InputValidator validator;
    std::optional<QString> resetValue;
};

// Options of any type, carried as QVariant (see optionsDelegate below for a typed form).
struct OptionsDelegate {
    QList<QVariant> options;
    QString title;
    QVariant value;
    std::function<QString(const QVariant&)> textBuilder;
    std::function<void(std::optional<QVariant>)> onChanged;
};

struct OpenDelegate {
    // Makes the page to open.
    std::function<QWidget*()> view;
    std::optional<qreal> maxWidth;
    bool blur = true;
    // The page's result, when set.
    std::function<void(std::optional<QVariant>)> onChanged;
};

struct SwitchDelegate {
    bool value = false;
    std::function<void(bool)> onChanged;
};

struct RadioDelegate {
    QVariant value;
    std::function<void()> onTap;
};

using ListDelegate =
    std::variant<Delegate, InputDelegate, OptionsDelegate, OpenDelegate, SwitchDelegate, RadioDelegate>;

template <typename T>
OptionsDelegate optionsDelegate(QList<T> options, QString title, T value,
                                std::function<QString(const T&)> text,
                                std::function<void(std::optional<T>)> onChanged) {
    OptionsDelegate d;
    for (const T& o : options)
        d.options << QVariant::fromValue(o);
    d.title = std::move(title);
    d.value = QVariant::fromValue(value);
    d.textBuilder = [text](const QVariant& v) { return text(v.value<T>()); };
    d.onChanged = [onChanged](std::optional<QVariant> v) {
        if (!onChanged) return;
        if (v && v->canConvert<T>())
            onChanged(v->value<T>());
        else
            onChanged(std::nullopt);
    };
    return d;
}

// The group a radio belongs to: its current value and what choosing one does. It lives on a container and
// the radios below it follow it.
class RadioGroup : public QObject {
    Q_OBJECT
public:
    static RadioGroup* attach(QWidget* container, QVariant value,
                              std::function<void(std::optional<QVariant>)> onChanged);
    static RadioGroup* of(const QWidget* w);
    const QVariant& value() const { return value_; }
    void setValue(const QVariant& value);
    void choose(const std::optional<QVariant>& value);

signals:
    void valueChanged();

private:
    RadioGroup(QWidget* container, QVariant value, std::function<void(std::optional<QVariant>)> onChanged);
    QVariant value_;
    std::function<void(std::optional<QVariant>)> onChanged_;
};

// A two-state switch: a 52 by 32 track with a moving thumb.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(ViewContext& ctx, QWidget* parent = nullptr);
    // Shows value without telling anyone.
    void setValue(bool value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}

private:
    ViewContext& ctx_;
    QVariantAnimation thumb_;
};

// A radio's mark centred on c: a 2 px ring of radius 9 in colour, filled at radius 5 when on.
void paintRadioMark(QPainter& p, QPointF c, const QColor& colour, bool on);

// A radio of its group: selected when the group's value is its own; choosing the selected one again clears
// the choice (toggleable).
class Radio : public QAbstractButton {
    Q_OBJECT
public:
    Radio(ViewContext& ctx, QVariant value, QWidget* parent = nullptr);
    bool isSelected() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    ViewContext& ctx_;
    QVariant value_;
    QPointer<RadioGroup> group_;
};

// A round check box.
class CommonCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CommonCheckBox(ViewContext& ctx, QWidget* parent = nullptr);
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}

private:
    ViewContext& ctx_;
    std::function<void(bool)> onChanged_;
};

class ListItem : public QWidget {
    Q_OBJECT
public:
    explicit ListItem(ViewContext& ctx, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setSubtitle(const QString& subtitle);
    // A title or subtitle widget in place of the text.
    void setTitleWidget(QWidget* w);
    void setSubtitleWidget(QWidget* w);
    void setLeading(QWidget* w);
    void setTrailing(QWidget* w);
    void setPadding(const QMargins& padding);
    // Vertical placement of leading and trailing (centred by default).
    void setTileTitleAlignment(Qt::Alignment a);
    void setHorizontalTitleGap(int gap);
    void setMinVerticalPadding(int padding);
    void setMinTileHeight(int height);
    void setOnTap(std::function<void()> onTap);
    // The row's own hover and press tint (off on cards, which show their own).
    void setHighlight(bool highlight);
    // Decides the row's tap, leading and trailing.
    void setDelegate(ListDelegate delegate);
    const ListDelegate& delegate() const { return delegate_; }

    // What a tap on the row does.
    void tap();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void applyDelegate();
    void relayout();
    QMargins padding() const;
    int textHeight(int textWidth) const;
    QRect textRect() const;

    ViewContext& ctx_;
    QString title_, subtitle_;
    QPointer<QWidget> titleWidget_, subtitleWidget_;
    QPointer<QWidget> leading_, trailing_;
    QPointer<QWidget> delegateLeading_, delegateTrailing_;
    std::optional<QMargins> padding_;
    Qt::Alignment tileAlignment_ = Qt::AlignVCenter;
    int titleGap_ = 16;
    int minVerticalPadding_ = 12;
    int minTileHeight_ = 0;
    std::function<void()> onTap_;
    ListDelegate delegate_;
    bool pressed_ = false;
    bool hovered_ = false;
    bool highlight_ = true;
};

// Chooses one option: a dialog of radio rows, closing with the chosen option.
class OptionsDialogContent;
QCoro::Task<std::optional<QVariant>> showOptionsDialog(ViewContext& ctx, QString title,
                                                       QList<QVariant> options, QVariant value,
                                                       std::function<QString(const QVariant&)> textBuilder);

// A section title with an optional subtitle and actions at the right.
class ListHeader : public QWidget {
    Q_OBJECT
public:
    ListHeader(ViewContext& ctx, QString title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setSubTitle(const QString& subTitle);
    void setActions(const QList<QWidget*>& actions);
    void setPadding(const QMargins& padding);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    ViewContext& ctx_;
    QString title_, subTitle_;
    QList<QPointer<QWidget>> actions_;
    std::optional<QMargins> padding_;
};

// The padding of section headers.
QMargins listHeaderPadding(const ViewContext& ctx);

// Rows under a header: the header (when there are rows and a title), then the rows with a zero-height
// divider between neighbours when separated.
QList<QWidget*> generateSection(ViewContext& ctx, const QList<QWidget*>& items, bool isFirst = false,
                                bool separated = true, std::optional<QString> title = std::nullopt);
// A column: the header (when there are rows), then one group with rounded outer corners whose rows sit on
// filled cards 2 apart. The group is there even without rows.
QWidget* generateSectionV2(ViewContext& ctx, const QList<QWidget*>& items, const QString& title);
// A column: the header (when there are rows), then the rows, the first and last told their position.
QWidget* generateSectionV3(ViewContext& ctx, const QList<QWidget*>& items, const QString& title);
// A scrolling list of exactly these widgets with 16 of space below the last.
QScrollArea* generateListView(const QList<QWidget*>& items);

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
