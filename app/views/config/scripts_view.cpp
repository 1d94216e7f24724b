/*
 * Lists the stored scripts as rows with at most one selected, and reads, saves and deletes them
 * through the overrides port. A selection change is written to the element host, whose watch
 * callback stores it in selection_ and refreshes the buttons and row marks. Script data likewise
 * flows one way, from scriptsProvider into apply(), which rebuilds the rows. Editing and deleting
 * are coroutines that can outlive the view, so after a wait they rely on the context and guarded
 * pointers, and the save is static and needs no view.
 */
#include "views/config/scripts_view.h"

#include "database/storage_notifiers.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/global_services.h"
#include "views/editor/editor_page.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/decorated_list_item.h"
#include "widgets/element_id.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// A script's label in the body-large style, wrapped to at most three lines.
QLabel* scriptsViewLabel(ViewContext& ctx, const QString& text) {
    auto* label = new QLabel(text);
    // Labels are typed by the user, so markup in one must appear as plain characters.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ctx.theme().font(TextStyle::bodyLarge));
    label->setMaximumHeight(int(std::ceil(ctx.theme().lineHeight(TextStyle::bodyLarge) * 3)));
    // Presses pass through the label to the row beneath, which handles the selection.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A message with Confirm only, awaited.
QCoro::Task<void> scriptsViewTell(ViewContext& ctx, QString text) {
    GlobalServices* services = ctx.services();
    if (!services) co_return;
    auto asking = services->showMessage(text);
    co_await std::move(asking);
}

// A script may keep the label it was opened with; without this exception, saving it unrenamed
// would be refused as a duplicate of itself.
bool scriptsViewLabelTaken(ViewContext& ctx, const std::optional<Script>& opening, const QString& label) {
    if (opening && opening->label == label) return false;
    return ctx.state().notifier(scriptsProvider).isExits(label);
}

// Leaving the editor: a changed text asks whether to save; Confirm starts the save and keeps the editor.
QCoro::Task<bool> scriptsViewLeave(ViewContext& ctx, QPointer<EditorPage> editor,
                                   std::optional<Script> opening, QString openingText, QString title,
                                   QString text) {
    // True lets the editor close and false keeps it open. An unchanged text leaves without a
    // question.
    if (text == openingText) co_return true;
    GlobalServices* services = ctx.services();
    if (!services) co_return true;
    auto asking = services->showMessage(ctx.l10n().saveChanges());
    const std::optional<bool> answer = co_await std::move(asking);
    // Declining or dismissing the question leaves without saving, and so does an editor that has
    // gone in the meantime.
    if (answer != true || !editor) co_return true;
    // The save runs on its own and closes the editor once it has succeeded. Returning true here as
    // well would close the page while the save may still be asking for a name.
    runUnwaited(ScriptsView::save(ctx, editor, std::move(opening), std::move(title), std::move(text)),
                QStringLiteral("saving a script"));
    co_return false;
}

} // namespace

// The starting function returns its configuration unchanged, so a new script has no effect until
// it is edited.
QString newScriptText() {
    return QStringLiteral("const main = (config) => {\n  return config;\n}");
}

ScriptsView::ScriptsView(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), selectionKey_(freshElementId(ctx.clock())) {
    setObjectName(QStringLiteral("scriptsView"));
    const AppLocalizations& l = ctx.l10n();

    delete_ = new CommonIconButton(ctx, CommonIconButton::Kind::tonal, icons::glyph(icons::delete_));
    delete_->setObjectName(QStringLiteral("deleteScript"));
    edit_ = new CommonButton(ctx, CommonButton::Kind::filled, l.edit());
    edit_->setObjectName(QStringLiteral("editScript"));
    add_ = new CommonButton(ctx, CommonButton::Kind::tonal, l.add());
    add_->setObjectName(QStringLiteral("addScript"));
    add_->setCompact(true);
    connect(delete_, &QAbstractButton::clicked, this,
            [this] { runUnwaited(deleteSelected(), QStringLiteral("deleting a script")); });
    connect(edit_, &QAbstractButton::clicked, this, [this] { openEditor(); });
    connect(add_, &QAbstractButton::clicked, this, [this] { openEditor(); });
    auto* actions = new QWidget;
    auto* al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 8, 0);
    al->setSpacing(8);
    al->addWidget(new CommonMinIconButtonTheme(delete_));
    al->addWidget(new CommonMinFilledButtonTheme(edit_));
    al->addWidget(add_);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scriptsList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* rowsBox = new QWidget;
    rowsBox->setAutoFillBackground(false);
    column_ = new QVBoxLayout(rowsBox);
    column_->setContentsMargins(0, 16, 0, 16);
    column_->setSpacing(0);
    // The stretch stays last and pushes the rows to the top; apply() inserts each row before it.
    column_->addStretch(1);
    scroll->setWidget(rowsBox);
    list_ = scroll;

    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    empty_ = new NullStatus(ctx, l.nullTip(l.script()), new ScriptEmptyIllustration(ctx));
    empty_->setObjectName(QStringLiteral("scriptsEmpty"));
    stack_->addWidget(list_);
    stack_->addWidget(empty_);

    auto* scaffold = CommonScaffold::base(ctx, l.script(), {actions}, body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    onRetranslate(ctx, this, [this, scaffold] {
        const AppLocalizations& texts = ctx_.l10n();
        scaffold->setTitle(texts.script());
        edit_->setText(texts.edit());
        add_->setText(texts.add());
        empty_->setLabel(texts.nullTip(texts.script()));
    });
    // This callback is where selection_ gets its value, so code that changes the selection must go
    // through the element host for the buttons and rows to follow.
    selectionWatch_ = ctx.elements().watchSelection(selectionKey_, [this](const OrderedSet<QString>& next) {
        selection_ = next;
        refresh();
    });
    // While the provider has no value, the view is given an empty list and shows the empty state.
    bindState(ctx, scriptsProvider, this,
              [this](const AsyncValue<QList<Script>>& scripts) { apply(scripts.valueOr({})); });
    Navigator::setBackGuard(this, [this] { return handleBack(); });
    refresh();
}

// Ids are kept as decimal strings in the selection, so "42" becomes ScriptId(42). The first entry
// is enough, as setSelection() stores one id at most.
std::optional<ScriptId> ScriptsView::selected() const {
    if (selection_.isEmpty()) return std::nullopt;
    return ScriptId(selection_.begin()->toLongLong());
}

bool ScriptsView::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

void ScriptsView::apply(const QList<Script>& scripts) {
    // An equal list keeps the existing rows. loaded_ lets the first call through even when it
    // brings an empty list, which equals the initial scripts_.
    if (loaded_ && scripts == scripts_) return;
    loaded_ = true;
    scripts_ = scripts;
    // Deletion is deferred because a row may still be inside its own press handler when the list
    // changes.
    for (CommonSelectedListItem* row : std::as_const(rows_))
        row->deleteLater();
    rows_.clear();
    for (int i = 0; i < scripts.size(); ++i) {
        const Script& script = scripts[i];
        auto* row = new CommonSelectedListItem(ctx_, QString());
        row->setObjectName(QStringLiteral("script_") + script.id.toString());
        row->findChild<ListItem*>()->setTitleWidget(scriptsViewLabel(ctx_, script.label));
        const ScriptId id = script.id;
        row->setOnPressed([this, id] { toggle(id); });
        row->setOnSelected([this, id] { toggle(id); });
        // Index i puts the new rows in list order, ahead of the stretch and of old rows still
        // waiting to be deleted.
        column_->insertWidget(i, row);
        rows_.insert(id.value(), row);
    }
    // A script that went elsewhere (a restore, another page) leaves the selection.
    if (const std::optional<ScriptId> id = selected(); id && !rows_.contains(id->value())) setSelection({});
    refresh();
}

void ScriptsView::refresh() {
    const std::optional<ScriptId> id = selected();
    // The widget around each button is hidden rather than the button alone, so that no empty
    // wrapper keeps its place and spacing among the actions.
    delete_->parentWidget()->setVisible(id.has_value());
    edit_->parentWidget()->setVisible(id.has_value());
    add_->setVisible(!id);
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        it.value()->setSelected(id && id->value() == it.key());
    stack_->setCurrentWidget(scripts_.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
}

// Replaces the whole selection, with an empty set for no id. It leaves selection_ alone, which the
// watch callback updates.
void ScriptsView::setSelection(std::optional<ScriptId> id) {
    OrderedSet<QString> next;
    if (id) next.insert(id->toString());
    ctx_.elements().setSelection(selectionKey_, std::move(next));
}

// With 7 selected, toggling 7 clears the selection and toggling 9 moves it to 9.
void ScriptsView::toggle(ScriptId id) {
    setSelection(selected() == id ? std::nullopt : std::optional<ScriptId>(id));
}

bool ScriptsView::handleBack() {
    if (!selected()) return true;
    setSelection({});
    return false;
}

void ScriptsView::openEditor() {
    std::optional<Script> script;
    // The script is copied out of the list, so the editor works on the record as it was when
    // opened, even if the list is rebuilt meanwhile.
    if (const std::optional<ScriptId> id = selected()) script = getScript(scripts_, id);
    runForView(edit(std::move(script)), this, [] {});
}

QCoro::Task<void> ScriptsView::edit(std::optional<Script> script) {
    QPointer<ScriptsView> self(this);
    ViewContext& ctx = ctx_;
    std::optional<QString> text;
    if (script) {
        if (OverridesPort* port = ctx.ports().overrides) {
            auto reading = port->scriptText(script->id);
            text = co_await std::move(reading);
        }
    }
    // This text fills the editor and is also kept for the leave check, which compares the edited
    // text against it.
    const QString opening = text.value_or(newScriptText());
    // The view may have been destroyed while the text was read; without it there is no navigator
    // to push onto, and the edit ends here.
    Navigator* navigator = self ? Navigator::of(self) : nullptr;
    if (!navigator) co_return;
    EditorPageProps props;
    props.title = script ? script->label : QString();
    props.content = opening;
    props.languages = {Language::javaScript};
    props.supportRemoteDownload = true;
    props.titleEditable = true;
    // Both callbacks capture the context and copies of the values, not the view, because the
    // editor page calls them later, when the view may be gone.
    props.onSave = [&ctx, script](EditorPage& page, const QString& title, const QString& body) {
        runUnwaited(save(ctx, &page, script, title, body), QStringLiteral("saving a script"));
    };
    props.onPop = [&ctx, script, opening](EditorPage& page, QString title, QString body) {
        return scriptsViewLeave(ctx, &page, script, opening, std::move(title), std::move(body));
    };
    auto editing = navigator->push(new EditorPage(ctx, std::move(props)));
    co_await std::move(editing);
}

QCoro::Task<bool> ScriptsView::save(ViewContext& ctx, QPointer<EditorPage> editor,
                                    std::optional<Script> opening, QString title, QString text) {
    const AppLocalizations& l = ctx.l10n();
    QString label = title;
    if (label.isEmpty()) {
        InputDialogProps props;
        props.title = l.save();
        props.hintText = l.pleaseEnterScriptName();
        props.validator = [&ctx, opening](const std::optional<QString>& value) -> std::optional<QString> {
            const AppLocalizations& texts = ctx.l10n();
            if (!value || value->isEmpty()) return texts.emptyTip(texts.name());
            if (scriptsViewLabelTaken(ctx, opening, *value)) return texts.existsTip(texts.name());
            return std::nullopt;
        };
        auto asking = InputDialog::open(ctx, std::move(props));
        const std::optional<QString> name = co_await std::move(asking);
        // Nothing is written without a name.
        if (!name || name->isEmpty()) co_return false;
        label = *name;
    }
    // A title typed in the editor has not been through the dialog's validator, so the name is
    // checked here for both routes before anything is stored.
    if (scriptsViewLabelTaken(ctx, opening, label)) {
        auto telling = scriptsViewTell(ctx, l.existsTip(l.name()));
        co_await std::move(telling);
        co_return false;
    }
    OverridesPort* port = ctx.ports().overrides;
    if (!port) co_return false;
    // An existing script keeps its record and id and takes the new label; a new one gets a fresh
    // record.
    Script script = opening ? *opening : Script::create(label);
    script.label = label;
    auto saving = port->saveScript(std::move(script), std::move(text));
    co_await std::move(saving);
    // The editor closes after the save has finished, so a failure that ends the coroutine earlier
    // leaves the page and its text in place. The guarded pointer covers an editor closed during
    // the wait.
    if (editor) safeNestedPop(editor);
    co_return true;
}

QCoro::Task<void> ScriptsView::deleteSelected() {
    // The id is fixed before the question, so a selection that changes while it is open does not
    // change which script is deleted.
    const std::optional<ScriptId> id = selected();
    if (!id) co_return;
    QPointer<ScriptsView> self(this);
    ViewContext& ctx = ctx_;
    if (GlobalServices* services = ctx.services()) {
        auto asking = services->showMessage(ctx.l10n().deleteTip(ctx.l10n().script()));
        const std::optional<bool> answer = co_await std::move(asking);
        if (!self || answer != true) co_return;
    }
    // The selection goes before the script does, so Edit and Delete no longer point at it while
    // the deletion runs. From here on the view itself is not used.
    setSelection({});
    OverridesPort* port = ctx.ports().overrides;
    if (!port) co_return;
    auto deleting = port->deleteScript(*id);
    co_await std::move(deleting);
}

} // namespace qv
