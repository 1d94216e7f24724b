/*
 * Shows a JSON array of nodes as cards and saves edits of it through the customNodes port. nodes_
 * holds the list last shown; add() and deleteNode() each build a complete new array from it, wait
 * for save(), and only then call showNodes() and reapply(), so a failed save leaves the shown list
 * as it was. The coroutines copy alive_ before they wait and test it afterwards, because the page
 * may be destroyed in between and its members must not be touched then. A node's name is the key
 * for both merging and deleting.
 */
#include "views/custom_nodes/zentorra_custom_nodes_view.h"

#include "models/print.h"
#include "providers/state/global_services.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/emoji_text.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/custom_nodes/zentorra_custom_nodes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv {

namespace {

// Gives a field as text whatever its JSON type: a string comes without quotes, other values are
// dumped, so the number 443 and the string "443" read the same. A missing or null field gives an
// empty string. find() is used because operator[] on a const object needs the key to exist.
QString customNodeText(const Json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// A plain-text label in a text style and colour of the theme, following both.
QLabel* customNodesLabel(ViewContext& ctx, const QString& name, TextStyle style, SchemeRole role) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    const auto paint = [&ctx, label, style, role] {
        label->setFont(ctx.theme().font(style));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, ctx.theme().color(role));
        label->setPalette(pal);
    };
    paint();
    // The label is the connection's context, so the repainting ends with the label. ctx is held by
    // reference and has to outlive it.
    QObject::connect(&ctx.theme(), &Theme::changed, label, paint);
    return label;
}

// A failed save goes to the log as an error; the page shows no message of its own.
void customNodesSaveFailed(const QString& error) {
    commonPrint().log(QStringLiteral("custom nodes save failed: ") + error, LogLevel::error);
}

// One node's card: its name on one line, "type · server:port" under it, and the delete button.
QWidget* customNodeCard(ViewContext& ctx, const Json& node, std::function<void()> onDelete) {
    auto* card = new CommonCard(ctx, CommonCardType::plain);
    card->setObjectName(QStringLiteral("customNodeCard"));
    card->setPadding(QMargins(16, 10, 8, 10));
    auto* face = new QWidget;
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto* name = new EmojiText(ctx, customNodeText(node, "name"), TextStyle::titleMedium);
    name->setObjectName(QStringLiteral("customNodeName"));
    name->setMaxLines(1);
    name->setElideMode(Qt::ElideRight);
    // A long name is cut at the card's edge instead of widening the page.
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* where = customNodesLabel(ctx, QStringLiteral("customNodeAddress"), TextStyle::bodySmall,
                                   SchemeRole::onSurfaceVariant);
    where->setText(customNodeText(node, "type") + QStringLiteral(" · ") + customNodeText(node, "server") +
                   QLatin1Char(':') + customNodeText(node, "port"));
    where->setMinimumWidth(0);
    where->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    texts->addWidget(where);
    // The stretch gives the spare width to the texts, while the delete button keeps its own.
    row->addLayout(texts, 1);
    auto* remove = new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::delete_));
    remove->setObjectName(QStringLiteral("customNodeDelete"));
    remove->setToolTip(ctx.l10n().delete_());
    // The lambda keeps its own copy of onDelete, since this function has long returned when the
    // click comes.
    QObject::connect(remove, &QAbstractButton::clicked, remove, [onDelete] { onDelete(); });
    row->addWidget(remove, 0, Qt::AlignVCenter);
    card->setChild(face);
    return card;
}

} // namespace

ZentorraCustomNodesView::ZentorraCustomNodesView(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), nodes_(std::make_unique<Json>(Json::array())) {
    setObjectName(QStringLiteral("customNodesView"));
    const AppLocalizations& l = ctx.l10n();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("customNodesContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 20);
    column->setSpacing(12);

    auto* note = customNodesLabel(ctx, QStringLiteral("customNodesNote"), TextStyle::bodySmall,
                                  SchemeRole::onSurfaceVariant);
    note->setWordWrap(true);
    column->addWidget(note);

    input_ = new InputField(ctx);
    input_->setObjectName(QStringLiteral("customNodesInput"));
    input_->setLines(3, 8);
    input_->setSubmitOnEnter(false); // one link a line
    column->addWidget(input_);

    addButton_ = new CommonButton(ctx, CommonButton::Kind::filled);
    addButton_->setObjectName(QStringLiteral("customNodesAdd"));
    addButton_->setIconGlyph(icons::glyph(icons::add));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    buttonRow->addWidget(addButton_);
    column->addLayout(buttonRow);
    QPointer<ZentorraCustomNodesView> self(this);
    connect(addButton_, &QAbstractButton::clicked, this, [self] {
        if (self)
            runForView(
                self->add(), self, [] {}, customNodesSaveFailed);
    });

    empty_ = customNodesLabel(ctx, QStringLiteral("customNodesEmpty"), TextStyle::bodyMedium,
                              SchemeRole::onSurfaceVariant);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(0, 24, 0, 24);
    column->addWidget(empty_);
    cards_ = new QWidget;
    cards_->setObjectName(QStringLiteral("customNodesList"));
    cardsBox_ = new QVBoxLayout(cards_);
    cardsBox_->setContentsMargins(0, 0, 0, 0);
    cardsBox_->setSpacing(8);
    column->addWidget(cards_);
    // Takes up the spare height, so that a short list stays at the top.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("customNodesScroll"));
    // The content follows the viewport's width, which makes the note wrap and long names shorten;
    // with the horizontal bar off, wider content could not be reached by a bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);

    auto* scaffold = CommonScaffold::base(ctx, l.ztCustomNodesTitle(), {}, scroll, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    onRetranslate(ctx, this, [this, scaffold, note] {
        const AppLocalizations& texts = ctx_.l10n();
        scaffold->setTitle(texts.ztCustomNodesTitle());
        note->setText(texts.ztCustomNodesNote());
        input_->setHint(texts.ztCustomNodesHint());
        addButton_->setText(texts.ztCustomNodesAdd());
        empty_->setText(texts.ztCustomNodesEmpty());
    });
    // Draws the still empty list first, so the page shows its empty text until reload() has the
    // stored nodes.
    showNodes(*nodes_);
    runForView(reload(), this, [] {});
}

// Coroutines still waiting hold the same shared flag, so they can read it after the page's members
// are gone.
ZentorraCustomNodesView::~ZentorraCustomNodesView() {
    *alive_ = false;
}

QStringList ZentorraCustomNodesView::nodeNames() const {
    QStringList out;
    for (const Json& n : *nodes_)
        out << customNodeText(n, "name");
    return out;
}

// Without a port there is nothing to fetch and the page counts as loaded at once. Otherwise
// loaded_ is set after showNodes(), so whoever sees it true also finds the names in place.
QCoro::Task<void> ZentorraCustomNodesView::reload() {
    ZentorraCustomNodesPort* port = ctx_.ports().customNodes;
    if (!port) {
        loaded_ = true;
        co_return;
    }
    // A copy in the coroutine's own frame: reading the member alive_ after the wait would touch a
    // page that may no longer exist.
    const std::shared_ptr<bool> alive = alive_;
    auto loading = port->load();
    const Json nodes = co_await std::move(loading);
    if (!*alive) co_return; // shown only while the page is open
    showNodes(nodes);
    loaded_ = true;
}

// A second call during a save returns at the top, so two merges from this method never start from
// the same old list. Input is parsed before the port is looked up, so unusable text is reported
// even when there is no port.
QCoro::Task<void> ZentorraCustomNodesView::add() {
    if (busy_) co_return;
    const std::shared_ptr<bool> alive = alive_;
    const auto [failed, parsed] = parseZentorraNodeInput(input_->text());
    if (parsed.empty()) {
        // Input that yields neither a node nor a failure, with failed at 0, is still reported as
        // one failure.
        notify(ctx_.l10n().ztCustomNodesFailed(failed == 0 ? 1 : failed));
        co_return;
    }
    ZentorraCustomNodesPort* port = ctx_.ports().customNodes;
    if (!port) co_return;
    setBusy(true);
    // By name: a parsed node takes the place of a shown one of its name, the others go at the end.
    Json merged = *nodes_;
    for (const Json& node : parsed) {
        // With A and B shown, parsing a new B and a C gives A, new B, C. The search runs over the
        // merged list, so if two parsed entries share a name, the later one takes the place of the
        // earlier.
        const QString name = customNodeText(node, "name");
        auto same = std::find_if(merged.begin(), merged.end(),
                                 [&name](const Json& n) { return customNodeText(n, "name") == name; });
        if (same != merged.end())
            *same = node;
        else
            merged.push_back(node);
    }
    // The exception is kept until the page is known to be alive. If the page has gone, the failure
    // is dropped with it, since the steps after a failure use its members.
    std::exception_ptr failure;
    try {
        auto saving = port->save(merged);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (failure) {
        // The list and the field stay as they were.
        setBusy(false);
        // Busy is cleared before this, as nothing below runs after the throw. The add button's
        // handler passes customNodesSaveFailed for the error.
        std::rethrow_exception(failure);
    }
    // The field is emptied only after the save, so a failure doesn't cost the user the pasted
    // text.
    input_->setText(QString());
    showNodes(merged);
    port->reapply();
    const AppLocalizations& texts = ctx_.l10n();
    QString message = texts.ztCustomNodesAdded(qint64(parsed.size()));
    // Partly good input still counts: three parsed and one failed give the added text for 3, then
    // a second line with the failure text for 1.
    if (failed >= 1) message += QLatin1Char('\n') + texts.ztCustomNodesFailed(failed);
    notify(message);
    setBusy(false);
}

QCoro::Task<void> ZentorraCustomNodesView::deleteNode(QString name) {
    ZentorraCustomNodesPort* port = ctx_.ports().customNodes;
    if (!port) co_return;
    const std::shared_ptr<bool> alive = alive_;
    Json kept = Json::array();
    // Filters by name into a new array and leaves nodes_ alone; nodes that share the name all go.
    for (const Json& n : *nodes_)
        if (customNodeText(n, "name") != name) kept.push_back(n);
    auto saving = port->save(kept);
    // A save that throws leaves the coroutine here, before the list is redrawn or applied, so the
    // card stays.
    co_await std::move(saving);
    if (!*alive) co_return;
    showNodes(kept);
    port->reapply();
    notify(ctx_.l10n().ztCustomNodesDeleted());
}

// Replaces the held list and rebuilds the cards from scratch. The constructor passes *nodes_
// itself, so the argument may be the very object that is assigned to.
void ZentorraCustomNodesView::showNodes(const Json& nodes) {
    *nodes_ = nodes;
    while (QLayoutItem* item = cardsBox_->takeAt(0)) {
        // Deletion is deferred because the call can come from the delete button of one of these
        // cards, whose click handler may still be running. takeAt() hands over the layout item,
        // which is therefore deleted here, apart from its widget.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    QPointer<ZentorraCustomNodesView> self(this);
    for (const Json& node : nodes) {
        // Copied into the card's callback, because node refers to an array that may be replaced
        // before the click.
        const QString name = customNodeText(node, "name");
        cardsBox_->addWidget(customNodeCard(ctx_, node, [self, name] {
            if (!self) return;
            runForView(
                self->deleteNode(name), self, [] {}, customNodesSaveFailed);
        }));
    }
    // Exactly one of the empty text and the card list is meant to be visible at a time.
    empty_->setVisible(nodes.empty());
    cards_->setVisible(!nodes.empty());
}

// The flag turns away direct calls of add(), and the disabled button turns away clicks; both
// change here so that they agree.
void ZentorraCustomNodesView::setBusy(bool busy) {
    busy_ = busy;
    addButton_->setEnabled(!busy);
}

// Without services the message is dropped silently.
void ZentorraCustomNodesView::notify(const QString& text) {
    if (GlobalServices* services = ctx_.services()) services->showNotifier(text);
}

} // namespace qv
