#include "views/connection/live_list.h"

#include "views/connection/activity_follow.h"
#include "views/connection/activity_list.h"
#include "widgets/scaffold.h"
#include "widgets/scroll_bar.h"
#include "widgets/scroll_behavior.h"

#include <QListView>
#include <QPointer>

namespace qv {

namespace {
constexpr qint64 kMirrorWindowMs = 300;
} // namespace

LiveListBinding::LiveListBinding(ViewContext& ctx, QWidget* page, Parts parts)
    : QObject(page), window_(std::move(parts.window)), frame_(new AfterFrame(ctx, page)),
      body_(new ActivityList(ctx, parts.model, parts.delegate, parts.empty)) {
    frame_->setParent(this);
    body_->list()->setObjectName(parts.listName);
    ClampingScroll::attach(body_->list());
    CommonScrollBar::attach(body_->list(), ctx.theme());
    follow_ = new FollowNewest(ctx, body_->list(), this);
    connect(follow_, &FollowNewest::followingChanged, this, [this](bool on) { setFollowing(on); });

    CommonScaffold* scaffold = parts.scaffold;
    AppBarSearchState search;
    search.onSearch = [this](const QString& q) { setQuery(q); };
    scaffold->setSearchState(search);
    scaffold->setOnKeywordsUpdate([this](const QStringList& k) { setKeywords(k); });
    scaffold->setFloatingActionButton(follow_->button());
    scaffold->setBody(body_);
    scaffold->watchScrollArea(body_->list());
}

void LiveListBinding::sourceChanged() {
    // The window belongs to the key; a page removed meanwhile is not touched.
    throttler().call(
        window_,
        [guard = QPointer<LiveListBinding>(this)] {
            if (guard) guard->windowEnded();
        },
        kMirrorWindowMs);
}

void LiveListBinding::windowEnded() {
    if (isMirrored()) return;
    frame_->request([this] { mirror(); });
}

void LiveListBinding::afterShown(bool following) {
    follow_->setFollowing(following);
    follow_->afterUpdate();
}

} // namespace qv
