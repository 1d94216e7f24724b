#include "views/connection/requests_view.h"

#include "common/throttle.h"
#include "providers/app_state.h"
#include "views/connection/activity_follow.h"
#include "views/connection/activity_list.h"
#include "views/connection/connection_delegate.h"
#include "views/connection/connection_detail.h"
#include "views/connection/connections_model.h"
#include "widgets/empty_state.h"
#include "widgets/scaffold.h"
#include "widgets/scroll_behavior.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {
constexpr qint64 kMirrorWindowMs = 300;
} // namespace

RequestsView::RequestsView(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), scaffold_(new CommonScaffold(ctx)), model_(new ConnectionsModel(this)),
      delegate_(new ConnectionDelegate(ctx, false, this)), frame_(new AfterFrame(ctx, this)) {
    setObjectName(QStringLiteral("requestsView"));
    auto* empty = new NullStatus(ctx, QString(), new DataEmptyIllustration(ctx));
    body_ = new ActivityList(ctx, model_, delegate_, empty);
    body_->list()->setObjectName(QStringLiteral("requestsList"));
    ClampingScroll::attach(body_->list());
    follow_ = new FollowNewest(ctx, body_->list(), this);
    connect(follow_, &FollowNewest::followingChanged, this, [this](bool on) {
        TrackerInfosState next = state_;
        next.autoScrollToEnd = on;
        setState(std::move(next));
    });

    AppBarSearchState search;
    search.onSearch = [this](const QString& q) {
        TrackerInfosState next = state_;
        next.query = q;
        setState(std::move(next));
    };
    scaffold_->setSearchState(search);
    scaffold_->setOnKeywordsUpdate([this](const QStringList& k) {
        TrackerInfosState next = state_;
        next.keywords = k;
        setState(std::move(next));
    });
    scaffold_->setFloatingActionButton(follow_->button());
    scaffold_->setBody(body_);
    scaffold_->watchScrollArea(body_->list());
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold_);

    connect(delegate_, &ConnectionDelegate::keywordTapped, scaffold_, &CommonScaffold::addKeyword);
    connect(delegate_, &ConnectionDelegate::rowTapped, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        showTrackerInfoDetail(ctx_, this, model_->at(index.row()),
                              ctx_.l10n().details(ctx_.l10n().request()));
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    onRetranslate(ctx, this, [this, empty] {
        scaffold_->setTitle(ctx_.l10n().requests());
        empty->setLabel(ctx_.l10n().nullTip(ctx_.l10n().requests()));
    });

    // The current entries at once; later ones through the throttled mirror.
    pending_ = ctx.state().read(requestsProvider);
    applied_ = pending_;
    TrackerInfosState first = state_;
    first.trackerInfos = pending_.list();
    setState(std::move(first));
    auto* hold = new SubscriptionHolder(this);
    hold->subscription = ctx.state().listen(requestsProvider, [this](const FixedList<TrackerInfo>& next) {
        pending_ = next;
        updateRequestsThrottler();
    });
}

void RequestsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

void RequestsView::updateRequestsThrottler() {
    // The window belongs to the tag; a page removed meanwhile is not touched.
    throttler().call(
        FunctionTag::requests,
        [guard = QPointer<RequestsView>(this)] {
            if (guard) guard->throttledUpdate();
        },
        kMirrorWindowMs);
}

void RequestsView::throttledUpdate() {
    if (pending_.isSharedWith(applied_)) return;
    frame_->request([this] {
        // The newest copy at the time of the frame.
        applied_ = pending_;
        QList<TrackerInfo> entries = pending_.list();
        if (entries == state_.trackerInfos) return;
        TrackerInfosState next = state_;
        next.trackerInfos = std::move(entries);
        setState(std::move(next));
    });
}

void RequestsView::setState(TrackerInfosState next) {
    if (next == state_) return;
    state_ = std::move(next);
    QList<TrackerInfo> shown = state_.list();
    std::reverse(shown.begin(), shown.end());
    model_->setConnections(std::move(shown));
    follow_->setFollowing(state_.autoScrollToEnd);
    follow_->afterUpdate();
}

} // namespace qv
