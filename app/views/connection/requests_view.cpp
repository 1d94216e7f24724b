/*
 * Builds the requests page by handing a model, a row delegate, an empty state and a scaffold to a
 * LiveList, which runs the search, keywords, following and updates. Entries go from
 * requestsProvider through the list's state into the model. Taps come back from the delegate: a
 * keyword goes to the scaffold and a row opens the detail sheet.
 */
#include "views/connection/requests_view.h"

#include "providers/state/app_state_activity.h"
#include "views/connection/connection_delegate.h"
#include "views/connection/connection_detail.h"
#include "views/connection/connections_model.h"
#include "views/connection/live_list.h"
#include "widgets/empty_state.h"
#include "widgets/record_role.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qv {

// The parts are made in the initializer list because the live list, built in the body, takes
// pointers to them.
RequestsView::RequestsView(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), scaffold_(new CommonScaffold(ctx)), model_(new ConnectionsModel(this)),
      delegate_(new ConnectionDelegate(ctx, false, this)) {
    setObjectName(QStringLiteral("requestsView"));
    auto* empty = new NullStatus(ctx, QString(), new DataEmptyIllustration(ctx));
    // The current entries at once; later ones through the throttled mirror.
    live_ = new LiveList<TrackerInfosState, TrackerInfo>(
        ctx, requestsProvider, &TrackerInfosState::trackerInfos, this,
        {scaffold_, model_, delegate_, empty, QStringLiteral("requestsList"), FunctionTag::requests},
        [model = model_](QList<TrackerInfo> shown) { model->setConnections(std::move(shown)); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold_);

    connect(delegate_, &ConnectionDelegate::keywordTapped, scaffold_, &CommonScaffold::addKeyword);
    connect(delegate_, &ConnectionDelegate::rowTapped, this, [this](const QModelIndex& index) {
        // An index without a record opens nothing.
        if (const TrackerInfo* info = recordOf<TrackerInfo>(index))
            showTrackerInfoDetail(ctx_, this, *info, ctx_.l10n().details(ctx_.l10n().request()));
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // The empty state was built with a blank label; it gets its text here, together with the
    // title.
    onRetranslate(ctx, this, [this, empty] {
        scaffold_->setTitle(ctx_.l10n().requests());
        empty->setLabel(ctx_.l10n().nullTip(ctx_.l10n().requests()));
    });
}

const TrackerInfosState& RequestsView::state() const {
    return live_->state();
}

ActivityList* RequestsView::body() const {
    return live_->body();
}

ScrollToEndBox* RequestsView::follow() const {
    return live_->follow();
}

// The colour is read at paint time, so the update() tied to the theme's change is enough to
// recolour the page.
void RequestsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

} // namespace qv
