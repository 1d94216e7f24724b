/*
 * Edits the list of excluded network names: adding, renaming, deleting and reordering by drag. The
 * names live in a state provider and the selection in the context's element store, under a key of
 * this view; the view keeps no copy of either. An action writes to one of these two stores, and
 * the watches set up in the constructor then call refresh, which rebuilds the rows and the
 * buttons. While something is selected the page is in selection mode: the add button gives way to
 * delete and select all, and pressing a row toggles it.
 */
#include "views/config/on_demand_view.h"

#include "providers/state/config_state.h"
#include "widgets/buttons.h"
#include "widgets/element_host.h"
#include "widgets/element_id.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/input_page.h"
#include "widgets/list_section.h"
#include "widgets/scaffold.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {
// The longest name the dialog takes.
constexpr int kSsidMaxLength = 32;

// The list page's rows, each name whole in its tooltip (a long one is cut on the row).
class OnDemandItemsModel final : public InputItemsModel {
public:
    using InputItemsModel::InputItemsModel;
    // The tooltip is answered with the title, and every other role goes to the base model
    // unchanged.
    QVariant data(const QModelIndex& index, int role) const override {
        return InputItemsModel::data(index, role == Qt::ToolTipRole ? int(TitleRole) : role);
    }
};
} // namespace

QStringList withSsid(const QStringList& names, const std::optional<QString>& edited, const QString& name) {
    // A rename to the same name returns the list as it is, so the entry keeps its place.
    if (edited && *edited == name) return names;
    // The edited name is dropped and the new one goes to the end: renaming b to d in a, b, c gives
    // a, c, d. Repeats already in the list are reduced to their first occurrence on the way.
    QStringList out;
    for (const QString& n : names)
        if (!out.contains(n) && (!edited || n != *edited)) out.append(n);
    out.append(name);
    return out;
}

QStringList movedSsid(const QStringList& names, int from, int to) {
    if (from < 0 || from >= names.size()) return names;
    // The target counts positions before the row is taken out, so a move downwards shifts it by
    // one. In a, b, c, d a move from 0 to 3 becomes an insertion at 2 and gives b, c, a, d; a move
    // from 3 to 1 needs no shift and gives a, d, b, c.
    if (from < to) --to;
    QStringList out = names;
    const QString name = out.takeAt(from);
    // A target outside the list is brought to the nearest end, while a source outside it has
    // already returned the list unchanged.
    out.insert(std::clamp(to, 0, int(out.size())), name);
    return out;
}

// The selection key is made anew for each view, so two open views do not share a selection.
OnDemandView::OnDemandView(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), selectionKey_(freshElementId(ctx.clock())) {
    setObjectName(QStringLiteral("onDemandView"));
    const AppLocalizations& l = ctx.l10n();
    deleteButton_ = new CommonIconButton(ctx, CommonIconButton::Kind::tonal, icons::glyph(icons::delete_));
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    selectAllButton_ = new CommonButton(ctx, CommonButton::Kind::filled, l.selectAll());
    selectAllButton_->setObjectName(QStringLiteral("selectAllButton"));
    addButton_ = new CommonButton(ctx, CommonButton::Kind::tonal, l.add());
    addButton_->setObjectName(QStringLiteral("addButton"));
    connect(deleteButton_, &QAbstractButton::clicked, this, [this] { deleteSelected(); });
    connect(selectAllButton_, &QAbstractButton::clicked, this, [this] { selectAll(); });
    connect(addButton_, &QAbstractButton::clicked, this, [this] { auto adding = addOrEdit(std::nullopt); });

    header_ = new ListHeader(ctx, l.excludeSsids());
    header_->setObjectName(QStringLiteral("ssidHeader"));
    // One box of the three, so that the hidden ones take no room.
    actions_ = new QWidget;
    auto* buttons = new QHBoxLayout(actions_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    for (QWidget* b : std::initializer_list<QWidget*>{deleteButton_, selectAllButton_, addButton_})
        buttons->addWidget(b);
    header_->setActions({actions_});

    auto* body = new QWidget;
    stack_ = new QStackedLayout;
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("ssidList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    // Qt's own selection is off, because the chosen names are kept in the element store and drawn
    // from the model's rows.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    // Without overwriting, a drop goes between rows and does not replace the row under it.
    list_->setDragDropOverwriteMode(false);
    list_->setDropIndicatorShown(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model_ = new OnDemandItemsModel(this);
    // A drop changes the stored list, and the rows follow from there through refresh.
    model_->onReorder = [this](int from, int to) { reorder(from, to); };
    // Both callbacks carry the name and not a row number, so they still mean the same entry after
    // the list has changed.
    auto* delegate = new InputItemDelegate(ctx, list_);
    delegate->onSelected = [this](const QString& name) { toggle(name); };
    delegate->onPressed = [this](const QString& name) { auto editing = addOrEdit(name); };
    list_->setModel(model_);
    list_->setItemDelegate(delegate);
    auto* empty = new NullStatus(ctx, l.ssidsEmpty());
    empty->setObjectName(QStringLiteral("ssidEmpty"));
    // The order matters: refresh and isEmptyShown use index 0 for the list and 1 for the empty
    // notice.
    stack_->addWidget(list_);
    stack_->addWidget(empty);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addLayout(stack_, 1);

    auto* scaffold = CommonScaffold::base(ctx, l.onDemand(), {}, body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    onRetranslate(ctx, this, [this, scaffold, empty] {
        const AppLocalizations& texts = ctx_.l10n();
        scaffold->setTitle(texts.onDemand());
        header_->setTitle(texts.excludeSsids());
        header_->setSubTitle(texts.excludeSsidsDesc());
        empty->setLabel(texts.ssidsEmpty());
        selectAllButton_->setText(texts.selectAll());
        addButton_->setText(texts.add());
    });
    // The two sources of the page: a change of the names or of the selection leads to the same
    // full refresh.
    bindState(ctx, excludeSSIDsProvider, this, [this](const QList<QString>&) { refresh(); });
    selectionWatch_ =
        ctx.elements().watchSelection(selectionKey_, [this](const OrderedSet<QString>&) { refresh(); });
}

bool OnDemandView::isEmptyShown() const {
    return stack_->currentIndex() == 1;
}

OrderedSet<QString> OnDemandView::selection() const {
    return ctx_.elements().selection(selectionKey_);
}

void OnDemandView::refresh() {
    const QStringList names = ctx_.state().read(excludeSSIDsProvider);
    const OrderedSet<QString> chosen = selection();
    // The name serves as both key and title of a row, which is why the delegate's callbacks can
    // hand it straight to toggle and addOrEdit.
    QList<InputItemsModel::Row> rows;
    rows.reserve(names.size());
    for (const QString& name : names)
        rows.append({name, name, {}});
    model_->setRows(rows, chosen);
    stack_->setCurrentIndex(names.isEmpty() ? 1 : 0);
    // The three buttons never show together: either delete and select all, or add alone.
    const bool selecting = !chosen.isEmpty();
    deleteButton_->setVisible(selecting);
    selectAllButton_->setVisible(selecting);
    addButton_->setVisible(!selecting);
    // Hiding and showing changes the width the box needs, so it is resized first and then given to
    // the header again.
    actions_->adjustSize();
    header_->setActions({actions_});
}

QCoro::Task<void> OnDemandView::addOrEdit(std::optional<QString> name) {
    // In selection mode no dialog opens: a pressed row is toggled, and a call without a name does
    // nothing.
    if (!selection().isEmpty()) {
        if (name) toggle(*name);
        co_return;
    }
    QPointer<OnDemandView> self(this);
    ViewContext& ctx = ctx_;
    const QStringList names = ctx.state().read(excludeSSIDsProvider);
    const AppLocalizations& l = ctx.l10n();
    InputDialogProps props;
    props.title = name ? l.editSsid() : l.addSsid();
    props.value = name.value_or(QString());
    props.maxLength = kSsidMaxLength;
    // Gives the error to show, or nothing when the text is acceptable. An entry may keep its own
    // name while being edited, but not take that of another one. The names are captured by value,
    // as they stood when the dialog opened.
    props.validator = [names, name](const std::optional<QString>& text) -> std::optional<QString> {
        const AppLocalizations& texts = currentAppLocalizations();
        const QString label = QStringLiteral("SSID");
        if (!text || text->isEmpty()) return texts.emptyTip(label).trimmed();
        if (names.contains(*text) && (!name || *text != *name)) return texts.existsTip(label).trimmed();
        return std::nullopt;
    };
    auto asking = InputDialog::open(ctx, std::move(props));
    const std::optional<QString> entered = co_await std::move(asking);
    if (!self || !entered) co_return;
    // Read again, because the list may have changed while the dialog was open; working from the
    // earlier copy would undo that change.
    const QStringList current = ctx.state().read(excludeSSIDsProvider);
    if (name && *entered == *name) co_return;
    ctx.state().notifier(excludeSSIDsProvider).update([&](const QList<QString>&) {
        return withSsid(current, name, *entered);
    });
}

void OnDemandView::toggle(const QString& name) {
    OrderedSet<QString> next = selection();
    if (next.contains(name))
        next.remove(name);
    else
        next.insert(name);
    ctx_.elements().setSelection(selectionKey_, std::move(next));
}

void OnDemandView::selectAll() {
    const QStringList names = ctx_.state().read(excludeSSIDsProvider);
    const OrderedSet<QString> chosen = selection();
    // Acts as a toggle: with a and b listed and only a chosen, both become chosen; with both
    // chosen, the selection is cleared. An empty list leaves all true and so clears it too.
    bool all = true;
    for (const QString& n : names)
        all = all && chosen.contains(n);
    ctx_.elements().setSelection(selectionKey_, all ? OrderedSet<QString>() : OrderedSet<QString>(names));
}

void OnDemandView::deleteSelected() {
    const OrderedSet<QString> chosen = selection();
    ctx_.state().notifier(excludeSSIDsProvider).update([&chosen](const QList<QString>& names) {
        QList<QString> kept;
        for (const QString& n : names)
            if (!chosen.contains(n)) kept.append(n);
        return kept;
    });
    // The names are gone from the list but still in the selection, so it has to be emptied as
    // well; that ends selection mode and brings the add button back.
    ctx_.elements().setSelection(selectionKey_, {});
}

void OnDemandView::reorder(int from, int to) {
    // The positions come from the shown rows, which refresh builds in the stored order, so they
    // fit the stored list directly.
    ctx_.state().notifier(excludeSSIDsProvider).update([from, to](const QList<QString>& names) {
        return movedSsid(names, from, to);
    });
}

} // namespace qv
