#include "views/overrides/proxy_group_editor.h"

#include "base/snowflake.h"
#include "database/storage_notifiers.h"
#include "models/print.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/global_services.h"
#include "widgets/sheet.h"
#include "widgets/view_context.h"

#include <QShowEvent>

namespace qv {

namespace {

// The side sheet's panel.
constexpr qreal kGroupSheetWidth = 400;

// A message with Confirm only, not awaited.
void tellGroupRefusal(ViewContext& ctx, const QString& text) {
    GlobalServices* services = ctx.services();
    if (!services) return;
    MessageOptions options;
    options.cancelable = false;
    runForView<std::optional<bool>>(services->showMessage(text, options), nullptr,
                                    [](std::optional<bool>) {});
}

} // namespace

// ---- the sheet -----------------------------------------------------------------------------------------

AddOrEditProxyGroupNestedSheet::AddOrEditProxyGroupNestedSheet(ViewContext& ctx, ProfileId profileId,
                                                               ProxyGroup group, QWidget* parent)
    : NestedSheet(ctx, parent), profileId_(profileId), origin_(group) {
    setObjectName(QStringLiteral("proxyGroupEditorSheet"));
    scope_ = std::make_unique<StateContainer>(ctx.state(), QList<StateSeed>{proxyGroupProvider.seed(group)});
    inner_ = std::make_unique<ViewContext>(ViewContext::Parts{scope_.get(), &ctx.theme(), &ctx.render(),
                                                              ctx.services(), &ctx.clock(), &ctx.elements(),
                                                              ctx.ports()});
    inner_->setOverlay(ctx.overlay());
    connect(&ctx, &ViewContext::localeChanged, inner_.get(), &ViewContext::notifyLocaleChanged);
    // The working copy lives as long as the sheet, and the stored groups stay loaded for the save.
    keepWorking_ = scope_->listen(proxyGroupProvider, [](const ProxyGroup&) {});
    keepGroups_ = scope_->listen(proxyGroupsProvider(profileId), [](const auto&) {});
    edit_ = new EditProxyGroupView(*inner_, profileId, group.name);
    setFirstPage(edit_);
    QPointer<AddOrEditProxyGroupNestedSheet> self(this);
    onExit = [self] {
        if (self) runForView(self->exitChecked(), self, [] {});
    };
}

AddOrEditProxyGroupNestedSheet::~AddOrEditProxyGroupNestedSheet() {
    // The pages reach the scope and its context: they go first.
    delete navigator();
    keepWorking_.reset();
    keepGroups_.reset();
}

const ProxyGroup& AddOrEditProxyGroupNestedSheet::working() const {
    return scope_->read(proxyGroupProvider);
}

AddOrEditProxyGroupNestedSheet* AddOrEditProxyGroupNestedSheet::of(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* s = qobject_cast<AddOrEditProxyGroupNestedSheet*>(const_cast<QWidget*>(p))) return s;
    return nullptr;
}

QCoro::Task<void> AddOrEditProxyGroupNestedSheet::exitChecked() {
    QPointer<AddOrEditProxyGroupNestedSheet> self(this);
    if (working() == origin_) {
        close();
        co_return;
    }
    auto asking = inner_->elements().showMessage(inner_->l10n().dataChangedSave());
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self) co_return;
    if (answer == true) {
        auto saving = saveProxyGroup(*inner_, profileId_);
        const bool saved = co_await std::move(saving);
        if (!self || !saved) co_return;
    }
    close();
}

// ---- save and open -------------------------------------------------------------------------------------

QCoro::Task<bool> saveProxyGroup(ViewContext& ctx, ProfileId profileId) {
    ProxyGroup group = ctx.state().read(proxyGroupProvider);
    // A name of blanks is a name.
    if (group.name.isEmpty()) {
        tellGroupRefusal(ctx, ctx.l10n().proxyGroupNameEmpty());
        co_return false;
    }
    if (group.id.value() == -1) group.id = snowflake().next<ProxyGroupIdTag>();
    OverridesPort* port = ctx.ports().overrides;
    if (!port) co_return false;
    // A store the database refuses is logged and shown by the safe run; the sheet stays for another Save.
    std::optional<bool> stored;
    std::function<QCoro::Task<bool>()> put = [port, profileId, group] {
        return port->putProxyGroup(profileId, group);
    };
    if (GlobalServices* services = ctx.services()) {
        SafeRunOptions options;
        options.silence = false;
        options.title = ctx.l10n().proxyGroup();
        auto putting = services->safeRun<bool>(std::move(put), std::move(options));
        stored = co_await std::move(putting);
    } else {
        try {
            auto putting = put();
            stored = co_await std::move(putting);
        } catch (...) {
            logUncaughtError(QStringLiteral("storing a proxy group"));
        }
    }
    if (!stored) co_return false;
    if (!*stored) tellGroupRefusal(ctx, ctx.l10n().proxyGroupNameDuplicate());
    co_return *stored;
}

void openProxyGroupEditor(ViewContext& ctx, ProfileId profileId, ProxyGroup group, QObject* owner) {
    SheetProps props;
    props.maxWidth = kGroupSheetWidth;
    props.isScrollControlled = true;
    runForView<std::optional<QVariant>>(
        showSheet(
            ctx,
            [&ctx, profileId, group] { return new AddOrEditProxyGroupNestedSheet(ctx, profileId, group); },
            props),
        owner, [](std::optional<QVariant>) {});
}

} // namespace qv
