// The wait for a payment made outside the client: the dialog that shows the payment's address or QR code and
// checks the order until it is paid (ZentorraPayment::wait, declared in zentorra_payment.h).

#include "views/shop/zentorra_payment.h"

#include "l10n/app_localizations.h"
#include "views/service/zentorra_shop_parts.h"
#include "views/service/zentorra_text_field.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/dialog.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"
#include "zentorra/shop/shop_port.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

// ---- the wait ------------------------------------------------------------------------------------------

namespace {

constexpr char16_t kPayLinkGlyph = 0xe157;

// Shows one unpaid order and polls it on a timer. The mode is fixed at construction: with QR
// content the body is a code to scan, otherwise a hint, a hidden or visible address panel and a
// button to reopen the page. tick() asks for the order's status, and both a paid answer and the
// done button finish in end(), which stops the polling and runs the caller's completion.
class PaymentWaitDialog : public CommonDialog {
public:
    // Turns off dismissal, so that the wait is left through end(), where the timer stops and the
    // completion runs.
    static Options waitOptions() {
        Options o = dialogOptions();
        o.dismissible = false;
        return o;
    }

    // The base class is built before the members, so body() is static and takes its data as
    // arguments: it cannot use ctx_ or address_ yet. For the same reason address is still whole
    // when body() reads it, and is moved into address_ only afterwards.
    PaymentWaitDialog(ViewContext& ctx, QString tradeNo, QString address, ZentorraPayment::Completion onPaid,
                      std::optional<QString> qr, bool opened)
        : CommonDialog(ctx, qr ? ctx.l10n().ztScanToPay() : ctx.l10n().ztWaitingForPayment(),
                       body(ctx, qr, address, opened), {}, std::nullopt, waitOptions()),
          ctx_(ctx), tradeNo_(std::move(tradeNo)), address_(std::move(address)), onPaid_(std::move(onPaid)),
          timer_(ctx.clock()) {
        setObjectName(QStringLiteral("zentorraPaymentWait"));
        QList<QWidget*> actions;
        if (!qr) {
            auto* reopen = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().ztReopenPayment());
            reopen->setObjectName(QStringLiteral("payReopen"));
            // Launches the same address again without creating a new checkout. The answer goes to
            // showOpened(), which switches the hint and the address panel; the polling runs on
            // meanwhile.
            connect(reopen, &QAbstractButton::clicked, this, [this] {
                const QUrl url(address_, QUrl::StrictMode);
                if (url.isValid())
                    runForView(ZentorraPayment::launchPay(ctx_, url), this,
                               std::function<void(bool)>([this](bool now) { showOpened(now); }));
            });
            actions << reopen;
            // body() made this button before there was a dialog to connect it to, so it is looked
            // up by its object name. The names here and in addressPanel() must match, or the
            // button stays without an action.
            if (auto* copy = findChild<QAbstractButton*>(QStringLiteral("payCopyAddress")))
                connect(copy, &QAbstractButton::clicked, this, [this] {
                    QGuiApplication::clipboard()->setText(address_);
                    zentorraToast(ctx_, ctx_.l10n().copySuccess());
                });
            if (auto* showQr = findChild<QAbstractButton*>(QStringLiteral("payShowQr")))
                connect(showQr, &QAbstractButton::clicked, this, [this, showQr] {
                    // Hiding the button means the code is added to the panel once. The code holds
                    // the payment address itself, unlike the QR mode, which draws the content
                    // given by the caller.
                    showQr->hide();
                    if (QWidget* panel = findChild<QWidget*>(QStringLiteral("payAddressPanel")))
                        static_cast<QVBoxLayout*>(panel->layout())
                            ->addWidget(qrBox(address_), 0, Qt::AlignHCenter);
                });
        }
        auto* done = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().ztDoneOrClose());
        done->setObjectName(QStringLiteral("payDone"));
        // The user's word ends the wait without a paid status: the completion still runs, but the
        // success message is left out.
        connect(done, &QAbstractButton::clicked, this, [this] { end(false); });
        actions << done;
        setActions(actions);
        // The first check 3 s after the dialog opens, then every 3 s until the order is paid or it closes.
        timer_.start(
            ZentorraPayment::kCheckEveryMs, [this] { tick(); }, true);
    }

private:
    // Builds the content for either mode. The code stands first when there is one to scan; in
    // browser mode the loading ring leads, and the panel is created even when hidden, because
    // showOpened() may need it later.
    static QWidget* body(ViewContext& ctx, const std::optional<QString>& qr, const QString& address,
                         bool opened) {
        auto* w = new QWidget;
        auto* col = new QVBoxLayout(w);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        const auto ring = [&ctx] {
            auto* r = new CommonCircleLoading(ctx);
            r->setFixedSize(22, 22);
            return r;
        };
        auto* hint = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant,
                                       qr       ? ctx.l10n().ztScanWithPhoneHint()
                                       : opened ? ctx.l10n().ztPaymentOpenedInBrowserHint()
                                                : ctx.l10n().ztPaymentPageNotOpenedHint());
        hint->setObjectName(QStringLiteral("payWaitHint"));
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignHCenter);
        if (qr) {
            col->addWidget(qrBox(*qr), 0, Qt::AlignHCenter);
            col->addWidget(hint);
            col->addWidget(ring(), 0, Qt::AlignHCenter);
        } else {
            col->addWidget(ring(), 0, Qt::AlignHCenter);
            col->addWidget(hint);
            QWidget* panel = addressPanel(ctx, address);
            // The address is offered at once only if the page did not open. With opened true the
            // panel waits hidden until a later launch fails.
            panel->setVisible(!opened);
            col->addWidget(panel);
        }
        return w;
    }

    // The code on its white rounded box.
    static QWidget* qrBox(const QString& content) {
        auto* white = new QWidget;
        white->setObjectName(QStringLiteral("payQrBox"));
        auto* pad = new QVBoxLayout(white);
        pad->setContentsMargins(12, 12, 12, 12);
        pad->addWidget(new ZentorraQrCode(content));
        white->setAttribute(Qt::WA_StyledBackground, false);
        // The filter is a child of the box it watches, so it lives as long as the box and needs no
        // other owner.
        white->installEventFilter(new QrBoxPainter(white));
        return white;
    }

    // What the browser mode offers while no page is open: the address to copy, and its QR code on request.
    static QWidget* addressPanel(ViewContext& ctx, const QString& address) {
        auto* panel = new QWidget;
        panel->setObjectName(QStringLiteral("payAddressPanel"));
        auto* col = new QVBoxLayout(panel);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        auto* field = new ZentorraTextField(ctx, QString(QChar(kPayLinkGlyph)));
        field->setObjectName(QStringLiteral("payAddress"));
        field->setText(address);
        field->edit()->setReadOnly(true);
        // Puts the cursor at the start, so that a long address shows its scheme and host instead
        // of its tail.
        field->edit()->setCursorPosition(0);
        // A long address scrolls in its field; its tooltip shows it whole.
        field->setToolTip(address);
        col->addWidget(field);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* copy = new CommonButton(ctx, CommonButton::Kind::tonal, ctx.l10n().ztCopy());
        copy->setObjectName(QStringLiteral("payCopyAddress"));
        row->addWidget(copy);
        auto* showQr = new CommonButton(ctx, CommonButton::Kind::outlined, ctx.l10n().ztShowPaymentQrCode());
        showQr->setObjectName(QStringLiteral("payShowQr"));
        row->addWidget(showQr);
        row->addStretch(1);
        col->addLayout(row);
        return panel;
    }

    // Whether the payment page is open: the hint says so, and without it the address stands ready.
    void showOpened(bool opened) {
        if (auto* hint = findChild<QLabel*>(QStringLiteral("payWaitHint")))
            hint->setText(opened ? ctx_.l10n().ztPaymentOpenedInBrowserHint()
                                 : ctx_.l10n().ztPaymentPageNotOpenedHint());
        // Once the user has asked for the QR code the panel stays, even if the page then opens.
        // For example: launch fails, panel shown, code requested, reopen succeeds; the hint
        // changes but the code remains to be scanned.
        if (QWidget* panel = findChild<QWidget*>(QStringLiteral("payAddressPanel")))
            panel->setVisible(!opened || panel->findChild<ZentorraQrCode*>());
    }

    // Paints the white rounded box behind the code.
    class QrBoxPainter : public QObject {
    public:
        using QObject::QObject;
        // Filters run before the widget's own handler, so the white lies under whatever the box
        // paints. Returning false lets the paint event go on; true would swallow it.
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                auto* w = static_cast<QWidget*>(o);
                QPainter p(w);
                p.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                path.addRoundedRect(QRectF(w->rect()), 12, 12);
                p.fillPath(path, Qt::white);
            }
            return false;
        }
    };

    // One check. Session and shop are read anew each time, so a tick without them is skipped while
    // the timer keeps running, and checks resume if they come back.
    void tick() {
        ShopPort* shop = ctx_.ports().shop;
        if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !shop || ended_) return;
        runForView(shop->checkOrder(tradeNo_), this,
                   std::function<void(std::optional<int>)>([this](std::optional<int> status) {
                       // An empty status compares unequal to both numbers, so a check that brought
                       // no answer changes nothing and the next tick asks again.
                       if (status == 3 || status == 1) end(true);
                   }));
    }

    // The wait ends once: a check that answers after the end (or after the done button) changes nothing.
    void end(bool paid) {
        if (ended_) return;
        ended_ = true;
        timer_.stop();
        // The context and the completion are taken into locals before close(), so that nothing
        // after it reads a member of a dialog that may be going away. The completion is run with
        // no view for the same reason: it has to outlast this dialog.
        ViewContext& ctx = ctx_;
        ZentorraPayment::Completion onPaid = onPaid_;
        close();
        if (paid) zentorraToast(ctx, ctx.l10n().ztPaymentSuccessActivated());
        if (onPaid) runForView(onPaid(), nullptr, std::function<void()>{});
    }

    ViewContext& ctx_;
    QString tradeNo_, address_;
    ZentorraPayment::Completion onPaid_;
    Timer timer_;
    bool ended_ = false;
};

} // namespace

// Returns as soon as the dialog is shown. What show() gives back is not used, since the outcome
// reaches the caller through onPaid.
void ZentorraPayment::wait(ViewContext& ctx, QString tradeNo, QString address, Completion onPaid,
                           std::optional<QString> qrContent, bool opened) {
    auto* dialog = new PaymentWaitDialog(ctx, std::move(tradeNo), std::move(address), std::move(onPaid),
                                         std::move(qrContent), opened);
    auto shown = CommonDialog::show<bool>(ctx, dialog);
    Q_UNUSED(shown);
}

} // namespace qv
