/*
 * Passes a change of the source through two gates before it reaches the list: sourceChanged()
 * calls the throttler, windowEnded() asks for a frame, and the frame runs the derived class's
 * mirror(). User actions go another way: search, keywords, the button and scrolling by hand call
 * the virtual setters, and the new state comes back through afterShown(). That method keeps
 * following_, the button's glyph and the scroll box in step.
 */
#include "views/connection/live_list.h"

#include "views/connection/activity_follow.h"
#include "views/connection/activity_list.h"
#include "widgets/buttons.h"
#include "widgets/scaffold.h"
#include "widgets/scroll_bar.h"
#include "widgets/scroll_behavior.h"
#include "widgets/switch_box.h"

#include <QListView>
#include <QPointer>
#include <QScrollBar>

namespace qv {

namespace {
constexpr qint64 kMirrorWindowMs = 300;
constexpr char16_t kFollowBlockGlyph = 0xe14b;
constexpr char16_t kTopGlyph = 0xe25a;
} // namespace

LiveListBinding::LiveListBinding(ViewContext& ctx, QWidget* page, Parts parts)
    : QObject(page), ctx_(ctx), window_(std::move(parts.window)), frame_(new AfterFrame(ctx, page)),
      body_(new ActivityList(ctx, parts.model, parts.delegate, parts.empty)) {
    frame_->setParent(this);
    body_->list()->setObjectName(parts.listName);
    ClampingScroll::attach(body_->list());
    CommonScrollBar::attach(body_->list(), ctx.theme());
    // A scroll by hand ends following; the state's flag says whether it is on.
    follow_ = new ScrollToEndBox(
        ctx, body_->list(),
        [this] {
            if (following_) setFollowing(false);
        },
        ScrollToEndBox::End::top, following_);
    button_ = new FadeRotationScaleBox(ctx);
    button_->setObjectName(QStringLiteral("followButtonBox"));
    syncButton();
    // New rows arrive at the top: while not following, what the user looks at stays where it is.
    QListView* list = body_->list();
    connect(parts.model, &QAbstractItemModel::rowsInserted, this,
            [this, list](const QModelIndex&, int first, int last) {
                // When the insert starts at 0 and ends at the last row, the new rows are the whole
                // list, so there is no earlier row to hold in place.
                if (following_ || first != 0 || list->model()->rowCount() == last + 1) return;
                const int rowHeight = list->sizeHintForRow(0);
                QScrollBar* b = list->verticalScrollBar();
                // Value and maximum both 0 mean there is no scroll range yet, so there is no
                // offset to correct.
                if (b->value() == 0 && b->maximum() == 0) return;
                // Row 0's height stands for each inserted row: rows 0 to 2 at 60 px move the
                // offset by 180.
                b->setValue(b->value() + (last - first + 1) * rowHeight);
            });

    CommonScaffold* scaffold = parts.scaffold;
    AppBarSearchState search;
    search.onSearch = [this](const QString& q) { setQuery(q); };
    scaffold->setSearchState(search);
    scaffold->setOnKeywordsUpdate([this](const QStringList& k) { setKeywords(k); });
    scaffold->setFloatingActionButton(button_);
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
    // An earlier frame may have mirrored the newest version while this window ran; then no frame
    // is needed.
    if (isMirrored()) return;
    frame_->request([this] { mirror(); });
}

void LiveListBinding::afterShown(bool following) {
    if (following != following_) {
        // Set before syncButton(), which picks the glyph from it.
        following_ = following;
        syncButton();
    }
    follow_->setEnable(following);
}

void LiveListBinding::syncButton() {
    auto* b =
        new CommonIconButton(ctx_, CommonIconButton::Kind::tonal,
                             following_ ? QString(QChar(kFollowBlockGlyph)) : QString(QChar(kTopGlyph)));
    b->setObjectName(QStringLiteral("followButton"));
    connect(b, &QAbstractButton::clicked, this, [this] { setFollowing(!following_); });
    button_->setChild(b);
}

} // namespace qv
