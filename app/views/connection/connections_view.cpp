/*
 * Polls the open connections while the page is visible and rendering is active, and shows them in
 * a list with search and keyword filters. A cycle goes from a repaint request to the paint event,
 * through a queued call to the fetch, and from its reply through a timer to the next repaint
 * request. The waiting-frame flag, the fetching flag and the timer handle tell where the cycle
 * stands, so that a restart does not run beside a pending fetch or timer. Replies, search text and
 * keywords all change the state through one setter, which refills the model.
 */
#include "views/connection/connections_view.h"

#include "views/connection/activity_list.h"
#include "views/connection/connection_delegate.h"
#include "views/connection/connection_detail.h"
#include "views/connection/connections_model.h"
#include "views/connection/connections_source.h"
#include "widgets/buttons.h"
#include "widgets/empty_state.h"
#include "widgets/motion.h"
#include "widgets/record_role.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QListView>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr qint64 kPollMs = 1000;
const QString kDeleteSweepGlyph = QString(QChar(0xe16c));
} // namespace

ConnectionsView::ConnectionsView(ViewContext& ctx, std::shared_ptr<ConnectionsSource> source, QWidget* parent)
    : QWidget(parent), ctx_(ctx),
      source_(source ? std::move(source) : std::make_shared<CoreConnectionsSource>()),
      scaffold_(new CommonScaffold(ctx)), model_(new ConnectionsModel(this)),
      delegate_(new ConnectionDelegate(ctx, true, this)) {
    setObjectName(QStringLiteral("connectionsView"));
    auto* empty = new NullStatus(ctx, QString(), new ConnectionEmptyIllustration(ctx));
    body_ = new ActivityList(ctx, model_, delegate_, empty);
    body_->list()->setObjectName(QStringLiteral("connectionsList"));

    auto* closeAllButton = new CommonIconButton(ctx, CommonIconButton::Kind::standard, kDeleteSweepGlyph);
    closeAllButton->setObjectName(QStringLiteral("closeAllConnections"));
    connect(closeAllButton, &QAbstractButton::clicked, this, &ConnectionsView::closeAll);
    scaffold_->setActions({closeAllButton});
    AppBarSearchState search;
    search.onSearch = [this](const QString& q) { onSearch(q); };
    scaffold_->setSearchState(search);
    scaffold_->setOnKeywordsUpdate([this](const QStringList& k) { onKeywordsUpdate(k); });
    scaffold_->setBody(body_);
    scaffold_->watchScrollArea(body_->list());
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold_);

    connect(delegate_, &ConnectionDelegate::keywordTapped, scaffold_, &CommonScaffold::addKeyword);
    connect(delegate_, &ConnectionDelegate::closeTapped, this, &ConnectionsView::handleBlockConnection);
    connect(delegate_, &ConnectionDelegate::rowTapped, this, &ConnectionsView::openDetail);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        // A fetch still running when rendering resumes schedules the next round itself, so the
        // cycle is restarted only when neither a fetch nor a timer is pending.
        if (!active)
            stopPolling();
        else if (!fetching_ && !timer_)
            updateConnectionsTask();
    });
    onRetranslate(ctx, this, [this, empty] {
        scaffold_->setTitle(ctx_.l10n().connections());
        empty->setLabel(ctx_.l10n().nullTip(ctx_.l10n().connections()));
    });
}

ConnectionsView::~ConnectionsView() {
    // The scheduled callback captures this, so it has to be cancelled before the page is gone.
    stopPolling();
}

bool ConnectionsView::canPoll() const {
    return isVisible() && ctx_.render().active();
}

// A running fetch is not cancelled and fetching_ stays set; its completion checks canPoll() before
// it sets a new timer. A timer_ of 0 means that none is pending.
void ConnectionsView::stopPolling() {
    if (timer_) ctx_.clock().cancel(timer_);
    timer_ = 0;
    waitingFrame_ = false;
}

void ConnectionsView::updateConnectionsTask() {
    // Hidden or not rendering: the cycle resumes on show or when rendering resumes.
    if (!canPoll()) return;
    waitingFrame_ = true;
    // Widgets draw only when asked: the row ages need a repaint anyway, and it is the frame the fetch waits
    // for. A hidden page draws nothing, so no fetch follows.
    update();
    body_->list()->viewport()->update();
}

void ConnectionsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
    if (!waitingFrame_) return;
    // Cleared first, so that repaints for other reasons, such as a theme change, start no fetch.
    waitingFrame_ = false;
    // Runs the fetch from the event loop, after this paint event has returned.
    QTimer::singleShot(0, this, &ConnectionsView::pollNow);
}

void ConnectionsView::pollNow() {
    // Checked again because the page may have been hidden between the paint and this queued call.
    if (fetching_ || !canPoll()) return;
    fetching_ = true;
    updateConnections([this] {
        fetching_ = false;
        if (!canPoll()) return;
        // The wait starts at the reply, not at the request: a reply that takes 300 ms puts two
        // fetches at least 1300 ms apart, and polls never overlap.
        timer_ = ctx_.clock().schedule(kPollMs, [this] {
            timer_ = 0;
            updateConnectionsTask();
        });
    });
}

void ConnectionsView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!fetching_ && !timer_) updateConnectionsTask();
}

void ConnectionsView::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    stopPolling();
}

// Calls done after a failure as well as after a reply. Without that, fetching_ would stay set and
// polling would not start again. A reply without a list leaves the current rows in place.
void ConnectionsView::updateConnections(std::function<void()> done) {
    runForView<std::optional<QList<TrackerInfo>>>(
        source_->getConnections(), this,
        [this, done](std::optional<QList<TrackerInfo>> list) {
            // Only the list is replaced: what the user typed meanwhile stays.
            if (list) {
                TrackerInfosState next = state_;
                next.trackerInfos = std::move(*list);
                setState(std::move(next));
            }
            if (done) done();
        },
        [done](const QString&) {
            if (done) done();
        });
}

void ConnectionsView::setState(TrackerInfosState next) {
    // A poll that brings nothing new ends here and does not touch the model.
    if (next == state_) return;
    state_ = std::move(next);
    model_->setConnections(state_.list());
}

void ConnectionsView::handleBlockConnection(const QString& id) {
    // Fetches again once the close call has finished. This fetch passes no done callback, so it
    // leaves fetching_ and the timer alone.
    runForView(source_->closeConnection(id), this, [this] { updateConnections(); });
}

void ConnectionsView::closeAll() {
    // Not awaited: what the core has not closed yet goes with the next poll.
    runForView(source_->closeConnections(), this, [] {});
    updateConnections();
}

void ConnectionsView::onSearch(const QString& query) {
    TrackerInfosState next = state_;
    next.query = query;
    setState(std::move(next));
}

void ConnectionsView::onKeywordsUpdate(const QStringList& keywords) {
    TrackerInfosState next = state_;
    next.keywords = keywords;
    setState(std::move(next));
}

// The sheet gets its own copy of the record, so later polls do not change what it shows. An index
// without a record opens nothing.
void ConnectionsView::openDetail(const QModelIndex& index) {
    if (const TrackerInfo* info = recordOf<TrackerInfo>(index))
        showTrackerInfoDetail(ctx_, this, *info, ctx_.l10n().details(ctx_.l10n().connection()));
}

} // namespace qv
