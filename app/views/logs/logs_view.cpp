/*
 * Builds the logs page and carries out its copy and export actions. LiveList hands the shown
 * entries to the model, the delegate draws them, and a tapped level chip becomes a keyword of the
 * scaffold. Copying all entries and exporting run as tasks through runSafely, while the row's menu
 * writes to the clipboard directly. Text copied here has its secrets masked first: the whole dump
 * and a single entry by redactSecrets, a selection by the open text field.
 */
#include "views/logs/logs_view.h"

#include "base/redact.h"
#include "controller/task.h"
#include "models/record_text.h"
#include "providers/shell/log_export.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/global_services.h"
#include "views/connection/activity_list.h"
#include "views/connection/live_list.h"
#include "views/logs/log_delegate.h"
#include "views/logs/logs_model.h"
#include "widgets/buttons.h"
#include "widgets/empty_state.h"
#include "widgets/overlay_host.h"
#include "widgets/popup_menu.h"
#include "widgets/record_role.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace qv {

namespace {

const QString kCopyAllGlyph = QString(QChar(0xe2ec));
const QString kSaveAsGlyph = QString(QChar(0xeb60));
const QString kCopyGlyph = QString(QChar(0xe14d));

QCoro::Task<void> copyOp(StateContainer* state, QList<Log> entries, GlobalServices* services) {
    auto copying = copyLogsToClipboard(state, std::move(entries));
    const qsizetype count = co_await std::move(copying);
    // Told only once the clipboard is filled; without services the copy is made silently.
    if (services) services->showNotifier(currentAppLocalizations().ztCopiedLogsToClipboard(count));
}

QCoro::Task<void> exportOp(StateContainer* state, GlobalServices* services) {
    auto exporting = exportLogs(*state);
    const std::optional<QString> path = co_await std::move(exporting);
    // No path means no file to name, so the task ends without a message.
    if (!path || !services) co_return;
    // Fetched after the wait, so the message is in the language in use when the export ends.
    const AppLocalizations& l10n = currentAppLocalizations();
    MessageOptions options;
    options.title = l10n.tip();
    auto showing = services->showMessage(l10n.exportSuccess() + QLatin1Char('\n') + *path, options);
    co_await std::move(showing);
}

// Through the safe-run wrapper when the window has one; otherwise the failure is dropped with the page.
void runSafely(ViewContext& ctx, QObject* owner, std::function<QCoro::Task<void>()> op,
               const QString& title) {
    if (GlobalServices* services = ctx.services()) {
        SafeRunOptions options;
        options.title = title;
        // The wrapper is given the callable, not a running task, so it starts the operation
        // itself. Its result is not needed here.
        runForView<bool>(services->safeRunVoid(std::move(op), options), owner, [](bool) {});
    } else {
        runForView(op(), owner, [] {});
    }
}

} // namespace

QString redactedLogText(const QString& snapshot, const QString& lines) {
    // The whole text at once: a secret that runs over lines (a block of a profile a line quotes) is masked
    // whole, and a value that is never closed still ends at its line.
    return redactSecrets(snapshot + QLatin1Char('\n') + lines);
}

// The text the row's menu copies when nothing is selected in the entry's open field.
QString redactedLogEntry(const Log& entry) {
    return redactSecrets(text::toText(entry));
}

QCoro::Task<qsizetype> copyLogsToClipboard(StateContainer* state, QList<Log> entries) {
    auto encoding = encodeLogsTask(entries);
    const QString lines = co_await std::move(encoding);
    // The snapshot is built after the encoding has finished, so it shows the state at that moment,
    // while the entries are those passed in. An empty list still puts the snapshot on the
    // clipboard and gives 0.
    const QString text = redactedLogText(buildLogSnapshot(*state), lines);
    QGuiApplication::clipboard()->setText(text);
    co_return entries.size();
}

LogsView::LogsView(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), scaffold_(new CommonScaffold(ctx)), model_(new LogsModel(this)),
      delegate_(new LogDelegate(ctx, this)) {
    setObjectName(QStringLiteral("logsView"));
    auto* copy = new CommonIconButton(ctx, CommonIconButton::Kind::standard, kCopyAllGlyph);
    copy->setObjectName(QStringLiteral("copyLogs"));
    connect(copy, &QAbstractButton::clicked, this, &LogsView::handleCopy);
    auto* save = new CommonIconButton(ctx, CommonIconButton::Kind::standard, kSaveAsGlyph);
    save->setObjectName(QStringLiteral("exportLogs"));
    connect(save, &QAbstractButton::clicked, this, &LogsView::handleExport);
    scaffold_->setActions({copy, save});
    auto* empty = new NullStatus(ctx, QString(), new LogEmptyIllustration(ctx));
    // The callback holds the model, a child of this view, and is the way new entries reach the
    // rows: setLogs matches them against the shown ones.
    live_ = new LiveList<LogsState, Log>(
        ctx, logsProvider, &LogsState::logs, this,
        {scaffold_, model_, delegate_, empty, QStringLiteral("logsList"), FunctionTag::logs},
        [model = model_](QList<Log> shown) { model->setLogs(std::move(shown)); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The scaffold was made without a parent; adding it to this view's layout gives it one, and
    // with it an owner.
    box->addWidget(scaffold_);

    // The keyword is the level's name exactly as the chip shows it.
    connect(delegate_, &LogDelegate::keywordTapped, scaffold_, &CommonScaffold::addKeyword);
    QListView* list = live_->body()->list();
    // The two ways to open an entry's text field; the delegate relies on the double click to know
    // which word to select.
    list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &LogsView::openEntryMenu);
    // paintEvent reads the surface colour afresh each time, so a repaint is enough when the theme
    // changes.
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    onRetranslate(ctx, this, [this, empty] {
        scaffold_->setTitle(ctx_.l10n().logs());
        empty->setLabel(ctx_.l10n().nullTip(ctx_.l10n().logs()));
    });
}

const LogsState& LogsView::state() const {
    return live_->state();
}

ActivityList* LogsView::body() const {
    return live_->body();
}

ScrollToEndBox* LogsView::follow() const {
    return live_->follow();
}

void LogsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

void LogsView::handleCopy() {
    // Every entry of the list, whatever the filter shows, as it is now.
    QList<Log> entries = ctx_.state().read(logsProvider).list();
    runSafely(
        ctx_, this,
        [state = &ctx_.state(), entries, services = ctx_.services()] {
            // The captures go on as parameters, which the coroutine keeps in its own frame, so it
            // does not depend on this lambda after the call.
            return copyOp(state, entries, services);
        },
        QStringLiteral("Copy logs"));
}

// Does no masking itself: callers must pass text that is already masked, as openEntryMenu does.
void LogsView::copyText(const QString& masked) {
    QGuiApplication::clipboard()->setText(masked);
    if (GlobalServices* services = ctx_.services()) services->showNotifier(ctx_.l10n().copySuccess());
}

// The row's menu at the press: copy that entry, or what is selected of it in its open text.
void LogsView::openEntryMenu(const QPoint& at) {
    QListView* list = live_->body()->list();
    // The position is in the viewport's coordinates, as indexAt expects; a press below the last
    // row finds no entry and opens no menu.
    const QModelIndex index = list->indexAt(at);
    const Log* entry = recordOf<Log>(index);
    OverlayHost* host = ctx_.overlay() ? ctx_.overlay() : OverlayHost::of(this);
    if (!entry || !host) return;
    // The menu's action can run after the page is gone; the guarded pointer turns it into nothing
    // then.
    QPointer<LogsView> self(this);
    // Taken as a string before the menu opens, so entries that arrive or drop out meanwhile do not
    // change what is copied.
    QString copied = redactedLogEntry(*entry);
    // The open field, if this row has one, is found as the index's widget. A selection in it wins;
    // with none, the whole masked entry stays.
    if (const auto* text = qobject_cast<LogEntryText*>(list->indexWidget(index)))
        if (const QString part = text->selectionCopied(); !part.isEmpty()) copied = part;
    auto* menu = new CommonPopupMenu(ctx_, {{ctx_.l10n().copy(),
                                             [self, copied] {
                                                 if (self) self->copyText(copied);
                                             },
                                             kCopyGlyph,
                                             false,
                                             {}}});
    menu->setObjectName(QStringLiteral("logEntryMenu"));
    // Converted once into the host's coordinates: the menu stays at the press even if the list
    // scrolls under it.
    const QPoint anchor = host->mapFromGlobal(list->viewport()->mapToGlobal(at));
    auto* route = new CommonPopupRoute(ctx_, menu, [anchor] { return anchor; });
    // The menu item's own callback does the copying, so the route's result is ignored.
    runForView<std::optional<QVariant>>(host->open(route), this, [](std::optional<QVariant>) {});
}

void LogsView::handleExport() {
    runSafely(
        ctx_, this, [state = &ctx_.state(), services = ctx_.services()] { return exportOp(state, services); },
        ctx_.l10n().exportLogs());
}

} // namespace qv
