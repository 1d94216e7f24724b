/*
 * Draws the dashboard's account card and handles its taps. zentorraAccountFace turns the session
 * and the time into finished texts, colours and flags; refresh keeps them in face_, and layoutFor
 * works out from them and the card's size where each part lies. Painting, hit testing, the tool
 * tip and the placing of the child widgets all ask layoutFor, so what is drawn and what can be
 * tapped agree. refreshBusy separately follows a running import or update, which changes the
 * update pill's label and shows the spinner.
 */
#include "views/account/zentorra_account.h"

#include "database/storage_notifiers.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_shell.h"
#include "views/account/zentorra_avatar_image.h"
#include "views/account/zentorra_avatar_picker.h"
#include "views/account/zentorra_plan.h"
#include "views/service/zentorra_overlay.h"
#include "widgets/circle_loading.h"
#include "widgets/screen_routes.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/account/zentorra_avatar.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

constexpr int kAccountPad = 16;
constexpr qreal kAvatar = 44, kRing = 2;
constexpr char16_t kDevices = 0xe1b1, kAccountCloudOff = 0xe2c1;

QFont boldFont(QFont f, int weight = QFont::Bold) {
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The 20 is the padding of both ends together; a busy pill gets 16 more in front of the text for
// the spinner. A label 50 wide needs 70, or 86 while busy.
qreal pillWidth(const QFont& f, const QString& label, bool busy) {
    return QFontMetricsF(f).horizontalAdvance(label) + 20 + (busy ? 16 : 0);
}

} // namespace

QFont ZentorraAccount::figureFont(const Theme& t, qreal size, bool semiBold) {
    QFont f;
    // The built-in semi-bold face names itself a family of its own; the regular one stands in for it.
    f.setFamilies(semiBold ? QStringList{QStringLiteral("Gelasio SemiBold"), QStringLiteral("Gelasio")}
                           : QStringList{QStringLiteral("Gelasio")});
    f.setStyleHint(QFont::Serif);
    // Qt does not accept a pixel size of 0 or less, so a tiny scale still gives 1.
    f.setPixelSize(std::max(1, int(std::round(t.ap(size)))));
    // Also asks for the weight itself, so that the regular family is emboldened when it has to
    // stand in.
    if (semiBold) f.setWeight(QFont::DemiBold);
    return f;
}

ZentorraAccountFace zentorraAccountFace(const AppLocalizations& l10n, const ZentorraSessionView& session,
                                        qint64 nowMs, const QColor& primary) {
    ZentorraAccountFace f;
    const bool signedIn = session.signedIn();
    // Being offline presupposes being signed in; an unreachable service changes nothing for a
    // signed-out card.
    f.offline = signedIn && session.unreachable;
    if (f.offline) f.offlineLine = l10n.ztNetErrUnreachable();
    // Offline, the account of the last run stands in until the service answers.
    const std::optional<ZentorraUser>& user =
        session.user || !f.offline ? session.user : session.lastKnownUser;
    f.hasUser = user.has_value();
    // expiresAt counts seconds and nowMs milliseconds, hence the factor. A missing value or one
    // below 1 means no end date, so such a plan does not expire.
    const bool expired = user && user->expiresAt.value_or(0) >= 1 && *user->expiresAt * 1000 < nowMs;
    // Use beyond the quota gives 0 and not a negative rest: 100 in total with 30 up and 90 down is
    // -20, clamped to 0. The inner maximum keeps the upper bound from falling below the lower one,
    // which std::clamp does not permit.
    qint64 remain = 0;
    if (user)
        remain = std::clamp<qint64>(user->totalBytes - user->uploadBytes - user->downloadBytes, 0,
                                    std::max<qint64>(0, user->totalBytes));
    // A total below 1 leaves nothing remaining either, but it does not count as used up.
    const bool exhausted = user && user->totalBytes >= 1 && remain <= 0;
    f.alert = expired || exhausted;
    f.accent = f.alert ? QColor::fromRgba(ZentorraAccount::kRed) : primary;

    if (user && user->email && !user->email->isEmpty())
        f.title = *user->email;
    else
        f.title = signedIn && !f.offline ? l10n.ztLoadingAccount() : l10n.zoxMyAccount();
    // Without a user the card needs only the title, the period and one line; the remaining fields
    // keep their defaults, and paintEvent stops before it would use them.
    if (!user) {
        const bool loading = signedIn && !f.offline;
        f.period = loading ? l10n.ztLoadingEllipsis() : QStringLiteral("—");
        // Tried in this order: signed in and reachable means the account is still loading, then
        // comes offline, and what is left is signed out.
        f.noUserLine = loading ? l10n.ztLoadingPlan() : f.offline ? f.offlineLine : l10n.zoxNotLoggedIn();
        return f;
    }
    f.planName = user->currentPlanName.value_or(QString());
    // Only expiry turns the period red. Used-up data under a running plan shows through the alert
    // colour and the status word instead.
    f.periodRed = expired;
    // Days are rounded up, so a day that has begun still counts: 2.3 days left read as 3. At the
    // very moment of expiry the plan is not yet expired and reads as 0.
    if (expired)
        f.period = l10n.ztExpiredRenew();
    else if (user->expiresAt.value_or(0) > 0)
        f.period =
            l10n.ztDaysLeftWith(int(std::ceil(double(*user->expiresAt * 1000 - nowMs) / kZentorraDayMs)));
    else
        f.period = l10n.zoxPermanent();

    // Number and unit are drawn in different sizes, so the text is cut at its space. A text
    // without a space goes wholly into the number and leaves the unit empty.
    const QStringList parts = zentorraDataText(remain).split(QLatin1Char(' '));
    f.dataNumber = parts.value(0);
    f.dataUnit = parts.size() >= 2 ? parts.value(1) : QString();
    // Expired: said both as the period and beside the data, in red.
    f.statusWord = expired     ? l10n.ztExpiredRenew()
                   : exhausted ? l10n.ztDataExhaustedRenew()
                               : l10n.ztRemainLabel();
    // The share that is left, not the share used: 25 remaining of 100 gives 0.25. The test for a
    // total below 1 also prevents a division by zero.
    f.ratio = user->totalBytes < 1 ? 0.0 : std::clamp(double(remain) / double(user->totalBytes), 0.0, 1.0);
    f.usedOf = l10n.ztUsedOfWith(zentorraDataText(user->uploadBytes + user->downloadBytes),
                                 zentorraDataText(user->totalBytes));
    if (user->onlineDevices) {
        // A missing limit or one of 0 means unlimited and cannot be full; 3 devices online with a
        // limit of 3 are full.
        const qint64 limit = user->maxDevices.value_or(0), online = *user->onlineDevices;
        f.hasDevices = true;
        f.devicesFull = limit > 0 && online >= limit;
        f.devices = limit > 0 ? l10n.ztOnlineDevicesWith(int(online), int(limit))
                              : l10n.ztOnlineDevicesNoLimitWith(int(online));
        if (f.devicesFull) f.devices += l10n.ztOnlineDevicesFullShort();
    }
    return f;
}

ZentorraAccount::ZentorraAccount(ViewContext& ctx, QWidget* parent)
    : DashboardCard(ctx, 2, parent), spinner_(new CommonCircleLoading(ctx, this)),
      avatar_(new ZentorraAvatarImage(ctx, QString::fromLatin1(kZentorraDefaultAvatar), int(kAvatar), this)) {
    setObjectName(QStringLiteral("zentorraAccount"));
    avatar_->setObjectName(QStringLiteral("accountAvatar"));
    // The card takes the avatar's tap (the picker).
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bindState(ctx, zentorraAvatarProvider, avatar_, [this](const QString& id) { avatar_->setAvatarId(id); });
    setPressable(true);
    spinner_->setObjectName(QStringLiteral("accountUpdateSpinner"));
    spinner_->hide();
    connect(this, &DashboardCard::pressed, this, &ZentorraAccount::openUserCenter);
    connect(&ctx.theme(), &Theme::changed, this, [this] { refresh(); });
    // Both calls are needed: the importing flag is part of the session view, but refresh does not
    // look at it.
    bindState(ctx, zentorraSessionViewProvider, this, [this](const ZentorraSessionView&) {
        refresh();
        refreshBusy();
    });
    // A changed profile list can bring, replace or remove the service's profile, whose updating
    // state the card follows.
    bindState(ctx, profilesProvider, this, [this](const QList<Profile>&) { followServiceProfile(); });
    onRetranslate(ctx, this, [this] { refresh(); });
}

// The face comes first, because updateTip measures its title. The clock is read only here, so
// expiry and the days left move on with a refresh and not with a mere repaint.
void ZentorraAccount::refresh() {
    face_ = zentorraAccountFace(ctx().l10n(), ctx().state().read(zentorraSessionViewProvider),
                                ctx().clock().nowMillis(), ctx().theme().color(SchemeRole::primary));
    updateTip();
    update();
}

// The offline line may be cut, and so may an e-mail longer than the card is wide: the whole text is the
// card's tip.
void ZentorraAccount::updateTip() {
    if (face_.offline) {
        setToolTip(face_.offlineLine);
        return;
    }
    // Must be the font and the one-pixel allowance that layoutFor uses for the title, or the tip
    // would appear for titles shown whole.
    const QFontMetricsF fm(boldFont(ctx().theme().font(TextStyle::titleSmall)));
    setToolTip(fm.horizontalAdvance(face_.title) + 1 > layoutFor(size()).text.width() ? face_.title
                                                                                      : QString());
}

// The first profile that the session recognises as its own wins. Without a session or such a
// profile the key is empty and nothing is listened to.
void ZentorraAccount::followServiceProfile() {
    QString key;
    if (SessionPort* session = ctx().ports().session)
        for (const Profile& p : ctx().state().read(profilesProvider))
            if (session->isServiceProfile(p)) {
                key = p.updatingKey();
                break;
            }
    // The subscription is renewed only when the key differs, so other changes to the profile list
    // leave the running one alone.
    if (key != serviceKey_) {
        serviceKey_ = key;
        updating_ = key.isEmpty()
                        ? Subscription()
                        : ctx().state().listen(isUpdatingProvider(key), [this](bool) { refreshBusy(); });
    }
    // Asked directly, so that a key that has just changed or gone shows in busy_ at once without
    // waiting for a callback.
    refreshBusy();
}

void ZentorraAccount::refreshBusy() {
    bool busy = ctx().state().read(zentorraSessionViewProvider).importing;
    if (!serviceKey_.isEmpty()) busy = busy || ctx().state().read(isUpdatingProvider(serviceKey_));
    // Session and profile notices come for many reasons; without a real change there is nothing to
    // move or repaint.
    if (busy == busy_) return;
    busy_ = busy;
    spinner_->setVisible(busy_);
    // The busy label is another text and its pill has extra room in front, so the pill can change
    // its place and the spinner has to follow.
    placeSpinner();
    update();
}

QString ZentorraAccount::updateLabel() const {
    return busy_ ? ctx().l10n().ztUpdating() : ctx().l10n().ztUpdateSubShort();
}

// The same threshold as isWide in layoutFor: at a text scale of 1 a card counts as wide from 452,
// which is 420 plus the padding on both sides.
bool ZentorraAccount::wide() const {
    return width() - 2 * kAccountPad >= 420 * ctx().theme().textScale();
}

// Works out every rectangle anew from the size, the fonts and face_, and stores nothing. The order
// matters: the texts' widths decide where the pills go, that decides whether the period needs its
// own line, that sets the header's height, and the rest of the card shares what remains.
ZentorraAccount::Layout ZentorraAccount::layoutFor(const QSize& size) const {
    const Theme& t = ctx().theme();
    Layout l;
    const qreal inner = size.width() - 2 * kAccountPad;
    const qreal ring = kAvatar + 2 * kRing;
    l.headerH = ring;
    l.avatar = QRectF(kAccountPad, kAccountPad, ring, ring);

    const QFont pillFont = boldFont(t.font(TextStyle::labelSmall), QFont::DemiBold);
    const qreal buyW = pillWidth(pillFont, ctx().l10n().ztBuyRenewShort(), false);
    const qreal updW = pillWidth(pillFont, updateLabel(), busy_);
    const qreal right = size.width() - kAccountPad;
    const bool isWide = inner >= 420 * t.textScale();
    // The ring is 44 + 2 * 2 = 48 wide and starts at 16, so the texts start at 64 + 12 = 76.
    const qreal textX = l.avatar.right() + 12;

    // What the title and the plan line ask for: the e-mail and the days left are never cut while the card
    // can make room for them.
    const QFontMetricsF titleFm(boldFont(t.font(TextStyle::titleSmall)));
    const QFontMetricsF smallFm(t.font(TextStyle::bodySmall));
    const qreal titleNeed = titleFm.horizontalAdvance(face_.title) + 1;
    // The chip's text plus 12 for its padding and 6 for the gap before the period; paintEvent uses
    // the same amounts.
    const qreal chipNeed =
        face_.planName.isEmpty()
            ? 0
            : QFontMetricsF(boldFont(t.font(TextStyle::labelSmall))).horizontalAdvance(face_.planName) + 12 +
                  6;
    const qreal periodNeed = smallFm.horizontalAdvance(face_.period) + 1;
    const qreal lineNeed = chipNeed + periodNeed;
    // The pills beside each other (wide cards), stacked beside the texts, or side by side under the header:
    // the first that leaves the title whole (the plan line may take two lines).
    const qreal stackW = std::max(buyW, updW);
    // The text width left by each arrangement. On a card 500 wide with pills of 70 and 80, the
    // right edge is 484: side by side leaves 244, stacked 320, and pills under the header leave
    // 408.
    const qreal besideW = std::max<qreal>(0, right - buyW - 6 - updW - 8 - textX);
    const qreal stackedW = std::max<qreal>(0, right - stackW - 8 - textX);
    const qreal fullW = std::max<qreal>(0, right - textX);
    // Chip and period are tested one by one and not as a sum, because they may stand on two lines;
    // periodBelow settles that later.
    const auto holds = [&](qreal width) {
        return titleNeed <= width && chipNeed <= width && periodNeed <= width;
    };
    enum class Pills { beside, stacked, under };
    // The fallback when no arrangement beside the texts holds them. Without a user it is not used,
    // since the layout for that case reserves no row under the header.
    Pills pills = Pills::under;
    if (isWide && holds(besideW))
        pills = Pills::beside;
    else if (holds(stackedW) || !face_.hasUser)
        pills = Pills::stacked;
    qreal pillRow = 0; // the height the pills take under the header
    switch (pills) {
    case Pills::beside: {
        // Centred on the avatar's ring: (48 - 28) / 2 = 10 below the padding.
        const qreal h = 28, top = kAccountPad + (ring - h) / 2;
        l.update = QRectF(right - updW, top, updW, h);
        l.buy = QRectF(l.update.left() - 6 - buyW, top, buyW, h);
        l.text = QRectF(textX, kAccountPad, besideW, ring);
        break;
    }
    case Pills::stacked: {
        // Two pills of 22 and the gap of 4 fill the ring's 48 exactly, so the upper one starts
        // level with the ring.
        const qreal h = 22, top = kAccountPad + (ring - 2 * h - 4) / 2;
        l.buy = QRectF(right - stackW, top, stackW, h);
        l.update = QRectF(right - stackW, top + h + 4, stackW, h);
        l.text = QRectF(textX, kAccountPad, stackedW, ring);
        break;
    }
    // Only the row's height is fixed here. The pills themselves are placed further down, once the
    // header has its final height.
    case Pills::under:
        l.text = QRectF(textX, kAccountPad, fullW, ring);
        pillRow = 22 + 6;
        break;
    }
    l.periodBelow = face_.hasUser && lineNeed > l.text.width();
    if (l.periodBelow) {
        // The title and two plan lines with their spacing; this has to match the block that
        // paintEvent centres in the text area.
        const qreal block =
            t.lineHeight(TextStyle::titleSmall) + 4 + 2 * (t.lineHeight(TextStyle::bodySmall) + 4);
        // The header grows only when two plan lines need more than the ring's height; the avatar
        // keeps its place at the top.
        l.headerH = std::max(ring, block);
        l.text.setHeight(l.headerH);
    }
    if (pillRow > 0) {
        const qreal h = 22, top = kAccountPad + l.headerH + 6;
        l.update = QRectF(right - updW, top, updW, h);
        l.buy = QRectF(l.update.left() - 6 - buyW, top, buyW, h);
    }

    const qreal bottomH = t.lineHeight(TextStyle::bodySmall) + 2;
    // 34 is the size in which paintEvent draws the remaining amount, here with 5% added for the
    // line.
    const qreal dataH = std::ceil(t.ap(34) * 1.05);
    const qreal avail = size.height() - 2 * kAccountPad;
    // One line at the lower padding edge is enough without a user. Data and bar stay empty
    // rectangles.
    if (!face_.hasUser) {
        l.bottom = QRectF(kAccountPad, kAccountPad + avail - bottomH - 2, inner, bottomH + 2);
        return l;
    }
    const qreal headBottom = kAccountPad + l.headerH + pillRow;
    // The free height is shared equally among the gaps above the data, the bar and the bottom
    // line. With 180 available, a header of 48, data 36, bar 8 and bottom 18, the rest of 70 gives
    // about 23.3 each. The floor of 4 keeps the parts apart on a low card.
    const qreal gap = std::max<qreal>(4, (avail - l.headerH - pillRow - dataH - 8 - bottomH) / 3);
    l.data = QRectF(kAccountPad, headBottom + gap, inner, dataH);
    l.bar = QRectF(kAccountPad, l.data.bottom() + gap, inner, 8);
    l.bottom = QRectF(kAccountPad, l.bar.bottom() + gap, inner, bottomH);
    return l;
}

// Rounded outwards to whole pixels, as in the two getters below, so the result can be slightly
// larger than the area that partAt accepts.
QRect ZentorraAccount::avatarRect() const {
    return layoutFor(size()).avatar.toAlignedRect();
}
QRect ZentorraAccount::buyRect() const {
    return layoutFor(size()).buy.toAlignedRect();
}
QRect ZentorraAccount::updateRect() const {
    return layoutFor(size()).update.toAlignedRect();
}

void ZentorraAccount::resizeEvent(QResizeEvent* e) {
    DashboardCard::resizeEvent(e);
    placeSpinner();
    // Whether the title is cut depends on the width, so the tip has to be decided again.
    updateTip();
}

// The avatar sits inside its ring by the ring's thickness, at 16 + 2 = 18 from the card's corner.
// The spinner is a square of 10, placed 10 inside the update pill's left end and centred on its
// height.
void ZentorraAccount::placeSpinner() {
    const Layout l = layoutFor(size());
    avatar_->move(int(l.avatar.left() + kRing), int(l.avatar.top() + kRing));
    const QRectF u = l.update;
    spinner_->setGeometry(int(u.left() + 10), int(u.center().y() - 5), 10, 10);
}

// While offline, a tap also starts a new attempt to fetch the user. The page opens without waiting
// for its outcome.
void ZentorraAccount::openUserCenter() {
    if (face_.offline)
        if (SessionPort* session = ctx().ports().session)
            runForView(session->refreshUser(), &ctx(), std::function<void()>{});
    appScreens().open(routes::kUserCenter, ctx(), this);
}

void ZentorraAccount::openAvatarPicker() {
    runForView(showZentorraAvatarPicker(ctx()), &ctx(), std::function<void()>{});
}

void ZentorraAccount::updateSubscription() {
    // Further taps are ignored while an import or update is running.
    if (busy_) return;
    runForView(zentorraUpdateSubscriptionAndReport(ctx()), &ctx(), std::function<void()>{});
}

// The numbers are shared with mouseReleaseEvent: 1 buys, 2 updates, 3 picks an avatar, and 0 is
// the rest of the card. The avatar counts with its whole square, corners included.
int ZentorraAccount::partAt(const QPoint& at) const {
    const Layout l = layoutFor(size());
    if (l.buy.contains(at)) return 1;
    if (l.update.contains(at)) return 2;
    if (l.avatar.contains(at)) return 3;
    return 0;
}

void ZentorraAccount::mousePressEvent(QMouseEvent* e) {
    pressedPart_ = e->button() == Qt::LeftButton ? partAt(e->position().toPoint()) : 0;
    // A press on one of the parts is kept from the base class, so that it does not also count as a
    // tap on the card, which opens the user centre. Other buttons give 0 and go to the base class.
    if (pressedPart_ == 0) DashboardCard::mousePressEvent(e);
}

void ZentorraAccount::mouseReleaseEvent(QMouseEvent* e) {
    // Cleared before anything else, so that no way out leaves an old press behind for the next
    // release.
    const int part = std::exchange(pressedPart_, 0);
    if (part == 0) return DashboardCard::mouseReleaseEvent(e);
    // Sliding off the part before letting go cancels the tap. The base class is not told, since it
    // never saw the press.
    if (e->button() != Qt::LeftButton || partAt(e->position().toPoint()) != part) return;
    if (part == 1) {
        appScreens().open(routes::kShop, ctx(), this);
    } else if (part == 2) {
        updateSubscription();
    } else if (part == 3) {
        openAvatarPicker();
    }
}

void ZentorraAccount::paintEvent(QPaintEvent* e) {
    DashboardCard::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx().theme();
    const Layout l = layoutFor(size());
    QColor secondary = t.color(SchemeRole::onSurfaceVariant);
    // 204 of 255 is 80% opacity.
    secondary.setAlpha(204);
    const QColor red = QColor::fromRgba(kRed);

    // Avatar in its ring.
    QLinearGradient ring(l.avatar.topLeft(), l.avatar.bottomRight());
    ring.setColorAt(0, QColor::fromRgba(0xFF7C3AED));
    ring.setColorAt(1, QColor::fromRgba(0xFFC4B5FD));
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    // A full disc: the avatar is a child widget and so is painted above it, leaving only the rim
    // of 2 visible.
    p.drawEllipse(l.avatar);

    // Title and the plan line.
    const QFont titleFont = boldFont(t.font(TextStyle::titleSmall));
    const QFont smallFont = t.font(TextStyle::bodySmall);
    const qreal titleH = t.lineHeight(TextStyle::titleSmall), smallH = t.lineHeight(TextStyle::bodySmall) + 4;
    // The same sum as in layoutFor when the period has its own line; the block is then centred in
    // the text area.
    const qreal block = titleH + 4 + smallH + (l.periodBelow ? smallH : 0);
    const qreal top = l.text.top() + (l.text.height() - block) / 2;
    const QColor card = look().background;
    p.setFont(titleFont);
    p.setPen(t.color(SchemeRole::onSurface));
    const QRectF titleBox(l.text.left(), top, l.text.width(), titleH);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
               auditedElide(p, QFontMetricsF(titleFont), face_.title, titleBox,
                            t.color(SchemeRole::onSurface), card));
    qreal x = l.text.left();
    qreal lineTop = top + titleH + 4;
    // The period carries the days left: it keeps its whole width, beside the plan's name or under it.
    const qreal periodNeed = QFontMetricsF(smallFont).horizontalAdvance(face_.period) + 1;
    if (!face_.planName.isEmpty()) {
        const QFont planFont = boldFont(t.font(TextStyle::labelSmall));
        // On a shared line the plan's name gives way to the period. With 200 for the texts and a
        // period that needs 61, the chip may take 133, of which 121 are for the name after 6 of
        // padding at each end.
        const qreal maxW = l.periodBelow ? l.text.width() : l.text.width() - periodNeed - 6;
        const QRectF chipBox(x + 6, lineTop, std::max<qreal>(0, maxW - 12), smallH);
        QColor fill = face_.accent;
        // Must equal the accent's share in the mix below: 0.16 of the accent over 0.84 of the card
        // is the tint actually seen, and the pen is chosen against that colour.
        fill.setAlphaF(0.16);
        // The chip's name on the chip's own tint, darkened where the accent alone reads too faintly.
        const QColor chip = QColor::fromRgbF(card.redF() * 0.84 + face_.accent.redF() * 0.16,
                                             card.greenF() * 0.84 + face_.accent.greenF() * 0.16,
                                             card.blueF() * 0.84 + face_.accent.blueF() * 0.16);
        const QColor chipPen = contrastingOn(face_.accent, chip);
        const QString plan = auditedElide(p, QFontMetricsF(planFont), face_.planName, chipBox, chipPen, chip);
        // Measured again after shortening, so the pill closes around the text really shown.
        const QRectF pill(x, lineTop, QFontMetricsF(planFont).horizontalAdvance(plan) + 12, smallH);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p.setFont(planFont);
        p.setPen(chipPen);
        p.drawText(pill, Qt::AlignCenter, plan);
        x = pill.right() + 6;
        if (l.periodBelow) {
            x = l.text.left();
            lineTop += smallH;
        }
    }
    p.setFont(smallFont);
    const QColor periodPen = contrastingOn(face_.periodRed ? red : secondary, card);
    p.setPen(periodPen);
    const QRectF periodBox(x, lineTop, std::max<qreal>(0, l.text.right() - x), smallH);
    p.drawText(periodBox, Qt::AlignLeft | Qt::AlignVCenter,
               auditedElide(p, QFontMetricsF(smallFont), face_.period, periodBox, periodPen, card, true));

    // The two pills.
    const QFont pillFont = boldFont(t.font(TextStyle::labelSmall), QFont::DemiBold);
    // Text and spinner room are centred as one. In a busy pill 86 wide with a label of 50, the
    // text starts 26 from the left, behind the spinner at 10 to 20.
    const auto pill = [&](const QRectF& r, const QColor& c, const QString& label, bool busy) {
        QColor fill = c;
        fill.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, std::min<qreal>(20, r.height() / 2), std::min<qreal>(20, r.height() / 2));
        p.setFont(pillFont);
        p.setPen(c);
        const qreal textW = QFontMetricsF(pillFont).horizontalAdvance(label);
        const qreal lead = busy ? 16 : 0;
        const qreal left = r.center().x() - (textW + lead) / 2 + lead;
        p.drawText(QRectF(left, r.top(), textW + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    };
    pill(l.buy, face_.accent, ctx().l10n().ztBuyRenewShort(), false);
    pill(l.update, t.color(SchemeRole::primary), updateLabel(), busy_);

    if (!face_.hasUser) {
        p.setFont(t.font(TextStyle::bodyMedium));
        const QColor linePen = contrastingOn(secondary, card);
        p.setPen(linePen);
        p.drawText(l.bottom, Qt::AlignLeft | Qt::AlignVCenter,
                   auditedElide(p, QFontMetricsF(p.font()), face_.noUserLine, l.bottom, linePen, card));
        return;
    }

    // Data left, on one baseline.
    const QFont number = figureFont(t, 34, true), unit = figureFont(t, 15, false);
    // Drawing at a point sets the baseline, which is how the three sizes line up; the overloads
    // with a rectangle would align each text by its own height.
    const qreal baseline = l.data.bottom() - QFontMetricsF(number).descent() * 0.5;
    p.setFont(number);
    p.setPen(face_.accent);
    p.drawText(QPointF(l.data.left(), baseline), face_.dataNumber);
    // Each step is measured in the font of the text just drawn, with 4 before the unit and 8
    // before the status word, which gets what is left up to the right edge.
    qreal dx = l.data.left() + QFontMetricsF(number).horizontalAdvance(face_.dataNumber) + 4;
    p.setFont(unit);
    p.drawText(QPointF(dx, baseline), face_.dataUnit);
    dx += QFontMetricsF(unit).horizontalAdvance(face_.dataUnit) + 8;
    p.setFont(smallFont);
    const QColor statusPen = contrastingOn(face_.alert ? red : secondary, card);
    p.setPen(statusPen);
    p.drawText(QPointF(dx, baseline),
               auditedElide(p, QFontMetricsF(smallFont), face_.statusWord,
                            QRectF(dx, l.data.top(), l.data.right() - dx, l.data.height()), statusPen, card));

    // Usage bar.
    QPainterPath track;
    track.addRoundedRect(l.bar, 4, 4);
    p.fillPath(track, t.color(SchemeRole::surfaceContainerHighest));
    // With nothing left only the track is drawn. Otherwise the filled part is the remaining share:
    // 0.25 of a bar 300 wide is 75.
    if (face_.ratio > 0) {
        QRectF filled = l.bar;
        filled.setWidth(l.bar.width() * std::clamp(face_.ratio, 0.0, 1.0));
        // Spans the filled part and not the track, so both end colours show at every ratio.
        QLinearGradient g(filled.topLeft(), filled.topRight());
        g.setColorAt(0, QColor::fromRgba(face_.alert ? 0xFFDC2626 : 0xFF7C3AED));
        g.setColorAt(1, QColor::fromRgba(face_.alert ? 0xFFF87171 : 0xFFA78BFA));
        QPainterPath bar;
        bar.addRoundedRect(filled, 4, 4);
        p.fillPath(bar, g);
    }

    // Devices and the amount used.
    const QFontMetricsF sm(smallFont);
    const qreal usedW = sm.horizontalAdvance(face_.usedOf);
    const QColor usedPen = contrastingOn(secondary, card);
    p.setPen(usedPen);
    // The amount used is measured first and keeps its whole width at the right; the text on the
    // left is cut to fit instead.
    const QRectF usedBox(l.bottom.right() - usedW - 1, l.bottom.top(), usedW + 1, l.bottom.height());
    p.drawText(usedBox, Qt::AlignRight | Qt::AlignVCenter, face_.usedOf);
    auditText(p, usedBox, face_.usedOf, usedPen, card, true);
    if (face_.offline || face_.hasDevices) {
        // Offline, the devices online of an old record mean nothing; the slot says why the figures may be
        // old instead.
        const bool offline = face_.offline;
        // Red needs a full device list that is current; offline the slot keeps the secondary
        // colour.
        const QColor c = contrastingOn(!offline && face_.devicesFull ? red : secondary, card);
        p.setPen(c);
        p.setFont(Theme::iconFont(13));
        p.drawText(QRectF(l.bottom.left(), l.bottom.top(), 13, l.bottom.height()), Qt::AlignCenter,
                   QString(QChar(offline ? kAccountCloudOff : kDevices)));
        // The icon was drawn in the icon font, so the text font has to be set again.
        p.setFont(smallFont);
        // What remains beside the amount used: 8 for the gap between the texts and 17 for the icon
        // with its spacing. With 300 in all and 120 used, the text gets 155.
        const qreal w = std::max<qreal>(0, l.bottom.width() - usedW - 8 - 17);
        const QRectF box(l.bottom.left() + 17, l.bottom.top(), w, l.bottom.height());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   auditedElide(p, sm, offline ? face_.offlineLine : face_.devices, box, c, card, !offline));
    }
}

} // namespace qv
