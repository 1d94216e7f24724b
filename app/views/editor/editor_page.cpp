/*
 * Builds the page that shows or edits one text under a title, and decides when it can be saved.
 * The given content is loaded into the code view and also kept as UTF-8 bytes; every change of
 * text or title compares against that baseline and switches the save button. Content may arrive
 * after construction, and a loading cover lies over the body until setContent() brings it. Imports
 * from an address or a file run as coroutines that may outlast the page, so they hold it by
 * QPointer and test it after each wait.
 */
#include "views/editor/editor_page.h"

#include "corelink/request.h"
#include "models/utils.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/global_services.h"
#include "views/editor/code_editor.h"
#include "views/editor/editor_find.h"
#include "views/editor/editor_selection_menu.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/dialog.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/popup_menu.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qv {

namespace {

constexpr char16_t kEditorPageGlyphSave = 0xe161;

// The body: the find bar over the code view, and the loading cover over both.
class EditorPageBody : public QWidget {
public:
    using QWidget::QWidget;
    // Null until the page has created the cover, so a resize before that does nothing.
    QPointer<QWidget> cover;

protected:
    void resizeEvent(QResizeEvent*) override {
        // The cover is in no layout, because it has to lie over the find bar and the editor; its
        // size is therefore followed by hand.
        if (cover) cover->setGeometry(rect());
    }
};

// The surface with a circular loading mark in a 200 by 200 box at its centre.
class EditorPageCover : public QWidget {
public:
    EditorPageCover(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
        setObjectName(QStringLiteral("editorLoading"));
        auto* grid = new QGridLayout(this);
        auto* box = new QWidget(this);
        box->setFixedSize(200, 200);
        auto* inner = new QGridLayout(box);
        inner->addWidget(new CommonCircleLoading(ctx, box), 0, 0, Qt::AlignCenter);
        grid->addWidget(box, 0, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
    }

private:
    ViewContext& ctx_;
};

// The whole text replaced by the body of url, as one undo step; throws what the download throws (an address
// that is not http or https, a body over the size cap, a time limit, a bad status).
QCoro::Task<void> editorPageFetch(QPointer<EditorPage> page, QString url) {
    // Both parameters are taken by value, so the coroutine owns them while it is suspended and the
    // caller's copies may go.
    auto fetching = Request::instance().getTextResponseForUrl(url);
    const TextResponse response = co_await std::move(fetching);
    // The page may have been closed during the download; the text is then dropped.
    if (page) page->editor()->replaceText(response.body);
}

// The file picker's bytes as the whole text, as one undo step; none picked changes nothing.
QCoro::Task<void> editorPageReadFile(QPointer<EditorPage> page,
                                     std::function<QCoro::Task<std::optional<QByteArray>>()> pick) {
    auto picking = pick(); // a file that cannot be read throws
    const std::optional<QByteArray> bytes = co_await std::move(picking);
    // Bytes that are not valid UTF-8 turn into replacement characters and do not make the import
    // fail. An empty file is still a picked file and empties the text.
    if (bytes && page) page->editor()->replaceText(QString::fromUtf8(*bytes));
}

// ctx and the texts taken from it are used before the first wait only, so they need not outlive
// the page.
QCoro::Task<void> editorPageAskUrl(QPointer<EditorPage> page, ViewContext* ctx) {
    const AppLocalizations& l10n = ctx->l10n();
    InputDialogProps props;
    props.title = l10n.import();
    props.labelText = l10n.url();
    props.validator = &EditorPage::urlError;
    props.autovalidateMode = AutovalidateMode::onUserInteraction;
    auto asking = InputDialog::open(*ctx, std::move(props));
    const std::optional<QString> url = co_await std::move(asking);
    // No address means the dialog was left without an answer. The page is tested too, since it may
    // have gone while the dialog was open.
    if (!url || !page) co_return;
    auto importing = page->importUrl(*url);
    co_await std::move(importing);
}

} // namespace

EditorPage::EditorPage(ViewContext& ctx, EditorPageProps props, QWidget* parent)
    : QWidget(parent), ctx_(ctx), props_(std::move(props)) {
    setObjectName(QStringLiteral("editorPage"));
    // A page without a save callback is read-only. canSave() is then false, which keeps save()
    // from calling the empty onSave.
    readOnly_ = !props_.onSave;
    // The baseline for canSave(), in UTF-8 because the editor compares its bytes in place. Content
    // that has not arrived counts as empty here.
    contentBytes_ = props_.content.value_or(QString()).toUtf8();
    const Theme& t = ctx_.theme();

    titleField_ = new QLineEdit;
    titleField_->setObjectName(QStringLiteral("editorTitle"));
    titleField_->setFrame(false);
    titleField_->setFont(t.font(TextStyle::titleLarge));
    titleField_->setMaxLength(20);
    titleField_->setText(props_.title);
    titleField_->setEnabled(props_.titleEditable);
    const auto restyleTitle = [this] {
        const Theme& th = ctx_.theme();
        QPalette pal = titleField_->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        // The disabled group is set as well, so a title that cannot be edited keeps the normal
        // text colour and is not greyed.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(g, QPalette::Text, th.color(SchemeRole::onSurface));
        pal.setColor(QPalette::PlaceholderText, th.color(SchemeRole::onSurfaceVariant));
        titleField_->setPalette(pal);
        titleField_->setFont(th.font(TextStyle::titleLarge));
    };
    restyleTitle();
    // With the field as context object, the connection ends when the field is destroyed.
    connect(&ctx_.theme(), &Theme::changed, titleField_, restyleTitle);
    onRetranslate(ctx_, titleField_, [this] { titleField_->setPlaceholderText(ctx_.l10n().unnamed()); });

    QList<QWidget*> actions;
    if (!readOnly_) {
        saveButton_ = new CommonIconButton(ctx_, CommonIconButton::Kind::standard,
                                           QString(QChar(kEditorPageGlyphSave)));
        saveButton_->setObjectName(QStringLiteral("editorSave"));
        connect(saveButton_, &QAbstractButton::clicked, this, [this] { save(); });
        actions.append(saveButton_);
    }
    actions.append(new CommonPopupBox(
        ctx_,
        [this](CommonPopupBox::Open open) -> QWidget* {
            auto* more =
                new CommonIconButton(ctx_, CommonIconButton::Kind::standard, icons::glyph(icons::moreVert));
            more->setObjectName(QStringLiteral("editorMore"));
            connect(more, &QAbstractButton::clicked, more, [open] { open(QPoint(0, 20)); });
            return more;
        },
        [this]() -> QWidget* { return new CommonPopupMenu(ctx_, menuItems()); }));

    bar_ = new AppBar(ctx_);
    bar_->setTitleWidget(titleField_);
    bar_->setActions(actions);

    auto* body = new EditorPageBody;
    body_ = body;
    editor_ = new CodeEditor(ctx_, props_.languages, body_);
    editor_->setObjectName(QStringLiteral("codeEditor"));
    // Loaded before textChanged is connected below, so the first text does not reach updateSave()
    // while the page is half built; the call at the end of the constructor sets the first state of
    // the button.
    editor_->loadText(props_.content.value_or(QString()));
    editor_->setReadOnly(readOnly_);
    // The controller comes before the panel, which connects to it and reads its result in its own
    // constructor.
    find_ = new EditorFindController(editor_, this);
    findPanel_ = new FindPanel(ctx_, find_, body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(findPanel_);
    column->addWidget(editor_, 1);
    // Created after the panel and the editor, so it is stacked above them. The body is told of it
    // next, to keep its size in step.
    cover_ = new EditorPageCover(ctx_, body_);
    body->cover = cover_;
    selectionMenu_ = new ContextMenuControllerImpl(ctx_, editor_, readOnly_, this);

    auto* scaffold = new CommonScaffold(ctx_, this);
    scaffold->setAppBar(bar_);
    scaffold->setBody(body_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    connect(editor_, &QsciScintilla::textChanged, this, [this] { updateSave(); });
    connect(titleField_, &QLineEdit::textChanged, this, [this] { updateSave(); });
    bindState(ctx_, isMobileViewProvider, this, [this](bool mobile) { findPanel_->setMobile(mobile); });
    // The title and the text are read when the callback runs, so it gets what the user has typed
    // by then and not the first values.
    if (props_.onPop)
        popScope_ = new CommonPopScope(this, [this] { return props_.onPop(*this, titleText(), text()); });
    showCover(!props_.content.has_value());
    updateSave();
}

// Content equal to the last one is ignored, so setting it again does not discard the user's edits.
// Different content replaces the text together with its undo history.
void EditorPage::setContent(std::optional<QString> content) {
    if (!content || content == props_.content) return;
    props_.content = std::move(content);
    // The baseline has to change before the text does: loading can report textChanged, and
    // canSave() would then compare the new text with the old bytes.
    contentBytes_ = props_.content->toUtf8();
    editor_->loadText(*props_.content);
    showCover(false);
    updateSave();
}

QString EditorPage::text() const {
    return editor_->text();
}

QString EditorPage::titleText() const {
    return titleField_->text();
}

// Compares with the baseline instead of keeping a modified flag, so typing a character and undoing
// it disables saving again. The title is tested first, which spares the comparison of the text
// when it differs.
bool EditorPage::canSave() const {
    if (readOnly_) return false;
    return titleText() != props_.title || !editor_->holds(contentBytes_);
}

bool EditorPage::isLoading() const {
    return !props_.content.has_value();
}

// The list is built from the state at the time of the call, so availability of undo and redo is as
// fresh as the call. The actions hold the page by QPointer, since a menu item may be pressed after
// the page has gone.
QList<PopupMenuItemData> EditorPage::menuItems() {
    const AppLocalizations& l10n = ctx_.l10n();
    const QPointer<EditorPage> self = this;
    QList<PopupMenuItemData> items;
    items.append({l10n.search(),
                  [self] {
                      if (self) self->findPanel_->openAndFocus();
                  },
                  icons::glyph(icons::search)});
    // The action starts empty and is filled in only if there is something to undo; otherwise the
    // item stays in the menu without one. Redo works the same way.
    PopupMenuItemData undo{l10n.undo(), {}, QString(QChar(0xe166))};
    if (editor_->isUndoAvailable())
        undo.onPressed = [self] {
            if (self) self->editor_->undo();
        };
    items.append(undo);
    PopupMenuItemData redo{l10n.redo(), {}, QString(QChar(0xe15a))};
    if (editor_->isRedoAvailable())
        redo.onPressed = [self] {
            if (self) self->editor_->redo();
        };
    items.append(redo);
    if (props_.supportRemoteDownload && !readOnly_) {
        PopupMenuItemData fetch{l10n.externalFetch(), {}, QString(QChar(0xe2c4))};
        fetch.subItems = {{l10n.importUrl(),
                           [self] {
                               if (self) self->importFromUrl();
                           }},
                          {l10n.importFile(), [self] {
                               if (self) self->importFromFile();
                           }}};
        items.append(fetch);
    }
    return items;
}

// Starts an import without waiting for it. With services, safeRunVoid runs it under the import
// title; without them, the last callback drops the message of a failure and the text stays as it
// was.
void EditorPage::runImport(std::function<QCoro::Task<void>()> op) {
    if (GlobalServices* services = ctx_.services()) {
        SafeRunOptions options;
        options.title = ctx_.l10n().import();
        runForView<bool>(services->safeRunVoid(std::move(op), options), this, [](bool) {});
    } else {
        runForView(
            op(), this, [] {}, [](const QString&) {});
    }
}

void EditorPage::importFromFile() {
    if (readOnly_ || !ctx_.ports().pickFile) return;
    const QPointer<EditorPage> self = this;
    // The lambda is no coroutine itself: it hands copies of its captures to one. The lambda can
    // therefore be destroyed while the import is still waiting.
    runImport([self, pick = ctx_.ports().pickFile] { return editorPageReadFile(self, pick); });
}

void EditorPage::importFromUrl() {
    if (readOnly_) return;
    runForView(editorPageAskUrl(QPointer<EditorPage>(this), &ctx_), this, [] {});
}

QCoro::Task<bool> EditorPage::importUrl(QString url) {
    // Tested here as well as in importFromUrl(), because this method can be called directly.
    if (readOnly_) co_return false;
    const QPointer<EditorPage> self = this;
    std::function<QCoro::Task<void>()> op = [self, url] { return editorPageFetch(self, url); };
    if (GlobalServices* services = ctx_.services()) {
        SafeRunOptions options;
        options.title = ctx_.l10n().importUrl();
        auto running = services->safeRunVoid(std::move(op), options);
        // Nothing of the page is touched after this wait, here or in the branch below, so the page
        // may be destroyed in the meantime.
        co_return co_await std::move(running);
    }
    try {
        auto fetching = op();
        co_await std::move(fetching);
    } catch (...) {
        // Without services to report it, a failure of any kind becomes false, and the text is
        // unchanged because the replacement comes after the download.
        co_return false;
    }
    co_return true;
}

// No value means the address is accepted. Being static, it has no page context to ask and takes
// the texts from the current localization.
std::optional<QString> EditorPage::urlError(const std::optional<QString>& text) {
    const AppLocalizations& l10n = currentAppLocalizations();
    const QString value = text.value_or(QString()).trimmed();
    // Trimmed before the test, so an input of spaces gets the message for an empty one.
    if (value.isEmpty()) return l10n.emptyTip(l10n.value());
    // Only what the download accepts: an ftp address would pass the URL check and then be refused.
    if (!isUrl(value) || !isWebUrl(QUrl(value))) return l10n.urlTip(l10n.value());
    return std::nullopt;
}

void EditorPage::save() {
    // Covers callers other than the button, which is already disabled in this state.
    if (!canSave()) return;
    props_.onSave(*this, titleText(), text());
}

void EditorPage::requestPop() {
    // Without a callback there is nobody to ask, so the page is popped at once; otherwise the
    // request goes through the scope, which was created with that callback.
    if (!props_.onPop) {
        safeNestedPop(this);
        return;
    }
    if (popScope_) popScope_->requestPop();
}

void EditorPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // An open menu was placed for the old size of the page and would now be away from its
    // selection.
    selectionMenu_->hide();
}

void EditorPage::updateSave() {
    // A read-only page has no save button.
    if (saveButton_) saveButton_->setEnabled(canSave());
}

// Showing is immediate, while hiding fades out over 300 ms. Raising puts the cover above its
// siblings even if their order has changed.
void EditorPage::showCover(bool loading) {
    if (loading) {
        setFadeOpacity(cover_, 1);
        cover_->show();
        cover_->raise();
        return;
    }
    // A cover that has already gone needs no second fade, as when setContent() brings another text
    // later.
    if (cover_->isHidden()) return;
    // The animation is a child of the cover, and both connections have the cover as context, so
    // none of them runs on after it is destroyed.
    auto* fade = new QVariantAnimation(cover_);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(300);
    fade->setEasingCurve(curves::easeOut());
    connect(fade, &QVariantAnimation::valueChanged, cover_,
            [cover = cover_](const QVariant& v) { setFadeOpacity(cover, v.toDouble()); });
    connect(fade, &QVariantAnimation::finished, cover_, [cover = cover_] {
        cover->hide();
        // Restored after hiding, not before, so the full cover does not flash up at the end of the
        // fade.
        setFadeOpacity(cover, 1);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace qv
