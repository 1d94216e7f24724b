/*
 * Asks a yes or no question through the shell's services when they can show it, otherwise through
 * the element host, which gets the text without the title. A question closed without an answer
 * counts as no.
 */
#include "views/config/config_dialogs.h"

#include "providers/state/global_services.h"
#include "widgets/element_host.h"
#include "widgets/view_context.h"

namespace qv {

QCoro::Task<bool> askToConfirm(ViewContext& ctx, QString text, std::optional<QString> title) {
    if (GlobalServices* services = ctx.services(); services && services->showHost()) {
        auto asking = services->showMessage(std::move(text), MessageOptions{.title = std::move(title)});
        const std::optional<bool> answer = co_await std::move(asking);
        co_return answer.value_or(false);
    }
    auto asking = ctx.elements().showMessage(std::move(text));
    const std::optional<bool> answer = co_await std::move(asking);
    co_return answer.value_or(false);
}

} // namespace qv
