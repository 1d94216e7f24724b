#include "views/connection/activity_follow.h"

#include "widgets/buttons.h"
#include "widgets/motion.h"
#include "widgets/scaffold.h"
#include "widgets/switch_box.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

namespace qv {

namespace {
const QString kFollowBlockGlyph = QString(QChar(0xe14b));
const QString kTopGlyph = QString(QChar(0xe25a));
} // namespace

AfterFrame::AfterFrame(ViewContext& ctx, QWidget* page) : QObject(page), ctx_(ctx), page_(page) {
    page->installEventFilter(this);
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (active && fn_) askForFrame();
    });
}

void AfterFrame::request(std::function<void()> fn) {
    fn_ = std::move(fn);
    askForFrame();
}

void AfterFrame::askForFrame() {
    // A hidden page draws nothing; showing it again or resuming rendering asks once more.
    if (page_->isVisible() && ctx_.render().active()) page_->update();
}

bool AfterFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_) {
        if (event->type() == QEvent::Show && fn_) {
            askForFrame();
        } else if (event->type() == QEvent::Paint && fn_ && !posted_) {
            posted_ = true;
            QTimer::singleShot(0, this, [this] {
                posted_ = false;
                if (!page_->isVisible() || !ctx_.render().active()) return;
                if (auto fn = std::exchange(fn_, {})) fn();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

FollowNewest::FollowNewest(ViewContext& ctx, QListView* list, QObject* parent)
    : QObject(parent), ctx_(ctx), list_(list), box_(new FadeRotationScaleBox(ctx)) {
    box_->setObjectName(QStringLiteral("followButtonBox"));
    list->viewport()->installEventFilter(this);
    QScrollBar* bar = list->verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] {
        if (!moving_) userScrolled();
    });
    move_.setDuration(200);
    move_.setEasingCurve(curves::easeOut());
    connect(&move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        moving_ = true;
        list_->verticalScrollBar()->setValue(v.toInt());
        moving_ = false;
    });
    // New rows arrive at the top: while not following, what the user looks at stays where it is.
    connect(list->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                if (following_ || first != 0 || list_->model()->rowCount() == last + 1) return;
                const int rowHeight = list_->sizeHintForRow(0);
                QScrollBar* b = list_->verticalScrollBar();
                if (b->value() == 0 && b->maximum() == 0) return;
                b->setValue(b->value() + (last - first + 1) * rowHeight);
            });
    syncButton();
}

QWidget* FollowNewest::button() const {
    return box_;
}

bool FollowNewest::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Wheel) userScrolled();
    return QObject::eventFilter(watched, event);
}

void FollowNewest::userScrolled() {
    move_.stop();
    if (!following_) return;
    following_ = false;
    syncButton();
    emit cancelled();
    emit followingChanged(false);
}

void FollowNewest::setFollowing(bool following) {
    if (following == following_) return;
    following_ = following;
    syncButton();
    if (following_) moveToNewest();
    emit followingChanged(following_);
}

void FollowNewest::afterUpdate() {
    if (following_) moveToNewest();
}

void FollowNewest::moveToNewest() {
    QScrollBar* bar = list_->verticalScrollBar();
    if (bar->value() == bar->minimum()) return;
    move_.stop();
    move_.setStartValue(bar->value());
    move_.setEndValue(bar->minimum());
    move_.start();
}

void FollowNewest::syncButton() {
    auto* b =
        new CommonIconButton(ctx_, CommonIconButton::Kind::tonal, following_ ? kFollowBlockGlyph : kTopGlyph);
    b->setObjectName(QStringLiteral("followButton"));
    connect(b, &QAbstractButton::clicked, this, [this] { setFollowing(!following_); });
    box_->setChild(b);
}

} // namespace qv
