/*
 * Shows the avatars as a grid of buttons in a bottom sheet. The picker reads the current avatar
 * once, builds a cell for each known id, and passes a click to the avatar port before it closes
 * the sheet. Each cell draws only its ring and leaves the picture to a child image, which it
 * resizes to fit inside that ring.
 */
#include "views/account/zentorra_avatar_picker.h"

#include "views/account/zentorra_avatar_image.h"
#include "views/service/zentorra_shop_parts.h"
#include "widgets/navigator.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/account/avatar_port.h"
#include "zentorra/account/zentorra_avatar.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr qreal kPickerRing = 2.5;
constexpr int kPickerColumns = 4;
} // namespace

QCoro::Task<void> showZentorraAvatarPicker(ViewContext& ctx) {
    ViewContext* c = &ctx;
    // The builder captures a plain pointer, so the context has to outlive the open sheet.
    auto opened = showBottomSheet(ctx, [c]() -> QWidget* { return new ZentorraAvatarPicker(*c); });
    co_await std::move(opened);
}

ZentorraAvatarCell::ZentorraAvatarCell(ViewContext& ctx, QString id, bool current, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), id_(std::move(id)), current_(current),
      image_(new ZentorraAvatarImage(ctx, id_, 64, this)) {
    setObjectName(QStringLiteral("avatar_") + id_);
    setCursor(Qt::PointingHandCursor);
    // The image covers most of the cell, so clicks must pass through it to reach the button.
    image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ZentorraAvatarCell::resizeEvent(QResizeEvent*) {
    // The picture fills the cell's width inside the ring.
    const int side = std::min(width(), height());
    // At a side of 72 this gives 72 - 2 * 3 - 2 = 64, placed 4 pixels in from each edge. The lower
    // bound of 1 keeps the size positive in a cell too small for the ring.
    const int inner = std::max(1, int(side - 2 * std::ceil(kPickerRing) - 2));
    image_->setAvatarSize(inner);
    image_->move((width() - inner) / 2, (height() - inner) / 2);
}

void ZentorraAvatarCell::paintEvent(QPaintEvent*) {
    if (!current_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // A pen is centred on its path, so the ellipse is inset by half the ring width. At a side of
    // 72 it starts at 1.25 and is 69.5 wide, which keeps the whole stroke within the cell.
    const QRectF ring((width() - side) / 2 + kPickerRing / 2, (height() - side) / 2 + kPickerRing / 2,
                      side - kPickerRing, side - kPickerRing);
    p.setPen(QPen(ctx_.theme().color(SchemeRole::primary), kPickerRing));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
}

ZentorraAvatarPicker::ZentorraAvatarPicker(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("zentorraAvatarPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(16);
    auto* title =
        new ZentorraLabel(ctx, TextStyle::titleMedium, SchemeRole::onSurface, ctx.l10n().zoxChooseAvatar());
    title->setObjectName(QStringLiteral("avatarPickerTitle"));
    column->addWidget(title);
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    // The ring marks the avatar that was current when the sheet opened.
    const QString current = ctx.state().read(zentorraAvatarProvider);
    const QStringList& ids = zentorraAvatarIds();
    for (int i = 0; i < int(ids.size()); ++i) {
        auto* cell = new ZentorraAvatarCell(ctx, ids[i], ids[i] == current);
        const QString id = ids[i];
        // The sheet closes even without an avatar port, in which case nothing is chosen.
        connect(cell, &QAbstractButton::clicked, this, [this, id] {
            if (AvatarPort* avatar = ctx_.ports().avatar) avatar->chooseAvatar(id);
            safeNestedPop(this);
        });
        // Index 5 lands in row 1, column 1.
        grid->addWidget(cell, i / kPickerColumns, i % kPickerColumns);
        cells_ << cell;
    }
    column->addLayout(grid);
}

} // namespace qv
