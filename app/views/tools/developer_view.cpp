/*
 * Assembles the developer page once, in the constructor: a switch in a card of its own, a link to
 * the custom nodes' page, and a section of tappable test and maintenance rows. The rows' callbacks
 * either use the view's context directly or come back to the view through a guarded pointer. Work
 * that waits, such as clearing the data, runs as a coroutine that checks after each question
 * whether the view still exists.
 */
#include "views/tools/developer_view.h"

#include "models/core_payloads.h"
#include "models/utils.h"
#include "providers/shell/common_actions.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "providers/state/store_port.h"
#include "views/config/config_dialogs.h"
#include "views/tools/tools_view.h"
#include "widgets/card.h"
#include "widgets/card_icon.h"
#include "widgets/list_item.h"
#include "widgets/scaffold.h"
#include "widgets/screen_routes.h"
#include "widgets/settings_rows.h"
#include "widgets/view_context.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr char16_t kDeveloperAddLinkGlyph = 0xe178;
} // namespace

DeveloperView::DeveloperView(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("developerView"));
    using L = AppLocalizations;
    auto* page = new SettingsPage<AppSetting>(ctx, appSettingProvider);

    // The page makes the row and binds it to the setting, but it is shown inside the card below.
    // The new object name is the one row() finds it by.
    ListItem* toggle = page->switchRow(&L::developerMode, settingsField(&AppSettingProps::developerMode));
    toggle->setObjectName(QStringLiteral("developerModeItem"));
    auto* card = new CommonCard(ctx, CommonCardType::filled);
    card->setObjectName(QStringLiteral("developerModeCard"));
    card->setChild(toggle);
    // Qt hides a widget when it gets a new parent, so the row is shown explicitly once it is in
    // the card.
    toggle->show();
    auto* cardBox = new QWidget;
    auto* cardMargins = new QVBoxLayout(cardBox);
    cardMargins->setContentsMargins(16, 8, 16, 8);
    cardMargins->addWidget(card);
    page->addSection(std::nullopt, {cardBox});

    // Callbacks that need the view test this pointer first, since it turns null when the view is
    // destroyed. Those that need only the context hold a plain pointer, so the context must
    // outlive the rows.
    QPointer<DeveloperView> self(this);
    ViewContext* c = &ctx;
    // The custom nodes are a developer's tool: their page opens from here, disabled while not registered.
    auto* nodes = new ListItem(ctx, page);
    nodes->setObjectName(QStringLiteral("customNodesItem"));
    nodes->setLeading(new CardIcon(ctx, QString(QChar(kDeveloperAddLinkGlyph)), 24));
    onRetranslate(ctx, nodes, [c, nodes] {
        nodes->setTitle(c->l10n().ztCustomNodesTitle());
        nodes->setSubtitle(c->l10n().ztCustomNodesSubtitle());
    });
    const QString nodesRoute = routes::kCustomNodes;
    // Looked up once, while the page is built: a screen registered later does not enable this row
    // until the page is made again.
    nodes->setEnabled(appScreens().find(nodesRoute) != nullptr);
    // Stays empty for a disabled row, so the delegate names a route only when the registry knows
    // it.
    OpenDelegate open;
    if (nodes->isEnabled()) {
        open.screens = &appScreens();
        open.route = nodesRoute;
    }
    nodes->setDelegate(open);
    page->addSection(std::nullopt, {nodes});

    // Makes one tappable row. The outer lambda captures by reference and is therefore used only
    // inside this constructor; the callback it leaves behind copies the context pointer, the row
    // and the title key, as it runs long after.
    const auto action = [&](const char* name, SettingsText::Key title, std::function<void()> run) {
        auto* row = new ListItem(ctx, page);
        row->setObjectName(QString::fromLatin1(name));
        onRetranslate(ctx, row, [c, row, title] { row->setTitle((c->l10n().*title)()); });
        row->setOnTap(std::move(run));
        return row;
    };
    page->addSection(SettingsText(&L::options),
                     {action("messageTestItem", &L::messageTest,
                             [c] {
                                 if (GlobalServices* s = c->services())
                                     s->showNotifier(c->l10n().messageTestTip());
                             }),
                      action("logsTestItem", &L::logsTest,
                             [self] {
                                 if (self) self->addTestLogs();
                             }),
                      action("clearDataItem", &L::clearData,
                             [self] {
                                 if (self) runForView(self->clearData(), self, [] {});
                             }),
                      // Started at once, without a question; a failure shows nothing.
                      action("pruneCacheItem", &L::pruneCache, [c] {
                          // The store may be absent, in which case the tap does nothing.
                          StorePort* store = c->ports().store;
                          if (!store) return;
                          auto pruning = store->pruneFiles();
                      })});

    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().developerMode(), {}, page, this);
    onRetranslate(ctx, scaffold, [c, scaffold] { scaffold->setTitle(c->l10n().developerMode()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

ListItem* DeveloperView::row(const QString& name) const {
    return findChild<ListItem*>(name);
}

void DeveloperView::addTestLogs() {
    // One new list with all the entries, so that the log's watchers hear of the burst once; the list keeps
    // only its newest entries. Info entries go to no other log.
    Logs& logs = ctx_.state().notifier(logsProvider);
    // A copy is filled and then set in one go; the list now shown is not touched in between.
    auto next = logs.value().copyWith();
    // Taken once before the loop, so all the entries carry the same time and are told apart by
    // their number, "[0]" to "[999]".
    const QString at = logTimeStamp();
    for (int i = 0; i < kTestLogCount; ++i)
        next.add(Log{LogLevel::info, u'[' + QString::number(i) + u']' + generateRandomString(), at});
    logs.setValue(std::move(next));
}

// Asks first, then clears the store. The context is taken into a local before the first wait,
// because after it the view may be gone and no member may be read until the guard has been
// checked.
QCoro::Task<void> DeveloperView::clearData() {
    QPointer<DeveloperView> self(this);
    ViewContext& ctx = ctx_;
    auto asking = askToConfirm(ctx, ctx.l10n().confirmClearAllData());
    const bool confirmed = co_await std::move(asking);
    // A refusal and a view closed during the question both end here, with nothing cleared.
    if (!confirmed || !self) co_return;
    StorePort* store = ctx.ports().store;
    if (!store) co_return;
    // From here on no member of the view is used, so the clearing does not depend on the page
    // staying open.
    auto clearing = store->clearAll();
    co_await std::move(clearing);
}

} // namespace qv
