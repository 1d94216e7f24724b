/*
 * Builds once inside the constructor, then lets a timer on the context's clock drive the later
 * builds.
 */
#include "widgets/tick_builder.h"

#include "widgets/view_context.h"

namespace qv {

TickBuilder::TickBuilder(ViewContext& ctx, QObject* owner, std::function<void(int)> build)
    : QObject(owner), build_(std::move(build)), timer_(ctx.clock()) {
    build_(0);
    timer_.start(
        60'000, [this] { build_(++tick_); }, true);
}

} // namespace qv
