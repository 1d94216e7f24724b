/*
 * Runs the working copy's sheet: the constructor builds a state scope seeded with the record and a
 * context over it, and exitChecked() decides how the sheet is left. Subclasses say through
 * changed() and saveWorking() what differs and how it is stored.
 */
#include "views/overrides/working_copy_sheet.h"

#include "providers/state/global_services.h"
#include "widgets/sheet.h"
#include "widgets/view_context.h"

#include <QPointer>

namespace qv {

namespace {
// The side sheet's panel.
constexpr qreal kWorkingCopySheetWidth = 400;
} // namespace

WorkingCopySheet::WorkingCopySheet(ViewContext& ctx, StateSeed seed, QWidget* parent)
    : NestedSheet(ctx, parent) {
    scope_ = std::make_unique<StateContainer>(ctx.state(), QList<StateSeed>{std::move(seed)});
    // Only the state differs from the window's context. The overlay is not among the parts, so it
    // is set apart, and locale changes are passed on by the connection.
    inner_ = std::make_unique<ViewContext>(ViewContext::Parts{scope_.get(), &ctx.theme(), &ctx.render(),
                                                              ctx.services(), &ctx.clock(), &ctx.elements(),
                                                              ctx.ports()});
    inner_->setOverlay(ctx.overlay());
    connect(&ctx, &ViewContext::localeChanged, inner_.get(), &ViewContext::notifyLocaleChanged);
    QPointer<WorkingCopySheet> self(this);
    // onExit may run after the sheet is gone, hence the QPointer.
    onExit = [self] {
        if (self) runForView(self->exitChecked(), self, [] {});
    };
}

WorkingCopySheet::~WorkingCopySheet() {
    // The pages reach the scope and its context: they go first; then the holds, in the order they were taken.
    delete navigator();
    for (Subscription& kept : kept_)
        kept.reset();
}

QCoro::Task<void> WorkingCopySheet::exitChecked() {
    QPointer<WorkingCopySheet> self(this);
    if (!changed()) {
        close();
        co_return;
    }
    auto asking = inner_->elements().showMessage(inner_->l10n().dataChangedSave());
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self) co_return;
    // Only yes saves, and a refused save returns before close(). No, or a dismissed question,
    // closes and drops the changes.
    if (answer == true) {
        auto saving = saveWorking();
        const bool saved = co_await std::move(saving);
        if (!self || !saved) co_return;
    }
    close();
}

void openWorkingCopySheet(ViewContext& ctx, std::function<QWidget*()> make, QObject* owner) {
    SheetProps props;
    props.maxWidth = kWorkingCopySheetWidth;
    props.isScrollControlled = true;
    runForView<std::optional<QVariant>>(showSheet(ctx, std::move(make), props), owner,
                                        [](std::optional<QVariant>) {});
}

// With a null owner the message is tied to no sheet.
void tellWorkingCopyRefusal(ViewContext& ctx, const QString& text) {
    GlobalServices* services = ctx.services();
    if (!services) return;
    MessageOptions options;
    options.cancelable = false;
    runForView<std::optional<bool>>(services->showMessage(text, options), nullptr,
                                    [](std::optional<bool>) {});
}

} // namespace qv
