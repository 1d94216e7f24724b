/*
 * Holds the editing sheet of a proxy group together with its save. The sheet seeds
 * proxyGroupProvider in its own scope with the group, and its pages work on that copy through
 * inner(). Save goes from saveWorking() to saveProxyGroup(), which checks the copy, gives a new
 * group an id and hands it to the overrides port. The group as opened stays in origin_ for
 * comparison.
 */
#include "views/overrides/proxy_group_editor.h"

#include "base/snowflake.h"
#include "database/storage_notifiers.h"
#include "models/print.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/global_services.h"
#include "widgets/view_context.h"

#include <QShowEvent>

namespace qv {

// ---- the sheet -----------------------------------------------------------------------------------------

AddOrEditProxyGroupNestedSheet::AddOrEditProxyGroupNestedSheet(ViewContext& ctx, ProfileId profileId,
                                                               ProxyGroup group, QWidget* parent)
    : WorkingCopySheet(ctx, proxyGroupProvider.seed(group), parent), profileId_(profileId), origin_(group) {
    setObjectName(QStringLiteral("proxyGroupEditorSheet"));
    // The working copy lives as long as the sheet, and the stored groups stay loaded for the save.
    keepLoaded(proxyGroupProvider);
    keepLoaded(proxyGroupsProvider(profileId));
    // The page gets inner(), not ctx, so that its reads and writes meet the seeded copy. The name
    // is passed separately because the copy's name can change while editing.
    edit_ = new EditProxyGroupView(inner(), profileId, group.name);
    setFirstPage(edit_);
}

const ProxyGroup& AddOrEditProxyGroupNestedSheet::working() const {
    return scope().read(proxyGroupProvider);
}

// saveProxyGroup() reads the group from the context it is given, so it must be the inner one.
QCoro::Task<bool> AddOrEditProxyGroupNestedSheet::saveWorking() {
    return saveProxyGroup(inner(), profileId_);
}

// The search includes w itself and gives null outside a sheet.
AddOrEditProxyGroupNestedSheet* AddOrEditProxyGroupNestedSheet::of(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* s = qobject_cast<AddOrEditProxyGroupNestedSheet*>(const_cast<QWidget*>(p))) return s;
    return nullptr;
}

// ---- save and open -------------------------------------------------------------------------------------

QCoro::Task<bool> saveProxyGroup(ViewContext& ctx, ProfileId profileId) {
    // Taken by value: the function suspends below, and edits made meanwhile must not alter what is
    // being stored.
    ProxyGroup group = ctx.state().read(proxyGroupProvider);
    // A name of blanks is a name.
    if (group.name.isEmpty()) {
        tellWorkingCopyRefusal(ctx, ctx.l10n().proxyGroupNameEmpty());
        co_return false;
    }
    // The id goes into the local copy only. The working copy keeps -1, so a Save after a refused
    // one draws a fresh id.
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
        // Without the services nothing else catches a failed store. It is logged here and ends as
        // false, so the caller sees no exception.
        try {
            auto putting = put();
            stored = co_await std::move(putting);
        } catch (...) {
            logUncaughtError(QStringLiteral("storing a proxy group"));
        }
    }
    // Empty means the store failed and was reported above; false means the port refused the group,
    // which is told as a duplicate name.
    if (!stored) co_return false;
    if (!*stored) tellWorkingCopyRefusal(ctx, ctx.l10n().proxyGroupNameDuplicate());
    co_return *stored;
}

// The factory captures ctx by reference, so ctx must outlive its use; the id and group are copies.
void openProxyGroupEditor(ViewContext& ctx, ProfileId profileId, ProxyGroup group, QObject* owner) {
    openWorkingCopySheet(
        ctx, [&ctx, profileId, group] { return new AddOrEditProxyGroupNestedSheet(ctx, profileId, group); },
        owner);
}

} // namespace qv
