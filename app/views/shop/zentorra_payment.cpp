/*
 * Takes an order from the choice of a payment method to the outcome of paying it. present()
 * fetches the methods and the balance and opens a sheet of tiles; a tile closes the sheet and
 * hands its method to checkout(), which asks the shop to charge the order. A payment from the
 * balance ends there with a message and the completion, while an address or a QR code goes on to
 * wait(). The tiles get their pictures from the method's name and icon, with a built-in picture or
 * a glyph whenever the icon cannot be used. present() and checkout() each check the session and
 * the shop, because either may be gone by the second step.
 */
#include "views/shop/zentorra_payment.h"

#include "corelink/file_cache.h"
#include "l10n/app_localizations.h"
#include "providers/state/global_services.h"
#include "views/service/zentorra_shop_parts.h"
#include "views/service/zentorra_text_field.h"
#include "views/shop/zentorra_shop.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/dialog.h"
#include "widgets/navigator.h"
#include "widgets/sheet.h"
#include "widgets/target_icon.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"
#include "zentorra/shop/shop_port.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <qrencode.h>

namespace qv {

namespace {

constexpr char16_t kPayWalletGlyph = 0xe850, kPayCardGlyph = 0xe870;
constexpr int kPayTileH = 56, kPayTilePad = 16, kPayIconBox = 28;

// Wraps the glyph's markup in a rounded square of the given colour. The glyph is drawn in the same
// 48 by 48 view box, so its coordinates must stay within 0 to 48.
QByteArray payBadge(const char* colour, const char* glyph) {
    return QByteArray(
               R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48" width="48" height="48">)") +
           R"(<rect width="48" height="48" rx="11" fill=")" + colour + R"("/>)" + glyph + "</svg>";
}

enum class PayIcon { none, alipay, wechat, crypto, card };

// The first match wins, so the order of the tests decides for names that fit several: "Alipay
// Card" gives alipay, as the general word "card" is tested last. Latin keywords are compared in
// lower case, so "USDT-TRC20" gives crypto and "Google Pay" gives card.
PayIcon payIconOf(const QString& name) {
    const QString lower = name.toLower();
    if (name.contains(u"支付宝") || lower.contains(u"alipay")) return PayIcon::alipay;
    if (name.contains(u"微信") || lower.contains(u"wechat") || lower.contains(u"weixin"))
        return PayIcon::wechat;
    if (name.contains(u"USDT") || name.contains(u"加密") || lower.contains(u"usdt") ||
        lower.contains(u"trc") || lower.contains(u"crypto"))
        return PayIcon::crypto;
    if (name.contains(u"信用卡") || lower.contains(u"apple") || lower.contains(u"google") ||
        lower.contains(u"stripe") || lower.contains(u"card"))
        return PayIcon::card;
    return PayIcon::none;
}

// Whether an SVG text draws at all.
bool drawableSvg(const QByteArray& svg) {
    // Parses the text only for the verdict; the tile parses it again into a renderer of its own.
    QSvgRenderer r(svg);
    return r.isValid();
}

} // namespace

// Gives nothing for a name that matches no keyword, which makes zentorraPayLeading() fall back to
// the card glyph.
std::optional<QByteArray> payIconSvg(const QString& name) {
    switch (payIconOf(name)) {
    case PayIcon::alipay:
        return payBadge("#1677FF",
                        R"(<path d="M15 35 L24 12 L33 35 M18.5 27 H29.5" fill="none" stroke="#fff" )"
                        R"(stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>)");
    case PayIcon::wechat:
        return payBadge("#07C160", R"(<ellipse cx="20" cy="21" rx="10" ry="8" fill="#fff"/>)"
                                   R"(<ellipse cx="29" cy="29" rx="9" ry="7" fill="#fff" stroke="#07C160" )"
                                   R"(stroke-width="2"/>)");
    case PayIcon::crypto:
        return payBadge("#26A17B", R"(<path d="M14 14 H34 M24 14 V36" stroke="#fff" stroke-width="5" )"
                                   R"(stroke-linecap="round"/><ellipse cx="24" cy="23" rx="11" ry="3.5" )"
                                   R"(fill="none" stroke="#fff" stroke-width="2.5"/>)");
    case PayIcon::card:
        return payBadge("#635BFF", R"(<rect x="10" y="14" width="28" height="20" rx="3" fill="none" )"
                                   R"(stroke="#fff" stroke-width="3"/><path d="M10 21 H38" stroke="#fff" )"
                                   R"(stroke-width="3"/>)");
    case PayIcon::none:
        break;
    }
    return std::nullopt;
}

// Decides what a tile shows before its name. The fallback is settled before the icon is looked at,
// so each later path can return it, and a remote icon has something to show until it arrives.
ZentorraPayLeading zentorraPayLeading(const QString& name, const std::optional<QString>& icon) {
    using Kind = ZentorraPayLeading::Kind;
    ZentorraPayLeading out;
    // A name with this word gets the wallet whatever icon came with it.
    if (name.contains(u"余额")) {
        out.kind = out.fallback = Kind::wallet;
        return out;
    }
    out.fallbackSvg = payIconSvg(name);
    out.fallback = out.fallbackSvg ? Kind::builtIn : Kind::card;
    // Turns the result into its own fallback. svg is filled only when there is a built-in badge;
    // the card glyph needs none.
    const auto fallback = [&out] {
        out.kind = out.fallback;
        if (out.fallbackSvg) out.svg = *out.fallbackSvg;
        return out;
    };
    const QString address = icon.value_or(QString());
    if (address.isEmpty()) return fallback();
    if (address.startsWith(u"data:image/svg+xml")) {
        // Takes what follows the last comma, so "data:image/svg+xml;base64,PHN2Zz4=" leaves
        // "PHN2Zz4=". Without a comma the whole address is taken, and the strict decoding then
        // fails at its colon.
        const QByteArray encoded = address.mid(address.lastIndexOf(u',') + 1).toLatin1();
        // The strict option makes a stray character an error; by default Qt skips such characters
        // and would return altered bytes.
        const auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray* decoded = result ? &result.decoded : nullptr;
        // The size is tested before the text is converted and parsed, so an oversized icon costs
        // no parsing.
        if (!decoded || decoded->isEmpty() || decoded->size() > kMaxIconBytes) return fallback();
        // Bytes that are no UTF-8 text or no drawable SVG count as a failed decoding.
        const QString text = QString::fromUtf8(*decoded);
        // Converting invalid UTF-8 puts replacement characters in its place, so the bytes differ
        // after the way there and back.
        if (text.toUtf8() != *decoded || !drawableSvg(*decoded)) return fallback();
        out.kind = Kind::svgData;
        out.svg = *decoded;
        return out;
    }
    if (address.startsWith(u"http")) {
        // The format is judged from the address alone, before anything is fetched. ".svg" may
        // stand anywhere in it, so "icon.svg?v=2" counts as SVG and "icon.png" as an image.
        out.kind = address.contains(u".svg") || address.contains(u"simpleicons") ? Kind::remoteSvg
                                                                                 : Kind::remoteImage;
        out.url = address;
        if (out.fallbackSvg) out.svg = *out.fallbackSvg;
        return out;
    }
    // Other forms of address, such as an embedded PNG, end here and show the fallback.
    return fallback();
}

// ---- tile ----------------------------------------------------------------------------------------------

ZentorraPayTile::ZentorraPayTile(ViewContext& ctx, bool enabled, QString label, ZentorraPayLeading leading,
                                 std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), ctx_(ctx), enabled_(enabled), label_(std::move(label)), leading_(std::move(leading)),
      onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("payTile"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A tile that is not enabled is still an enabled widget to Qt and receives mouse events. The
    // cursor and focus settings only show its state; the event handlers test enabled_ themselves.
    setCursor(enabled_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(enabled_ ? Qt::StrongFocus : Qt::NoFocus);
    using Kind = ZentorraPayLeading::Kind;
    // For the remote kinds svg_ stays null until a valid SVG has arrived, and paintEvent() relies
    // on that.
    if (leading_.kind == Kind::builtIn || leading_.kind == Kind::svgData)
        svg_ = std::make_unique<QSvgRenderer>(leading_.svg);
    if (leading_.fallbackSvg) fallbackSvg_ = std::make_unique<QSvgRenderer>(*leading_.fallbackSvg);
    if (leading_.kind == Kind::remoteSvg || leading_.kind == Kind::remoteImage) loadRemote();
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Defined here, where QSvgRenderer is a complete type, as destroying the unique_ptr members
// requires.
ZentorraPayTile::~ZentorraPayTile() = default;

// Connects the handlers first and starts the stream last, so no signal is missed. A file that
// cannot be used is dropped without a message, and the tile goes on showing what it showed before.
void ZentorraPayTile::loadRemote() {
    FileStream* stream = FileCache::defaultInstance().getFileStreamV2(
        leading_.url, [host = &ctx_.elements(), url = leading_.url] { host->recordIcon(url); }, this);
    stream_ = stream;
    const bool svg = leading_.kind == ZentorraPayLeading::Kind::remoteSvg;
    connect(stream, &FileStream::file, this, [this, svg](const CachedFile& f) {
        QFile file(f.path);
        // The size is read from the open file, so a file over the limit is never loaded into
        // memory.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxIconBytes) return;
        const QByteArray bytes = file.readAll();
        if (svg) {
            // Parsed into a local renderer first, so that a broken file does not replace a picture
            // that already works.
            auto r = std::make_unique<QSvgRenderer>(bytes);
            if (!r->isValid()) return;
            svg_ = std::move(r);
        } else {
            QImage img = decodeIcon(bytes);
            if (img.isNull()) return;
            image_ = std::move(img);
        }
        // Set only after the picture has been stored, since paintEvent() draws the fallback until
        // then and the stored picture from then on.
        remoteLoaded_ = true;
        update();
    });
    // The stream is deleted once it has closed, through the event loop, because it is still
    // emitting its signal at this point.
    connect(stream, &FileStream::closed, stream, &QObject::deleteLater);
    stream->start();
}

QSize ZentorraPayTile::sizeHint() const {
    return {280, kPayTileH};
}

void ZentorraPayTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme& t = ctx_.theme();
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 14, 14);
    QColor fg = enabled_ ? t.color(SchemeRole::onPrimary) : t.color(SchemeRole::onSurfaceVariant);
    if (!enabled_) fg.setAlphaF(0.5);
    p.fillPath(box, enabled_ ? t.color(SchemeRole::primary) : t.color(SchemeRole::surfaceContainerHighest));
    // Keyboard focus shows as a thin wash of the text colour over the whole tile.
    if (enabled_ && hasFocus()) p.fillPath(box, opacity15(fg));
    // At the fixed height of 56 the 28 wide box runs from 16 to 44 across and from 14 to 42 down.
    const QRectF icon(kPayTilePad, (height() - kPayIconBox) / 2.0, kPayIconBox, kPayIconBox);
    using Kind = ZentorraPayLeading::Kind;
    const auto glyph = [&](char16_t code) {
        p.setFont(Theme::iconFont(24));
        p.setPen(fg);
        p.drawText(icon, Qt::AlignCenter, QString(QChar(code)));
    };
    // Draws the kinds that need no download. A fallback is one of these three, so the remote kinds
    // can pass theirs here.
    const auto drawKind = [&](Kind kind) {
        switch (kind) {
        case Kind::wallet:
            glyph(kPayWalletGlyph);
            break;
        case Kind::card:
            glyph(kPayCardGlyph);
            break;
        case Kind::builtIn:
            if (fallbackSvg_) fallbackSvg_->render(&p, icon);
            break;
        default:
            break;
        }
    };
    switch (leading_.kind) {
    case Kind::svgData:
        if (svg_) svg_->render(&p, icon);
        break;
    case Kind::remoteSvg:
    case Kind::remoteImage:
        if (!remoteLoaded_) {
            drawKind(leading_.fallback);
        } else if (svg_) {
            // For a remote image svg_ is never set, so a renderer here means that the remote icon
            // was an SVG.
            svg_->render(&p, icon);
        } else {
            QPainterPath clip;
            clip.addRoundedRect(icon, 6, 6);
            p.save();
            p.setClipPath(clip);
            // Fits the whole image into the box without distortion and centres it: one of 56 by 28
            // is drawn 28 by 14, with 7 free above and below.
            const QSizeF fit = QSizeF(image_.size()).scaled(icon.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(icon.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), image_);
            p.restore();
        }
        break;
    default:
        drawKind(leading_.kind);
        break;
    }
    QFont f = t.font(TextStyle::titleSmall);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(fg);
    const qreal x = icon.right() + 14;
    // The text starts 14 after the icon and ends 16 before the edge. A tile 280 wide gives it 206,
    // from 58 to 264, and a longer label is elided.
    const QRectF text(x, 0, width() - x - kPayTilePad, height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(f).elidedText(label_, Qt::ElideRight, text.width()));
}

void ZentorraPayTile::mouseReleaseEvent(QMouseEvent* e) {
    // Acts on the release and only inside the tile, so a press can still be taken back by dragging
    // off it before letting go.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && enabled_ && onTap_)
        onTap_();
}

void ZentorraPayTile::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && enabled_ &&
        onTap_) {
        onTap_();
        return;
    }
    // Other keys, and these three on a tile that is not enabled, go to the base class, which
    // ignores them so that the parent gets them.
    QWidget::keyPressEvent(e);
}

// ---- QR code -------------------------------------------------------------------------------------------

ZentorraQrCode::ZentorraQrCode(QString content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    setObjectName(QStringLiteral("zentorraQrCode"));
    setFixedSize(200, 200);
    // Kept in a variable because the encoder is given a pointer into it, which must stay valid
    // during the call.
    const QByteArray bytes = content_.toUtf8();
    // Byte mode over the text's UTF-8 as it stands: what the phone reads is exactly what the service sent.
    QRcode* code = QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M);
    // The encoder returns null when it cannot make a code, for example for a text too long for the
    // largest size. modules_ then stays empty and the widget paints a blank white square.
    if (!code) return;
    for (int y = 0; y < code->width; ++y) {
        QList<bool> row;
        row.reserve(code->width);
        // Each byte of the encoder's data describes one module, and only its lowest bit tells dark
        // from light; the other bits must be masked off. The data is stored row by row.
        for (int x = 0; x < code->width; ++x)
            row.append(code->data[y * code->width + x] & 1);
        modules_.append(row);
    }
    // The code belongs to the caller and is freed after its modules have been copied.
    QRcode_free(code);
}

void ZentorraQrCode::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // White and black are fixed and do not follow the theme, since scanners expect dark modules on
    // a light ground.
    p.fillRect(rect(), Qt::white);
    const int n = int(modules_.size());
    if (n == 0) return;
    const int quiet = 4;
    // The side is shared by the modules and a margin of 4 modules at each end, which the QR
    // standard asks for. A code of 21 modules has 29 cells across 200, about 6.9 each, so the
    // first module starts at about 27.6.
    const qreal cell = qreal(std::min(width(), height())) / (n + 2 * quiet);
    const qreal x0 = (width() - cell * (n + 2 * quiet)) / 2 + quiet * cell;
    const qreal y0 = (height() - cell * (n + 2 * quiet)) / 2 + quiet * cell;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (modules_[y][x]) p.fillRect(QRectF(x0 + x * cell, y0 + y * cell, cell, cell), Qt::black);
}

// ---- the sheet -----------------------------------------------------------------------------------------

class ZentorraPaymentSheet : public QWidget {
public:
    // Shows data that present() has already fetched, so the sheet makes no request of its own
    // while it is open. The tiles are fixed when it is built: the balance first, then the methods
    // in the order given.
    ZentorraPaymentSheet(ViewContext& ctx, ZentorraPayment::Completion onPaid, qint64 amountCents,
                         QString title, QString tradeNo, QList<ZentorraPayMethod> methods,
                         std::optional<qint64> balanceCents)
        : ctx_(ctx) {
        setObjectName(QStringLiteral("zentorraPaymentSheet"));
        const AppLocalizations& l = ctx.l10n();
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(20, 8, 20, 12);
        col->setSpacing(6);
        auto* head =
            new ZentorraLabel(ctx, TextStyle::titleLarge, SchemeRole::onSurface, l.ztChoosePaymentMethod());
        head->setWeight(QFont::Bold);
        col->addWidget(head);
        auto* what = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurface, title);
        what->setObjectName(QStringLiteral("payTitle"));
        what->setWordWrap(true);
        col->addWidget(what);
        auto* balance = new ZentorraLabel(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant,
                                          l.ztCurrentBalanceWith(zentorraBalanceText(balanceCents)));
        balance->setObjectName(QStringLiteral("payBalance"));
        col->addWidget(balance);
        col->addSpacing(10);

        auto* list = new QWidget;
        auto* tiles = new QVBoxLayout(list);
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(10);
        // runForView gets no view here, because the sheet closes as the first step while the
        // checkout must go on. Each tile keeps its own copy of pick, which outlives this
        // constructor.
        const auto pick = [this, tradeNo, onPaid](qint64 method, bool isBalance) {
            runForView(closeThenCheckout(ctx_, this, tradeNo, method, onPaid, isBalance), nullptr,
                       std::function<void()>{});
        };
        // A balance not known is enough only for what costs nothing.
        const bool enough = balanceCents ? *balanceCents >= amountCents : amountCents <= 0;
        // A balance of 800 pays an order of 800. With 500 the tile is not enabled, and its label
        // gives the reason.
        const QString balanceLabel = enough ? l.ztPayWithBalance() : l.ztInsufficientBalance();
        // The balance goes to the checkout as method 0 with isBalance set; the other tiles pass
        // their own id.
        tiles->addWidget(new ZentorraPayTile(ctx, enough, balanceLabel, zentorraPayLeading(balanceLabel, {}),
                                             [pick] { pick(0, true); }));
        // Only the id is copied into the callback, as m refers to a list that is gone once the
        // sheet is built.
        for (const ZentorraPayMethod& m : methods)
            tiles->addWidget(new ZentorraPayTile(ctx, true, m.name, zentorraPayLeading(m.name, m.icon),
                                                 [pick, id = m.id] { pick(id, false); }));
        // The tiles alone are in the scroll area, which takes the spare height, so the heading and
        // the cancel button do not scroll away.
        col->addWidget(new ZentorraFitScroll(list), 1);
        auto* cancel = new CommonButton(ctx, CommonButton::Kind::text, l.ztCancel());
        cancel->setObjectName(QStringLiteral("payCancel"));
        // Closes the sheet and nothing more: no checkout starts, the completion is not called, and
        // the order is not touched.
        connect(cancel, &QAbstractButton::clicked, this, [this] { safeNestedPop(this); });
        col->addWidget(cancel, 0, Qt::AlignHCenter);
    }

private:
    // The window's context outlives the sheet; the sheet has gone before the checkout's dialogs open.
    static QCoro::Task<void> closeThenCheckout(ViewContext& root, QWidget* sheet, QString tradeNo,
                                               qint64 method, ZentorraPayment::Completion onPaid,
                                               bool isBalance) {
        // The function is static and holds its values as copies, so nothing after this wait reads
        // a member of the closed sheet.
        auto closing = safeNestedPopAndWait(sheet);
        co_await std::move(closing);
        auto paying =
            ZentorraPayment::checkout(root, std::move(tradeNo), method, std::move(onPaid), isBalance);
        co_await std::move(paying);
    }

    ViewContext& ctx_;
};

// ---- the operations ------------------------------------------------------------------------------------

QCoro::Task<void> ZentorraPayment::present(ViewContext& ctx, QWidget* from, Completion onPaid,
                                           qint64 amountCents, QString title, QString tradeNo,
                                           std::optional<qint64> knownBalance) {
    // The page that asked may be closed during the two requests below; the sheet is then not
    // opened at all.
    QPointer<QWidget> caller(from);
    ShopPort* shop = ctx.ports().shop;
    if (!ctx.state().read(zentorraSessionViewProvider).hasSession() || !shop) co_return;
    auto listing = shop->fetchPaymentMethods();
    const QList<ZentorraPayMethod> methods = co_await std::move(listing);
    auto reading = ZentorraShopPage::readBalance(ctx);
    std::optional<qint64> balance = co_await std::move(reading);
    // The balance just read wins over the one the caller knew. If both are missing the sheet still
    // opens, and its balance tile is enabled only for an order that costs nothing.
    if (!balance) balance = knownBalance;
    if (!caller) co_return;
    // The lambda copies what it captures, and capturing the reference would copy the context
    // itself, so it gets a pointer.
    ViewContext* c = &ctx;
    auto opened = showBottomSheet(
        ctx,
        [=] { return new ZentorraPaymentSheet(*c, onPaid, amountCents, title, tradeNo, methods, balance); },
        SheetProps{.isScrollControlled = true});
    // The result is not waited for: present() ends when the sheet has been opened, not when the
    // order is paid. A caller that must act on the payment does so in onPaid.
    Q_UNUSED(opened);
}

QCoro::Task<void> ZentorraPayment::checkout(ViewContext& ctx, QString tradeNo, qint64 methodId,
                                            Completion onPaid, bool isBalance) {
    ShopPort* shop = ctx.ports().shop;
    if (!ctx.state().read(zentorraSessionViewProvider).hasSession() || !shop) co_return;
    // Declared outside the block and filled within it, so that the outcome outlives the progress
    // display. That display ends with the block, before a message or the wait dialog appears.
    std::optional<Outcome<ZentorraCheckout>> outcome;
    {
        ZentorraBlockingProgress blocking(ctx, isBalance ? ctx.l10n().ztChargingEllipsis()
                                                         : ctx.l10n().ztStartingPaymentEllipsis());
        auto paying = shop->checkout(tradeNo, methodId);
        outcome.emplace(co_await std::move(paying));
    }
    // The window's overlay may be gone after the wait, and there is then nowhere to show the
    // outcome.
    if (!ctx.overlay()) co_return;
    if (!outcome->ok()) {
        zentorraToast(ctx, failureText(outcome->failure()));
        co_return;
    }
    const ZentorraCheckout result = outcome->value();
    switch (result.kind) {
    // The order is already paid at this point, so there is nothing to wait for. The message comes
    // first, and the completion, which may be empty, runs after it.
    case ZentorraCheckoutKind::balance: {
        zentorraToast(ctx, ctx.l10n().ztPurchaseSuccessActivated());
        if (onPaid) {
            auto finishing = onPaid();
            co_await std::move(finishing);
        }
        break;
    }
    case ZentorraCheckoutKind::url: {
        // Only a web page opens by itself; any other scheme waits for "Reopen payment".
        const QUrl url(result.value, QUrl::StrictMode);
        bool opened = false;
        // QUrl gives the scheme in lower case, so "HTTPS" passes too. For other schemes opened
        // stays false, and wait() is told so.
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https")) {
            auto launching = launchPay(ctx, url);
            opened = co_await std::move(launching);
        }
        // Waits whether or not a browser opened, and has no QR code to show.
        wait(ctx, tradeNo, result.value, onPaid, std::nullopt, opened);
        break;
    }
    case ZentorraCheckoutKind::qrcode:
        // The same text serves as the payment address and as the content of the QR code.
        wait(ctx, tradeNo, result.value, onPaid, result.value);
        break;
    }
}

// Accepts more schemes than checkout() opens by itself, for example those of payment apps. A
// refused address, a missing shop and a failed opening all end in the same message and in false.
QCoro::Task<bool> ZentorraPayment::launchPay(ViewContext& ctx, QUrl url) {
    // A reply of the service never opens a local file, nor an address that names no scheme to hand it to.
    const QString scheme = url.scheme();
    bool opened = false;
    if (url.isValid() && !scheme.isEmpty() && scheme != u"file") {
        if (ShopPort* shop = ctx.ports().shop) {
            auto opening = shop->openPaymentAddress(url);
            opened = co_await std::move(opening);
        }
    }
    // The application's notifier, not a toast of the page that asked: the wait dialog is up by then.
    if (!opened && ctx.services()) ctx.services()->showNotifier(ctx.l10n().ztOpenPaymentFailed());
    co_return opened;
}

} // namespace qv
