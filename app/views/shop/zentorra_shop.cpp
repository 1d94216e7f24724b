/*
 * Shows the account balance, a way to the orders and the service plans as a grid of cards, and
 * lets the user pick a billing period to buy. The page builds its fixed frame once and starts
 * load(), which fetches plans and balance together, stores them and calls render() to rebuild the
 * plan area from that state. A tap on a plan card opens a sheet of its periods, and a buy button
 * there starts placeOrder() with copies of the plan and period. The grid and the chip row have no
 * Qt layout of their own: they compute their geometry for a given width, so measuring and drawing
 * must go through the same functions.
 */
#include "views/shop/zentorra_shop.h"

#include "l10n/app_localizations.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_shop_parts.h"
#include "views/shop/zentorra_orders.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/icons.h"
#include "widgets/loaded_list_page.h"
#include "widgets/navigator.h"
#include "widgets/screen_routes.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"
#include "zentorra/shop/shop_port.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace qv {

// Reduces a plan description in HTML or Markdown to at most two lines of plain text. For example
// "<p>**Fast**</p><p>- 5 devices</p>" becomes the lines "Fast" and "5 devices". Gives nothing for
// a missing or blank text, or when no words are left after the markup is gone.
std::optional<QString> zentorraPlanSubtitle(const std::optional<QString>& content) {
    if (!content || content->trimmed().isEmpty()) return std::nullopt;
    using RE = QRegularExpression;
    // The patterns are static, so they are compiled on the first call and reused for every further
    // card.
    static const RE br(QStringLiteral("<br\\s*/?>"), RE::CaseInsensitiveOption);
    static const RE blockEnd(QStringLiteral("</(p|div|li)>"), RE::CaseInsensitiveOption);
    static const RE tag(QStringLiteral("<[^>]+>"));
    static const RE quote(QStringLiteral("^\\s*(>\\s*)+"));
    // The space after the marks is required, so "# Fast" loses its mark while "#1 choice" stays as
    // written.
    static const RE heading(QStringLiteral("^\\s*#{1,6}\\s+"));
    static const RE listMark(QStringLiteral("^\\s*([-*+]|\\d+[.)])\\s+"));
    static const RE image(QStringLiteral("!\\[[^\\]]*\\]\\([^)]*\\)"));
    static const RE link(QStringLiteral("\\[([^\\]]+)\\]\\([^)]*\\)"));
    // The closing mark must repeat the opening one through \1, which makes the inner text group 2.
    // "~~old~~" gives "old", while "**a__" does not match.
    static const RE strong(QStringLiteral("(\\*\\*|__|~~)(.+?)\\1"));
    // A star counts as emphasis only when no letter, digit or further star touches its outer side
    // and no space its inner side. So "*fast*" becomes "fast", but "2*3*4" is left alone.
    static const RE emphasis(QStringLiteral("(?<![\\w*])\\*(?!\\s)(.+?)(?<!\\s)\\*(?![\\w*])"));
    static const RE rule(QStringLiteral("^[-*_]{3,}$"));
    QString text = *content;
    // Line breaks and block ends become newlines before the other tags are removed; otherwise
    // neighbouring paragraphs would run together into one line.
    text.replace(br, QStringLiteral("\n"));
    text.replace(blockEnd, QStringLiteral("\n"));
    text.remove(tag);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // Entities are decoded after the tags are gone, so that an escaped "&lt;b&gt;" survives as the
    // visible text "<b>" and is not taken for a tag.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    QStringList kept;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // The leading marks come off from the outside in, so "> ## - Fast" ends as "Fast". The
        // patterns are anchored to the start of the string, which is why the text is split into
        // lines first.
        line.remove(quote);
        line.remove(heading);
        line.remove(listMark);
        // Images must go before links: the link pattern also matches inside "![logo](x)" and would
        // leave "!logo".
        line.remove(image);
        line.replace(link, QStringLiteral("\\1"));
        line.replace(strong, QStringLiteral("\\2"));
        line.replace(emphasis, QStringLiteral("\\1"));
        line.remove(QLatin1Char('`'));
        // Bold text that spans two lines leaves an unpaired "**" on each of them, which the pair
        // pattern cannot match.
        line.remove(QStringLiteral("**"));
        line = line.trimmed();
        // Empty lines and dividers such as "---" are passed over and do not use up one of the two
        // places.
        if (line.isEmpty() || rule.match(line).hasMatch()) continue;
        kept << line;
        if (kept.size() == 2) break;
    }
    if (kept.isEmpty()) return std::nullopt;
    return kept.join(QLatin1Char('\n'));
}

// ---- the grid ------------------------------------------------------------------------------------------

ZentorraPlanGrid::ZentorraPlanGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("planGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the surrounding layout ask heightForWidth(). The grid's height depends on how many
    // columns fit, so a plain size hint would be wrong after a change of width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Replaces the cards and takes ownership of the new ones. The old cards are deleted at once, so
// the new list must not contain any of them.
void ZentorraPlanGrid::setCards(const QList<QWidget*>& cards) {
    qDeleteAll(cards_);
    cards_ = cards;
    for (QWidget* c : cards_) {
        c->setParent(this);
        c->installEventFilter(this);
        // Qt hides a widget when its parent changes, so each card has to be shown again
        // explicitly.
        c->show();
    }
    updateGeometry();
    // Places the cards right away: if the new set needs the same size as the old one, no resize
    // event follows to do it.
    place(width(), true);
}

// Lays the cards out row by row and returns the total height; with apply false it only measures.
// Using one function for both keeps the reported height equal to the real one. Each row is as high
// as its highest card. Three cards in two columns give two rows, the third card alone on the left
// at normal width, and a height of both rows plus one gap.
int ZentorraPlanGrid::place(int width, bool apply) const {
    const int columns = columnsFor(width);
    // The gaps between the columns are taken off before dividing. A width smaller than the gaps
    // would make this negative, so it stops at 0.
    const int cardW = std::max(0, (width - (columns - 1) * kGap) / columns);
    int y = 0;
    for (int i = 0; i < cards_.size(); i += columns) {
        int rowH = 0;
        // A card with wrapping text is measured at the column width, because its height grows as
        // it narrows. Other cards give the larger of their hint and minimum height.
        for (int j = i; j < std::min<int>(i + columns, int(cards_.size())); ++j)
            rowH = std::max(rowH, cards_[j]->hasHeightForWidth()
                                      ? cards_[j]->heightForWidth(cardW)
                                      : std::max(cards_[j]->sizeHint().height(), cards_[j]->minimumHeight()));
        if (apply)
            for (int j = i; j < std::min<int>(i + columns, int(cards_.size())); ++j)
                cards_[j]->setGeometry((j - i) * (cardW + kGap), y, cardW, rowH);
        y += rowH + kGap;
    }
    // Each row adds a gap below itself, so the one after the last row is taken off again. Without
    // cards there is no such gap, and the result is 0 instead of a negative height.
    return cards_.isEmpty() ? 0 : y - kGap;
}

int ZentorraPlanGrid::heightForWidth(int w) const {
    return place(w, false);
}

QSize ZentorraPlanGrid::sizeHint() const {
    // The height belongs to the current width, or to 360 while the grid has no width yet.
    return {360, heightForWidth(width() > 0 ? width() : 360)};
}

void ZentorraPlanGrid::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

// Qt posts a layout request to the parent when a child's size hint changes, for instance after a
// label gets another text. A QLayout would normally answer it; the grid has none, so it reports
// its new height and places the cards itself.
bool ZentorraPlanGrid::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place(width(), true);
    }
    return QWidget::event(e);
}

ZentorraChipRow::ZentorraChipRow(ViewContext& ctx, QList<Item> items, QWidget* parent)
    : QWidget(parent), ctx_(ctx), items_(std::move(items)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A new theme can bring other fonts as well as colours. The chips may then wrap differently,
    // so the height is asked for again besides the repaint.
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QSize ZentorraChipRow::sizeHint() const {
    return {200, heightForWidth(width() > 0 ? width() : 200)};
}

// Draws the chips straight from the items, without child widgets. The boxes are computed again for
// the present width and stand in the same order as items_, so one index serves both.
void ZentorraChipRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    const QList<QRectF> boxes = layout(width()).first;
    for (int i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        const QFont f = fontOf(item.kind);
        p.setFont(f);
        if (item.kind == Kind::title) {
            p.setPen(t.color(SchemeRole::onSurface));
            p.drawText(boxes[i], Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(f).elidedText(item.text, Qt::ElideRight, boxes[i].width()));
            continue;
        }
        QPainterPath path;
        // Tags get fixed corners of 8; the other chips use half their height, which makes their
        // ends fully round.
        const qreal radius = item.kind == Kind::tag ? 8 : boxes[i].height() / 2;
        path.addRoundedRect(boxes[i], radius, radius);
        QColor back, fore;
        switch (item.kind) {
        case Kind::recommended:
            back = t.color(SchemeRole::primary);
            fore = t.color(SchemeRole::onPrimary);
            break;
        case Kind::badge:
            back = t.color(SchemeRole::secondaryContainer);
            fore = t.color(SchemeRole::onSecondaryContainer);
            break;
        // Tags end up here, as titles have already left the loop round above.
        default:
            back = t.color(SchemeRole::surfaceContainerHighest);
            fore = t.color(SchemeRole::onSurfaceVariant);
            break;
        }
        p.fillPath(path, back);
        p.setPen(fore);
        // The 16 taken off is the side padding that layout() added to the text width, so the two
        // numbers must change together. Text is shortened with an ellipsis when layout() had to
        // cut the box down to the row width.
        p.drawText(boxes[i], Qt::AlignCenter,
                   QFontMetricsF(f).elidedText(item.text, Qt::ElideRight, boxes[i].width() - 16));
    }
}

// Both layout() and paintEvent() take their font from here. A different font in either would make
// the text miss the box measured for it.
QFont ZentorraChipRow::fontOf(Kind kind) const {
    const Theme& t = ctx_.theme();
    if (kind == Kind::title) {
        QFont f = t.font(TextStyle::titleMedium);
        f.setWeight(QFont::Bold);
        return f;
    }
    QFont f = t.font(TextStyle::labelSmall);
    if (kind != Kind::tag) f.setWeight(QFont::DemiBold);
    return f;
}

// Places the items from left to right, wrapping like words, and returns their boxes with the total
// height. At width 100, two tags with texts 40 and 50 wide get boxes of 56 and 66. The first ends
// at 56, the second would start at 62 and reach 128, so it moves to the next line.
std::pair<QList<QRectF>, int> ZentorraChipRow::layout(int width) const {
    QList<QRectF> boxes;
    qreal x = 0, y = 0, lineH = 0;
    const qreal gap = 6;
    for (const Item& item : items_) {
        const QFontMetricsF m(fontOf(item.kind));
        const bool title = item.kind == Kind::title;
        const qreal h = title ? m.height() : m.height() + (item.kind == Kind::tag ? 8 : 4);
        qreal w = m.horizontalAdvance(item.text) + (title ? 0 : 16);
        // An item wider than the row is cut to the row width and later drawn with an ellipsis.
        w = std::min<qreal>(w, width);
        // The test for x > 0 keeps an item at the start of a line where it is; otherwise a
        // full-width first item would leave an empty line above itself.
        if (x > 0 && x + w > width) {
            x = 0;
            y += lineH + gap;
            lineH = 0;
        }
        boxes << QRectF(x, y, w, h);
        x += w + (title ? 8 : gap);
        lineH = std::max(lineH, h);
    }
    // Items of one line share its middle.
    for (QRectF& b : boxes) {
        // Boxes are moved while others are still compared by their top. This works because the
        // highest box of a line moves by 0 and so keeps the line's original top for those that
        // follow. With heights 20 and 16 the lower box moves down by 2. A moved box never reaches
        // the top of the next line, which starts below the line height and the gap.
        qreal lh = 0;
        for (const QRectF& o : boxes)
            if (o.top() == b.top()) lh = std::max(lh, o.height());
        b.moveTop(b.top() + (lh - b.height()) / 2);
    }
    // Rounded up, because font heights can be fractions and rounding down could cut off the bottom
    // of the last line. No items give a height of 0.
    return {boxes, int(std::ceil(y + lineH))};
}

namespace {

constexpr char16_t kShopWalletGlyph = 0xe850, kShopReceiptGlyph = 0xe8b0, kShopInboxGlyph = 0xe156,
                   kShopCartGlyph = 0xe8cc;
constexpr int kShopCardPad = 16;

// A rounded card in a surface colour; pressable when it has an action.
class ShopCard : public QWidget {
public:
    // Without an action the card is plain background: the cursor stays normal and tap() does
    // nothing. The height-for-width policy passes on the needs of wrapping labels inside, which
    // ZentorraPlanGrid::place() relies on when it measures a card.
    ShopCard(ViewContext& ctx, SchemeRole background, std::function<void()> onTap = {},
             QWidget* parent = nullptr)
        : QWidget(parent), ctx_(ctx), background_(background), onTap_(std::move(onTap)) {
        if (onTap_) setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }
    // Public so that a button inside the card can run the same action as a click on the card
    // itself.
    void tap() {
        if (onTap_) onTap_();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset puts the middle of the 1 px outline inside the widget; on the edge
        // itself half of the line would be cut off.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(box, ctx_.theme().color(background_));
        QPen pen(ctx_.theme().color(SchemeRole::outlineVariant));
        pen.setWidthF(1);
        p.setPen(pen);
        p.drawPath(box);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on release, and only if the pointer is still over the card, so a press can be taken
        // back by dragging away.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
    }

private:
    ViewContext& ctx_;
    SchemeRole background_;
    std::function<void()> onTap_;
};

// The fixed width keeps the icon from growing in a row, which leaves the spare room to the text
// column beside it.
ZentorraLabel* shopIcon(ViewContext& ctx, char16_t glyph, int px, SchemeRole role) {
    auto* icon = new ZentorraLabel(ctx, TextStyle::bodyMedium, role, QString(QChar(glyph)));
    icon->setIconSize(px);
    icon->setFixedWidth(px + 4);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

// Builds the tags for a plan card (oneTimeTag true) or a period card (false). Traffic is always
// first. Speed appears if it is known and above 0, and the duration if one is passed; a null
// duration simply leaves its tag out.
QList<ZentorraChipRow::Item> shopTags(const AppLocalizations& l, const ZentorraPlan& plan,
                                      const ZentorraPlanPeriod* duration, bool oneTimeTag) {
    QList<ZentorraChipRow::Item> tags{{l.ztTrafficNGb(int(plan.trafficGb)), ZentorraChipRow::Kind::tag}};
    const bool speed = plan.speedMbps && *plan.speedMbps > 0;
    const auto durationTag = [&]() -> std::optional<ZentorraChipRow::Item> {
        if (!duration) return std::nullopt;
        const QString d = duration->durationText();
        // On the plan card a one-time period shows its bare name, while the period card wraps it
        // in the duration wording like the others. The test compares displayed texts, so
        // durationText() has to return exactly the text of ztOneTime() for it to match.
        if (oneTimeTag && d == l.ztOneTime())
            return ZentorraChipRow::Item{l.ztOneTime(), ZentorraChipRow::Kind::tag};
        return ZentorraChipRow::Item{l.ztDurationWith(d), ZentorraChipRow::Kind::tag};
    }();
    // The plan card names the speed before the duration, the period card after it.
    if (oneTimeTag) {
        if (speed)
            tags << ZentorraChipRow::Item{l.ztSpeedLimitNMbps(int(*plan.speedMbps)),
                                          ZentorraChipRow::Kind::tag};
        if (durationTag) tags << *durationTag;
    } else {
        if (durationTag) tags << *durationTag;
        if (speed)
            tags << ZentorraChipRow::Item{l.ztSpeedLimitNMbps(int(*plan.speedMbps)),
                                          ZentorraChipRow::Kind::tag};
    }
    return tags;
}

} // namespace

// ---- the page ------------------------------------------------------------------------------------------

ZentorraShopPage::ZentorraShopPage(ViewContext& ctx, QWidget* parent)
    : LoadedListPage(ctx, QStringLiteral("shop"), parent) {
    setObjectName(QStringLiteral("zentorraShopPage"));
    zoxLoadedPage(ctx, this, [this] { return ctx_.l10n().ztStore(); });

    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(16, 8, 16, 24);
    list->setSpacing(12);

    // Given no action, so this card only displays; the orders card below is the pressable one.
    auto* balanceCard = new ShopCard(ctx, SchemeRole::surfaceContainerLow);
    balanceCard->setObjectName(QStringLiteral("shopBalanceCard"));
    auto* balanceRow = new QHBoxLayout(balanceCard);
    balanceRow->setContentsMargins(kShopCardPad, 14, kShopCardPad, 14);
    balanceRow->setSpacing(12);
    balanceRow->addWidget(shopIcon(ctx, kShopWalletGlyph, 28, SchemeRole::primary));
    auto* balanceCol = new QVBoxLayout;
    balanceCol->setSpacing(2);
    // Created without text: this label, like the other fixed captions of the page, is filled by
    // the retranslate handler further down. A new caption has to be added there too.
    auto* balanceLabel = new ZentorraLabel(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant);
    balanceCol->addWidget(balanceLabel);
    balance_ = new ZentorraLabel(ctx, TextStyle::headlineSmall, SchemeRole::primary,
                                 zentorraBalanceText(std::nullopt));
    balance_->setObjectName(QStringLiteral("shopBalance"));
    balance_->setWeight(QFont::Bold);
    balanceCol->addWidget(balance_);
    balanceRow->addLayout(balanceCol, 1);
    auto* manage = new ZentorraLabel(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant);
    manage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    manage->setWordWrap(true);
    balanceRow->addWidget(manage, 0, Qt::AlignVCenter);
    list->addWidget(balanceCard);

    auto* ordersCard = new ShopCard(ctx, SchemeRole::surfaceContainerLow,
                                    [this] { appScreens().open(routes::kOrders, ctx_, this); });
    ordersCard->setObjectName(QStringLiteral("shopOrdersCard"));
    auto* ordersRow = new QHBoxLayout(ordersCard);
    ordersRow->setContentsMargins(kShopCardPad, 12, 8, 12);
    ordersRow->setSpacing(12);
    ordersRow->addWidget(shopIcon(ctx, kShopReceiptGlyph, 24, SchemeRole::onSurfaceVariant));
    auto* ordersCol = new QVBoxLayout;
    ordersCol->setSpacing(2);
    auto* ordersTitle = new ZentorraLabel(ctx, TextStyle::titleSmall, SchemeRole::onSurface);
    ordersTitle->setWeight(QFont::DemiBold);
    ordersCol->addWidget(ordersTitle);
    auto* ordersSub = new ZentorraLabel(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant);
    ordersSub->setWordWrap(true);
    ordersCol->addWidget(ordersSub);
    ordersRow->addLayout(ordersCol, 1);
    ordersRow->addWidget(shopIcon(ctx, icons::chevronRight, 24, SchemeRole::onSurfaceVariant));
    list->addWidget(ordersCard);

    heading_ = new ZentorraLabel(ctx, TextStyle::titleMedium, SchemeRole::onSurface);
    heading_->setWeight(QFont::Bold);
    list->addSpacing(4);
    list->addWidget(heading_);
    // The one part that render() empties and refills. The balance card, the orders card and the
    // heading are kept for the life of the page and just get new texts.
    area_ = new QWidget;
    area_->setObjectName(QStringLiteral("shopPlanArea"));
    areaBox_ = new QVBoxLayout(area_);
    areaBox_->setContentsMargins(0, 0, 0, 0);
    list->addWidget(area_);
    list->addStretch(1);
    setContent(new ZentorraFitScroll(content));

    onRetranslate(ctx, this, [this, balanceLabel, manage, ordersTitle, ordersSub] {
        const AppLocalizations& t = ctx_.l10n();
        balanceLabel->setText(t.ztAccountBalance());
        manage->setText(t.ztManageBalanceAndPlan());
        ordersTitle->setText(t.ztMyOrders());
        ordersSub->setText(t.ztViewOrdersResumePayment());
        heading_->setText(t.ztPlan());
        // The plan cards contain translated text and are rebuilt instead of updated. During a load
        // this is skipped, because the end of the load renders anyway.
        if (!loading()) render();
    });
    // Started last, since render() writes to balance_ and areaBox_, which must exist by then.
    runForView(load(), this, std::function<void()>{});
}

// Works from the context alone and touches no page member, so it does not depend on the page while
// it waits. Without a session or a shop it gives no balance and sends no request.
QCoro::Task<std::optional<qint64>> ZentorraShopPage::readBalance(ViewContext& ctx) {
    ShopPort* shop = ctx.ports().shop;
    if (!ctx.state().read(zentorraSessionViewProvider).hasSession() || !shop) co_return std::nullopt;
    auto reading = shop->fetchBalanceCents();
    co_return co_await std::move(reading);
}

// The balance is already on its way while the plans are awaited, so the whole takes about as long
// as the slower of the two. A failure of the plans is carried inside Read and not returned as the
// outcome itself, so that a balance that did arrive is still used.
QCoro::Task<Outcome<ZentorraShopPage::Read>> ZentorraShopPage::read(ViewContext& ctx, ShopPort* shop) {
    // Both requests run at once.
    auto plansTask = shop->loadPlans();
    auto balanceTask = readBalance(ctx);
    Outcome<QList<ZentorraPlan>> plans = co_await std::move(plansTask);
    const std::optional<qint64> balance = co_await std::move(balanceTask);
    co_return Read{std::move(plans), balance};
}

// Gives the base class two steps: one that prepares and starts the request, or declines without a
// session or shop, and one that takes the result into the page's state and renders it.
QCoro::Task<void> ZentorraShopPage::load() {
    return LoadedListPage::load<Read>(
        [this]() -> std::optional<QCoro::Task<Outcome<Read>>> {
            // The two fields differ: error_ is the text to show, which may also say that there are
            // no plans, while failed_ marks a failed plan request and decides whether that text
            // appears over plans still on show.
            error_.reset();
            failed_ = false;
            ShopPort* shop = ctx_.ports().shop;
            if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !shop) return std::nullopt;
            return read(ctx_, shop);
        },
        [this](std::optional<Outcome<Read>> got) {
            if (!got) {
                error_ = failureText({ErrorKind::signedOut});
                render();
                return;
            }
            // Joins two levels of failure into one: either the whole read failed, or it succeeded
            // and its plan list holds a failure. Only the plans are moved out, so the balance in
            // the same value can still be read below.
            Outcome<QList<ZentorraPlan>> plans = got->ok() ? std::move(got->value().plans) : got->failure();
            // A balance that could not be read keeps the one known before ("—" when none was).
            if (got->ok() && got->value().balance) balanceCents_ = got->value().balance;
            if (!plans.ok()) {
                // The plans shown before stay.
                failed_ = true;
                error_ = ctx_.l10n().ztLoadFailedWith(failureText(plans.failure()));
            } else {
                // A successful answer replaces the old plans even when it is empty. The empty list
                // then comes with a text in error_, which is what render() needs to show its empty
                // view.
                plans_ = std::move(plans.value());
                error_ = plans_.isEmpty() ? std::optional<QString>(ctx_.l10n().ztNoPlansAvailable())
                                          : std::nullopt;
            }
            render();
        });
}

// Rebuilds the plan area from balanceCents_, plans_, error_ and failed_ without requesting
// anything, so it can be called again whenever the state or the language changes.
void ZentorraShopPage::render() {
    balance_->setText(zentorraBalanceText(balanceCents_));
    // Cleared before the old grid is scheduled for deletion, so the pointer does not outlive it
    // when the empty view is shown and no new grid is made.
    grid_ = nullptr;
    while (QLayoutItem* item = areaBox_->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so both need to be released. The
        // widget goes through deleteLater(), which keeps it alive until control is back in the
        // event loop, in case one of its own handlers is still running.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Having a text is part of the condition, as it is dereferenced for the label below. With no
    // plans and no text the code falls through to an empty grid of height 0.
    if (error_ && plans_.isEmpty()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("shopEmpty"));
        auto* col = new QVBoxLayout(empty);
        col->setContentsMargins(0, 24, 0, 24);
        col->addWidget(shopIcon(ctx_, kShopInboxGlyph, 48, SchemeRole::onSurfaceVariant), 0,
                       Qt::AlignHCenter);
        auto* line = new ZentorraLabel(ctx_, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant, *error_);
        line->setObjectName(QStringLiteral("shopError"));
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        col->addWidget(line);
        areaBox_->addWidget(empty);
        // Called without a message here, since the text already stands in the middle of the area.
        showContent();
        return;
    }
    // Plans shown before a failed reload stay, with the failure over them.
    showContent(failed_ ? error_ : std::nullopt);
    grid_ = new ZentorraPlanGrid;
    QList<QWidget*> cards;
    for (const ZentorraPlan& plan : plans_)
        cards << planCard(plan);
    grid_->setCards(cards);
    areaBox_->addWidget(grid_);
}

// Builds one card from top to bottom: name with its badges, subtitle, number of billing cycles,
// tags, price range and buy button. The whole card and the button both open the period sheet.
QWidget* ZentorraShopPage::planCard(const ZentorraPlan& plan) {
    const AppLocalizations& l = ctx_.l10n();
    // The plan is captured by value: a later load replaces plans_, and a reference into the old
    // list would then dangle.
    auto* card = new ShopCard(ctx_, SchemeRole::surfaceContainerLow, [this, plan] { openPlanSheet(plan); });
    card->setObjectName(QStringLiteral("planCard"));
    card->setProperty("planId", plan.id);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(kShopCardPad, kShopCardPad, kShopCardPad, kShopCardPad);
    col->setSpacing(8);
    QList<ZentorraChipRow::Item> head{{plan.name, ZentorraChipRow::Kind::title}};
    // A tag that reads "recommended" in simplified or traditional Chinese gets the stronger
    // primary colours; any other tag is drawn as an ordinary badge.
    for (const QString& tag : plan.tags)
        head << ZentorraChipRow::Item{tag, tag == u"推荐" || tag == u"推薦"
                                               ? ZentorraChipRow::Kind::recommended
                                               : ZentorraChipRow::Kind::badge};
    auto* title = new ZentorraChipRow(ctx_, head);
    title->setObjectName(QStringLiteral("planHead"));
    col->addWidget(title);
    // No label is made when nothing readable is left of the description, so the card has no blank
    // line there.
    if (const std::optional<QString> sub = zentorraPlanSubtitle(plan.content)) {
        auto* subtitle = new ZentorraLabel(ctx_, TextStyle::bodySmall, SchemeRole::onSurfaceVariant, *sub);
        subtitle->setObjectName(QStringLiteral("planSubtitle"));
        subtitle->setWordWrap(true);
        col->addWidget(subtitle);
    }
    auto* cycles = new ZentorraLabel(ctx_, TextStyle::bodySmall, SchemeRole::onSurfaceVariant,
                                     l.ztNBillingCycles(int(plan.periods.size())));
    col->addWidget(cycles);
    // The duration shown is that of the first period; a plan without periods passes null and gets
    // no duration tag. The pointer is used during this call only.
    auto* tags = new ZentorraChipRow(
        ctx_, shopTags(l, plan, plan.periods.isEmpty() ? nullptr : &plan.periods[0], true));
    tags->setObjectName(QStringLiteral("planTags"));
    col->addWidget(tags);
    auto* price = new ZentorraLabel(ctx_, TextStyle::titleLarge, SchemeRole::primary, plan.priceRangeText());
    price->setObjectName(QStringLiteral("planPrice"));
    price->setWeight(QFont::Bold);
    col->addWidget(price);
    // Cards in a row are stretched to the height of the highest. The stretch takes up that extra
    // space, so the buy buttons of a row line up at the bottom.
    col->addStretch(1);
    auto* buy = new CommonButton(ctx_, CommonButton::Kind::filled, l.ztBuyNow());
    buy->setObjectName(QStringLiteral("planBuy"));
    buy->setIconGlyph(QString(QChar(kShopCartGlyph)));
    buy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(buy, &QAbstractButton::clicked, card, [card] { card->tap(); });
    col->addWidget(buy);
    return card;
}

// The builder holds its own copy of the plan, a pointer to the context and a guarded pointer to
// the page, so it does not rely on this call's arguments still being there when it runs.
void ZentorraShopPage::openPlanSheet(const ZentorraPlan& plan) {
    ViewContext* c = &ctx_;
    QPointer<ZentorraShopPage> self(this);
    auto opened = showBottomSheet(
        ctx_,
        [c, self, plan]() -> QWidget* {
            auto* sheet = new QWidget;
            sheet->setObjectName(QStringLiteral("periodSheet"));
            auto* col = new QVBoxLayout(sheet);
            // The sheet's rounded top edge needs room above the title.
            col->setContentsMargins(20, 24, 20, 16);
            col->setSpacing(6);
            auto* name = new ZentorraLabel(*c, TextStyle::titleLarge, SchemeRole::onSurface, plan.name);
            name->setObjectName(QStringLiteral("periodSheetTitle"));
            name->setWeight(QFont::Bold);
            col->addWidget(name);
            col->addWidget(new ZentorraLabel(*c, TextStyle::bodySmall, SchemeRole::onSurfaceVariant,
                                             c->l10n().ztChooseBillingCycle()));
            col->addSpacing(8);
            auto* periods = new QWidget;
            auto* list = new QVBoxLayout(periods);
            list->setContentsMargins(0, 0, 0, 0);
            list->setSpacing(10);
            // The cards are made by the page, so without it the sheet would have just its title
            // lines.
            if (self)
                for (const ZentorraPlanPeriod& p : plan.periods)
                    list->addWidget(self->periodCard(plan, p));
            // The stretch gives the list the remaining height, and a plan with many periods
            // scrolls there while the title stays in place.
            col->addWidget(new ZentorraFitScroll(periods), 1);
            if (self) self->periodSheet_ = sheet;
            return sheet;
        },
        SheetProps{.isScrollControlled = true});
    Q_UNUSED(opened);
}

// Unlike a plan card, this one has no action of its own: an order is placed only through its
// button, so a stray tap on the card buys nothing.
QWidget* ZentorraShopPage::periodCard(const ZentorraPlan& plan, const ZentorraPlanPeriod& period) {
    const AppLocalizations& l = ctx_.l10n();
    auto* card = new ShopCard(ctx_, SchemeRole::surfaceContainerHigh);
    card->setObjectName(QStringLiteral("periodCard"));
    card->setProperty("period", period.key);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(kShopCardPad, 14, kShopCardPad, 14);
    col->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* label = new ZentorraLabel(ctx_, TextStyle::titleSmall, SchemeRole::onSurface, period.shownLabel());
    label->setWeight(QFont::Bold);
    top->addWidget(label, 1);
    auto* price = new ZentorraLabel(ctx_, TextStyle::titleSmall, SchemeRole::primary, period.priceText());
    price->setWeight(QFont::Bold);
    top->addWidget(price);
    col->addLayout(top);
    // A period without a positive number of days passes null and shows no duration tag. The false
    // selects the period form, with the duration ahead of the speed.
    auto* tags = new ZentorraChipRow(ctx_, shopTags(l, plan, period.days > 0 ? &period : nullptr, false));
    tags->setObjectName(QStringLiteral("periodTags"));
    col->addWidget(tags);
    auto* buy = new CommonButton(ctx_, CommonButton::Kind::filled, l.ztBuyNowWith(period.priceText()));
    buy->setObjectName(QStringLiteral("periodBuy"));
    buy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPointer<ZentorraShopPage> self(this);
    // The plan and period are copied, because the sheet may still be open when a reload replaces
    // the page's list. The card is the connection's context, so the link ends with it, and the
    // guarded pointer makes the click do nothing once the page is gone.
    connect(buy, &QAbstractButton::clicked, card, [self, plan, period] {
        if (self) runForView(self->placeOrder(plan, period), self, std::function<void()>{});
    });
    col->addWidget(buy);
    return card;
}

void ZentorraShopPage::toast(const QString& text) {
    zentorraToast(ctx_, text);
}

} // namespace qv
