/*
 * Shows a list or a map of texts as cards and edits the page's own copy of them until the page
 * closes. The derived page holds the items; InputPageBase turns clicks and drops into handlers
 * that call the derived overrides, and refresh() then pushes rows() into the model, whose roles
 * the delegate reads to paint and to hit-test. Selection takes another route: handlers write it to
 * the element host, and the watch made in build() copies it into selection_ and refreshes. build()
 * calls virtual functions, so the derived constructors run it last, once their items are set.
 */
#include "widgets/input_page.h"

#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/dialog.h"
#include "widgets/element_id.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>

#include <cmath>

namespace qv {

namespace {
constexpr int kInputPageSide = 16; // list padding left, top and right
constexpr int kBottom = 80;        // below the last row, clear of a floating button
// Side of the check box square before checkRect() grows it for clicks; paint() insets it by 3 on
// each side, so the drawn circle gets 18.
constexpr int kInputPageCheck = 24;
} // namespace

// ---- InputItemsModel -----------------------------------------------------------------------------------

void InputItemsModel::setRows(const QList<Row>& rows, const OrderedSet<QString>& selection) {
    // With the same keys in the same order, count and positions are unchanged too, so PositionRole
    // and the extra height of the first and last rows still hold and no reset is needed.
    const bool sameKeys =
        rows.size() == rows_.size() && std::equal(rows.begin(), rows.end(), rows_.begin(),
                                                  [](const Row& a, const Row& b) { return a.key == b.key; });
    // EditingRole is derived from the whole selection, so going from empty to non-empty or back
    // affects each row, not just the one toggled. It is worked out here, before selection_ is
    // overwritten.
    const bool editingChanged = selection.isEmpty() != selection_.isEmpty();
    if (!sameKeys) {
        // A user's edit (add, delete, move, reset) of a short list: the rows are laid out again.
        beginResetModel();
        rows_ = rows;
        selection_ = selection;
        endResetModel();
        return;
    }
    for (int r = 0; r < rows.size(); ++r) {
        const bool wasSelected = selection_.contains(rows_[r].key),
                   isSelected = selection.contains(rows[r].key);
        if (!(rows[r] == rows_[r]) || wasSelected != isSelected || editingChanged) {
            rows_[r] = rows[r];
            selection_ = selection;
            emit dataChanged(index(r), index(r));
        }
    }
    selection_ = selection;
}

// A flat list: a valid parent is a row, and rows have no children.
int InputItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant InputItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& r = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return r.title;
    case SubtitleRole:
        return r.subtitle;
    case KeyRole:
        return r.key;
    case SelectedRole:
        return selection_.contains(r.key);
    case EditingRole:
        return !selection_.isEmpty();
    // Tells the delegate which corners to round and where to add outer space. With three rows the
    // values are start, middle, end; a single row is both ends at once. It travels as an int,
    // which the delegate casts back to ItemPosition.
    case PositionRole: {
        const int n = int(rows_.size()), i = index.row();
        ItemPosition p = ItemPosition::middle;
        if (n == 1)
            p = ItemPosition::startAndEnd;
        else if (i == 0)
            p = ItemPosition::start;
        else if (i == n - 1)
            p = ItemPosition::end;
        return int(p);
    }
    default:
        return {};
    }
}

// ---- InputItemDelegate -------------------------------------------------------------------------------

InputItemDelegate::InputItemDelegate(ViewContext& ctx, QObject* parent)
    : QStyledItemDelegate(parent), ctx_(ctx) {}

// The part of a row that is drawn and clickable. The outer space of the group lies inside the
// first and last rows, so the amounts taken off here must equal those sizeHint() adds: a single
// row of 54 is given 54 + 16 + 80 = 150, and the card inside it is 54 high again.
QRect InputItemDelegate::cardRect(const QRect& rowRect, const QModelIndex& index) const {
    const auto pos = ItemPosition(index.data(InputItemsModel::PositionRole).toInt());
    const bool first = pos == ItemPosition::start || pos == ItemPosition::startAndEnd;
    const bool last = pos == ItemPosition::end || pos == ItemPosition::startAndEnd;
    return rowRect.adjusted(kInputPageSide, first ? kInputPageSide : 0, -kInputPageSide, last ? -kBottom : 0);
}

QRect InputItemDelegate::checkRect(const QRect& rowRect, const QModelIndex& index) const {
    const QRect card = cardRect(rowRect, index);
    // The box ends 24 short of the card's right edge (the + 1 is there because QRect::right() is
    // left + width - 1). Growing it by 8 on each side makes a 40 by 40 click target that ends 16
    // short of the edge; paint() shrinks it by the same 8 to get the box back.
    return QRect(card.right() - 16 - 8 - kInputPageCheck + 1, card.center().y() - kInputPageCheck / 2,
                 kInputPageCheck, kInputPageCheck)
        .adjusted(-8, -8, 8, 8);
}

QSize InputItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Theme& t = ctx_.theme();
    qreal text = QFontMetricsF(t.font(TextStyle::bodyLarge)).height();
    if (!index.data(InputItemsModel::SubtitleRole).toString().isEmpty())
        text += QFontMetricsF(t.font(TextStyle::bodyMedium)).height();
    // Text heights of 24 and 20 give 44 + 12 + 8 = 64, while a title of 24 alone gives 44 and is
    // raised to the minimum of 54.
    int h = std::max(54, int(std::ceil(text)) + 2 * 6 + 8);
    const auto pos = ItemPosition(index.data(InputItemsModel::PositionRole).toInt());
    // Same cases and amounts as in cardRect(); changing one without the other would stretch or
    // squash the end cards.
    if (pos == ItemPosition::start || pos == ItemPosition::startAndEnd) h += kInputPageSide;
    if (pos == ItemPosition::end || pos == ItemPosition::startAndEnd) h += kBottom;
    // The fallback width serves a view that has not been given a width yet.
    return {option.rect.width() > 0 ? option.rect.width() : 300, h};
}

void InputItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const Theme& t = ctx_.theme();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect, index);
    const auto pos = ItemPosition(index.data(InputItemsModel::PositionRole).toInt());
    const bool top = pos == ItemPosition::start || pos == ItemPosition::startAndEnd;
    const bool bottom = pos == ItemPosition::end || pos == ItemPosition::startAndEnd;
    const bool selected = index.data(InputItemsModel::SelectedRole).toBool();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const CardLook look = cardLook(t, CommonCardType::filled, selected, false, hovered);

    paintGroupRowCard(*p, t, card, look, hovered, top, bottom);

    // The round check box at the end.
    const QRect check = checkRect(option.rect, index).adjusted(8, 8, -8, -8);
    paintGroupRowCheck(*p, t, QRectF(check).adjusted(3, 3, -3, -3), selected);

    // Title and subtitle, plain text.
    const QRect text(card.left() + 16, card.top(), check.left() - 16 - card.left() - 16, card.height());
    const QString title = index.data(InputItemsModel::TitleRole).toString();
    const QString subtitle = index.data(InputItemsModel::SubtitleRole).toString();
    const QFont tf = t.font(TextStyle::bodyLarge), sf = t.font(TextStyle::bodyMedium);
    const int th = QFontMetrics(tf).height(), sh = subtitle.isEmpty() ? 0 : QFontMetrics(sf).height();
    // Centres title and subtitle as one block; without a subtitle sh is 0 and the title alone is
    // centred.
    const int y = text.top() + (text.height() - th - sh) / 2;
    p->setFont(tf);
    // A card look that uses the muted onSurfaceVariant colour would make the title as pale as the
    // subtitle, so it is swapped for onSurface; other foregrounds are kept.
    p->setPen(look.foreground == t.color(SchemeRole::onSurfaceVariant) ? t.color(SchemeRole::onSurface)
                                                                       : look.foreground);
    // The width can go below zero in a very narrow list, hence the clamp before eliding.
    p->drawText(QRect(text.left(), y, text.width(), th), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(tf).elidedText(title, Qt::ElideRight, std::max(0, text.width())));
    if (!subtitle.isEmpty()) {
        p->setFont(sf);
        p->setPen(t.color(SchemeRole::onSurfaceVariant));
        p->drawText(QRect(text.left(), y + th, text.width(), sh), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(sf).elidedText(subtitle, Qt::ElideRight, std::max(0, text.width())));
    }
    p->restore();
}

bool InputItemDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    // Acts on release of the left button; other events are returned as unhandled.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return false;
    const QPoint at = me->position().toPoint();
    // The spacing around the group belongs to the first and last rows, so without this test a
    // click in the 80 below the last card would open that entry.
    if (!cardRect(option.rect, index).contains(at)) return false;
    const QString key = index.data(InputItemsModel::KeyRole).toString();
    const bool editing = index.data(InputItemsModel::EditingRole).toBool();
    // While something is selected a click anywhere on the card toggles it; with an empty selection
    // only the check box area does, and the rest of the card opens the entry for editing.
    if (checkRect(option.rect, index).contains(at) || editing) {
        if (onSelected) onSelected(key);
    } else if (onPressed) {
        onPressed(key);
    }
    return true;
}

// ---- InputPageBase -----------------------------------------------------------------------------------

InputPageBase::InputPageBase(ViewContext& ctx, QString title, QWidget* parent)
    : QWidget(parent), ctx_(ctx), title_(std::move(title)), selectionKey_(freshElementId(ctx.clock())) {}

// Does not touch selection_: the new set goes to the element host and comes back through the watch
// made in build(), which is where selection_ is assigned and the page refreshed.
void InputPageBase::setSelection(OrderedSet<QString> selection) {
    ctx_.elements().setSelection(selectionKey_, std::move(selection));
}

// Must be called from the derived constructor after its items and text builders are set. It ends
// in refresh(), which calls rows() and changed(); these are pure virtual here, so calling it from
// the InputPageBase constructor would not work.
void InputPageBase::build() {
    setObjectName(QStringLiteral("inputPage"));
    const AppLocalizations& l10n = ctx_.l10n();

    deleteButton_ = new CommonIconButton(ctx_, CommonIconButton::Kind::tonal, icons::glyph(icons::delete_));
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    resetButton_ = new CommonIconButton(ctx_, CommonIconButton::Kind::tonal, icons::glyph(icons::replay));
    resetButton_->setObjectName(QStringLiteral("resetButton"));
    selectAllButton_ = new CommonButton(ctx_, CommonButton::Kind::filled, l10n.selectAll());
    selectAllButton_->setObjectName(QStringLiteral("selectAllButton"));
    addButton_ = new CommonButton(ctx_, CommonButton::Kind::tonal, l10n.add());
    addButton_->setObjectName(QStringLiteral("addButton"));
    connect(deleteButton_, &QAbstractButton::clicked, this, [this] { handleDelete(); });
    connect(resetButton_, &QAbstractButton::clicked, this, [this] { handleReset(); });
    connect(selectAllButton_, &QAbstractButton::clicked, this, [this] { handleSelectAll(); });
    // No key means a new entry; the delegate's onPressed passes the key of the entry to edit.
    connect(addButton_, &QAbstractButton::clicked, this, [this] { handleAddOrEdit(std::nullopt); });

    // Puts two buttons in one slot without a gap. refresh() shows at most one of delete and reset,
    // and exactly one of select all and add, so each pair looks like a single button that changes.
    const auto pair = [](QWidget* first, QWidget* second) {
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(first);
        l->addWidget(second);
        return row;
    };
    auto* iconRow = pair(deleteButton_, resetButton_);
    auto* buttonRow = pair(selectAllButton_, addButton_);
    auto* actions = new QWidget;
    auto* al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(2);
    al->addWidget(new CommonMinIconButtonTheme(iconRow));
    al->addWidget(new CommonMinFilledButtonTheme(buttonRow));
    al->addSpacing(8);

    auto* body = new QWidget;
    auto* stack = new QStackedLayout(body);
    list_ = new QListView(body);
    list_->setObjectName(QStringLiteral("inputList"));
    list_->setFrameShape(QFrame::NoFrame);
    // Mouse tracking and the hover attribute let the view report State_MouseOver, which paint()
    // uses for the hovered look.
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    // Qt's own selection stays off because the selected keys are kept in the model and drawn from
    // SelectedRole.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    // Drops land between rows instead of replacing the row under the pointer.
    list_->setDragDropOverwriteMode(false);
    list_->setDropIndicatorShown(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model_ = new InputItemsModel(this);
    // The model does not reorder its own rows on this call: the page moves the item and the new
    // order returns through setRows().
    model_->onReorder = [this](int from, int to) { handleReorder(from, to); };
    // setModel() and setItemDelegate() do not take ownership, so the model is parented to the page
    // and the delegate to the list.
    auto* delegate = new InputItemDelegate(ctx_, list_);
    delegate->onSelected = [this](const QString& key) { handleSelected(key); };
    delegate->onPressed = [this](const QString& key) { handleAddOrEdit(key); };
    list_->setModel(model_);
    list_->setItemDelegate(delegate);
    empty_ = new NullStatus(ctx_, l10n.noData());
    empty_->setObjectName(QStringLiteral("inputEmpty"));
    stack->addWidget(list_);
    stack->addWidget(empty_);

    onRetranslate(ctx_, this, [this] {
        const AppLocalizations& texts = ctx_.l10n();
        selectAllButton_->setText(texts.selectAll());
        addButton_->setText(texts.add());
        static_cast<NullStatus*>(empty_)->setLabel(texts.noData());
        // Translated labels differ in width, so the layout is asked to measure the buttons again.
        selectAllButton_->updateGeometry();
        addButton_->updateGeometry();
    });

    scaffold_ = CommonScaffold::base(ctx_, title_, {actions}, body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold_);

    // The page never pops by itself: back clears a selection or closes with the items.
    new CommonPopScope(this, [this]() -> QCoro::Task<bool> {
        handleBack();
        co_return false;
    });
    // The selection lives with the element host while the page does.
    selectionWatch_ = ctx_.elements().watchSelection(selectionKey_, [this](const OrderedSet<QString>& next) {
        selection_ = next;
        refresh();
    });
    // A colour change needs a repaint only, but a change of metrics alters the font heights behind
    // sizeHint(), so the rows must be laid out again.
    connect(&ctx_.theme(), &Theme::changed, list_->viewport(), qOverload<>(&QWidget::update));
    connect(&ctx_.theme(), &Theme::metricsChanged, list_, [this] { list_->doItemsLayout(); });
    refresh();
}

// Brings the model, the buttons and the list or empty state in line with the items and selection.
// Call it after each change to the items, since the derived pages do not announce changes
// themselves.
void InputPageBase::refresh() {
    if (!model_) return;
    const OrderedSet<QString>& sel = selection();
    // Comes first, because the choice of list or empty state below reads the model's new row
    // count.
    model_->setRows(rows(), sel);
    const bool any = !sel.isEmpty();
    deleteButton_->setVisible(any);
    resetButton_->setVisible(!any && changed());
    selectAllButton_->setVisible(any);
    addButton_->setVisible(!any);
    auto* stack = static_cast<QStackedLayout*>(list_->parentWidget()->layout());
    stack->setCurrentWidget(model_->rowCount() == 0 ? empty_ : static_cast<QWidget*>(list_));
}

void InputPageBase::handleSelected(const QString& key) {
    OrderedSet<QString> next = selection();
    // Toggles: a key that could be removed was selected, otherwise it is added.
    if (!next.remove(key)) next.insert(key);
    setSelection(std::move(next));
}

void InputPageBase::handleSelectAll() {
    const QList<QString> all = keys();
    const OrderedSet<QString>& sel = selection();
    // Pressing the button with a, b of a, b, c selected selects all three; pressing it again
    // clears the selection, which also ends editing mode.
    const bool everything =
        sel.size() == all.size() &&
        std::all_of(all.begin(), all.end(), [&](const QString& k) { return sel.contains(k); });
    setSelection(everything ? OrderedSet<QString>() : OrderedSet<QString>(all));
}

void InputPageBase::handleDelete() {
    // selection() is a reference to the live set, so the items are removed before it is cleared;
    // the other way round there could be no keys left to remove.
    removeKeys(selection());
    setSelection({});
    refresh();
}

QCoro::Task<void> InputPageBase::handleReset() {
    // The page can be destroyed while the question is open; the QPointer then turns null and the
    // coroutine ends without touching it.
    QPointer<InputPageBase> self(this);
    const QString tip = ctx_.l10n().resetPageChangesTip();
    std::optional<bool> ok;
    if (ctx_.elements().showsMessages()) {
        auto asking = ctx_.elements().showMessage(tip);
        ok = co_await std::move(asking);
    } else {
        // Without the shell's dialogs (element tests, the gallery) the same question in a dialog frame.
        auto* text = new QLabel(tip);
        // Keeps the text literal, so that characters such as < are not read as markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(ctx_.theme().font(TextStyle::bodyMedium));
        auto* cancel = new CommonButton(ctx_, CommonButton::Kind::text, ctx_.l10n().cancel());
        auto* confirm = new CommonButton(ctx_, CommonButton::Kind::text, ctx_.l10n().confirm());
        confirm->setObjectName(QStringLiteral("confirmButton"));
        auto* dialog = new CommonDialog(ctx_, ctx_.l10n().tip(), text, {cancel, confirm});
        // The closing value is a bool in a QVariant, matching the show<bool> awaited below.
        connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(QVariant(false)); });
        connect(confirm, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(QVariant(true)); });
        auto asking = CommonDialog::show<bool>(ctx_, dialog);
        ok = co_await std::move(asking);
    }
    // Comparing the optional with true treats a dialog dismissed without an answer like a refusal.
    if (!self || ok != true) co_return;
    restore();
    refresh();
}

void InputPageBase::handleReorder(int from, int to) {
    const int n = int(keys().size());
    // Here to is the gap in front of a row, so it may equal n, meaning after the last row, while
    // from must be an existing row.
    if (from < 0 || from >= n || to < 0 || to > n) return;
    // Taking the row out shifts the later ones up by one. Moving row 0 of a, b, c, d to gap 3
    // becomes index 2 and gives b, c, a, d; for row 1, gaps 1 and 2 both mean staying put.
    if (from < to) --to;
    if (from == to) return;
    move(from, to);
    refresh();
}

QCoro::Task<void> InputPageBase::handleAddOrEdit(std::optional<QString> key) {
    QPointer<InputPageBase> self(this);
    auto editing = addOrEdit(std::move(key));
    co_await std::move(editing);
    // The derived addOrEdit() changes the items without redrawing, and the page may have gone
    // while its dialog was open. After a cancel this refresh finds nothing new.
    if (self) refresh();
}

// The first back with a selection only clears it; the next one pops the page and hands result() to
// whoever awaits open().
void InputPageBase::handleBack() {
    if (!selection().isEmpty()) {
        setSelection({});
        return;
    }
    safeNestedPop(this, result());
}

// ---- ListInputPage -----------------------------------------------------------------------------------

ListInputPage::ListInputPage(ViewContext& ctx, QString title, QStringList items,
                             std::function<QString(const QString&)> titleBuilder, QWidget* parent)
    : InputPageBase(ctx, std::move(title), parent), items_(items), origin_(items),
      titleBuilder_(std::move(titleBuilder)) {
    // Last, because it already calls rows(), which needs items_ and titleBuilder_.
    build();
}

QList<InputItemsModel::Row> ListInputPage::rows() const {
    QList<InputItemsModel::Row> out;
    out.reserve(items_.size());
    // The text serves as its own key, so equal texts are selected and removed together.
    for (const QString& item : items_)
        out.append({item, titleBuilder_ ? titleBuilder_(item) : item, {}});
    return out;
}

void ListInputPage::removeKeys(const OrderedSet<QString>& keys) {
    items_.removeIf([&](const QString& i) { return keys.contains(i); });
}

// Receives the final index, already corrected by handleReorder(), which is what QList::move()
// expects.
void ListInputPage::move(int from, int to) {
    QStringList next = items_;
    next.move(from, to);
    items_ = next;
}

QCoro::Task<void> ListInputPage::addOrEdit(std::optional<QString> key) {
    QPointer<ListInputPage> self(this);
    const AppLocalizations& l10n = ctx_.l10n();
    const QStringList current = items_;
    const std::optional<QString> edited = key;
    editor::Field field{l10n.value(), edited.value_or(QString()), std::nullopt};
    const QString exists = l10n.existsTip(QStringLiteral("Value"));
    // Runs while the dialog is open, so it captures copies. Returning nullopt accepts the text:
    // with a and b in the list, editing a accepts a unchanged but answers b with the message.
    field.validator = [current, edited,
                       exists](const std::optional<QString>& text) -> std::optional<QString> {
        const QString t = text.value_or(QString());
        if (edited && t == *edited) return std::nullopt;
        if (current.contains(t)) return exists;
        return std::nullopt;
    };
    auto asking = AddDialog::openValue(ctx_, edited ? l10n.edit() : l10n.add(), field);
    const std::optional<QString> value = co_await std::move(asking);
    if (!self || !value) co_return;
    // Starts from the items as they are now, not from the copy taken before the wait. An edit
    // keeps its place in the list, and if the edited text is no longer there nothing changes.
    QStringList next = self->items_;
    if (!edited) {
        next.append(*value);
    } else if (const qsizetype at = next.indexOf(*edited); at >= 0) {
        next[at] = *value;
    }
    self->items_ = next;
}

QCoro::Task<std::optional<QStringList>>
ListInputPage::open(ViewContext& ctx, Navigator* navigator, QString title, QStringList items,
                    std::function<QString(const QString&)> titleBuilder) {
    auto* page = new ListInputPage(ctx, std::move(title), std::move(items), std::move(titleBuilder));
    // The type asked for must match what result() wraps, here a QStringList.
    auto pushed = navigator->pushFor<QStringList>(page);
    std::optional<QStringList> result = co_await std::move(pushed);
    co_return result;
}

// ---- MapInputPage ------------------------------------------------------------------------------------

MapInputPage::MapInputPage(ViewContext& ctx, QString title, Map map, EntryText titleBuilder,
                           EntryText subtitleBuilder, QWidget* parent)
    : InputPageBase(ctx, std::move(title), parent), titleBuilder_(std::move(titleBuilder)),
      subtitleBuilder_(std::move(subtitleBuilder)) {
    // Serials run 1, 2, 3 in map order, and origin_ copies them, so an untouched entry can be
    // recognised later by its number.
    for (const QString& k : map.keys())
        entries_.append({nextSerial_++, k, map.value(k)});
    origin_ = entries_;
    build();
}

MapInputPage::Map MapInputPage::map() const {
    Map out;
    for (const Entry& e : entries_)
        out.insert(e.key, e.value);
    return out;
}

QVariant MapInputPage::result() const {
    // Map is not a type QVariant has a constructor for, so it goes in through fromValue(); open()
    // asks for the same type.
    return QVariant::fromValue(map());
}

QList<InputItemsModel::Row> MapInputPage::rows() const {
    QList<InputItemsModel::Row> out;
    for (const Entry& e : entries_)
        out.append({e.key, titleBuilder_ ? titleBuilder_(e.key, e.value) : e.key,
                    subtitleBuilder_ ? subtitleBuilder_(e.key, e.value) : e.value});
    return out;
}

QList<QString> MapInputPage::keys() const {
    QList<QString> out;
    for (const Entry& e : entries_)
        out.append(e.key);
    return out;
}

// Compares serials by position. From 1, 2, 3 a move gives 2, 1, 3 and counts as a change until it
// is moved back; editing the second entry gives 1, 4, 3, which stays a change until a reset.
bool MapInputPage::changed() const {
    if (entries_.size() != origin_.size()) return true;
    for (qsizetype i = 0; i < entries_.size(); ++i)
        if (entries_[i].serial != origin_[i].serial) return true;
    return false;
}

void MapInputPage::removeKeys(const OrderedSet<QString>& keys) {
    entries_.removeIf([&](const Entry& e) { return keys.contains(e.key); });
}

void MapInputPage::move(int from, int to) {
    entries_.move(from, to);
}

QCoro::Task<void> MapInputPage::addOrEdit(std::optional<QString> key) {
    QPointer<MapInputPage> self(this);
    const AppLocalizations& l10n = ctx_.l10n();
    const QList<QString> current = keys();
    const std::optional<QString> edited = key;
    QString value;
    // Finds the present value to prefill the second field; for a new entry it stays empty.
    for (const Entry& e : entries_)
        if (edited && e.key == *edited) value = e.value;
    editor::Field keyField{l10n.key(), edited.value_or(QString()), std::nullopt};
    const QString exists = l10n.existsTip(QStringLiteral("Key"));
    // Keeps keys unique, which map() relies on: inserting a second entry with the same key would
    // not give two entries.
    keyField.validator = [current, edited,
                          exists](const std::optional<QString>& text) -> std::optional<QString> {
        const QString t = text.value_or(QString());
        if (edited && t == *edited) return std::nullopt;
        if (current.contains(t)) return exists;
        return std::nullopt;
    };
    // No validator is set, so several keys may share a value.
    editor::Field valueField{l10n.value(), value, std::nullopt};
    auto asking = AddDialog::openPair(ctx_, edited ? l10n.edit() : l10n.add(), keyField, valueField);
    const std::optional<std::pair<QString, QString>> pair = co_await std::move(asking);
    if (!self || !pair) co_return;
    QList<Entry> next = self->entries_;
    // An edit also takes a new serial, which is how changed() notices it. It is drawn after the
    // cancel check, and restore() does not wind the counter back, so it cannot match a serial in
    // origin_.
    const Entry fresh{self->nextSerial_++, pair->first, pair->second};
    if (!edited) {
        next.append(fresh);
    } else {
        for (Entry& e : next)
            if (e.key == *edited) {
                e = fresh;
                // Keys are unique, so the first match is the entry, and replacing it in place
                // keeps its position.
                break;
            }
    }
    self->entries_ = next;
}

QCoro::Task<std::optional<MapInputPage::Map>> MapInputPage::open(ViewContext& ctx, Navigator* navigator,
                                                                 QString title, Map map,
                                                                 EntryText titleBuilder,
                                                                 EntryText subtitleBuilder) {
    auto* page = new MapInputPage(ctx, std::move(title), std::move(map), std::move(titleBuilder),
                                  std::move(subtitleBuilder));
    // Map must be the type that result() stores, or the value could not be read back from the
    // QVariant.
    auto pushed = navigator->pushFor<Map>(page);
    std::optional<Map> result = co_await std::move(pushed);
    co_return result;
}

} // namespace qv
