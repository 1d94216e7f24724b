/*
 * Runs the payment flow against a fake port: the sheet with its tiles, the checkout, the wait
 * dialog with its status checks, and the completion at the end. A Payment sets up the window and
 * counts completions, while the port records checkouts, opened addresses and status checks. Tests
 * set the port's results before the step that reads them, then either present the sheet or enter
 * later, at the checkout or the wait. Status checks follow the fake clock, so they run only when a
 * test advances it. Smaller tests cover the icon choice and the QR code by themselves.
 */
#include "gate_frame.h"
#include "manager/picker.h"
#include "views/shop/zentorra_payment.h"
#include "widgets/buttons.h"

#include <QLabel>
#include <QTest>

using namespace qv;

namespace payment_test_parts {

// A payment presented over a signed-in window; completions counted.
struct Payment {
    GateFrame f;
    int completions = 0;
    explicit Payment(bool token = true) {
        if (token) f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), ZentorraUser{});
        f.window.show();
    }
    // The callback holds a pointer to this fixture, so the fixture must not move or end while a
    // payment can still complete. The count tells a single completion from a repeated one.
    ZentorraPayment::Completion done() {
        return [this]() -> QCoro::Task<void> {
            ++completions;
            co_return;
        };
    }
    // Runs the presentation, waits until the sheet is shown, and returns its tiles. An empty list
    // means that no sheet appeared, which the callers catch by checking the size before they
    // index.
    QList<ZentorraPayTile*> present(qint64 amount, std::optional<qint64> knownBalance = std::nullopt) {
        qvtest::run(ZentorraPayment::present(f.ctx, &f.window, done(), amount,
                                             QStringLiteral("Basic  ¥15.00"), QStringLiteral("T9"),
                                             knownBalance));
        qvtest::waitUntil(
            [&] { return qvtest::shownChild(f.window, QStringLiteral("zentorraPaymentSheet")) != nullptr; });
        QList<ZentorraPayTile*> tiles;
        if (QWidget* sheet = qvtest::shownChild(f.window, QStringLiteral("zentorraPaymentSheet")))
            tiles = sheet->findChildren<ZentorraPayTile*>();
        return tiles;
    }
    // Null while no wait dialog is shown, so tests use it both to await the dialog and to see that
    // it has gone.
    QWidget* waitDialog() { return qvtest::shownChild(f.window, QStringLiteral("zentorraPaymentWait")); }
    void click(const QString& name) {
        QWidget* b = qvtest::shownChild(f.window, name);
        // ASSERT_NE leaves this helper only, not the calling test, and it needs a function that
        // returns void.
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

} // namespace payment_test_parts
using namespace payment_test_parts;

// A balance that cannot be read shows as the one the caller knew, else as "—" (never ¥0.00), and pays only
// what costs nothing.
TEST(Payment, TheBalanceTileIsEnabledFromAnEqualBalanceAndMethodsFollowInOrder) {
    struct Case {
        std::optional<qint64> balance;
        qint64 amount;
        bool enabled;
        QString label, balanceLine;
        std::optional<qint64> known = std::nullopt; // what the caller showed
    };
    // An equal balance is enough, 1 cent less is not. An unread balance falls back to the caller's
    // value, here 2000 for an amount of 1500, and without one it covers only an amount of 0. A
    // balance that was read wins over the caller's: 100 disables the tile although 2000 was known.
    const std::vector<Case> cases{
        {1500, 1500, true, "Pay with balance", QStringLiteral("Current balance: ¥15.00")},
        {1499, 1500, false, "Insufficient balance", QStringLiteral("Current balance: ¥14.99")},
        {std::nullopt, 1, false, "Insufficient balance", QStringLiteral("Current balance: —")},
        {std::nullopt, 0, true, "Pay with balance", QStringLiteral("Current balance: —")},
        {std::nullopt, 1500, true, "Pay with balance", QStringLiteral("Current balance: ¥20.00"), 2000},
        {100, 1500, false, "Insufficient balance", QStringLiteral("Current balance: ¥1.00"), 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString() + " " + std::to_string(c.amount));
        // Built anew for each row, so that index 0 of the checkouts and messages below belongs to
        // this row.
        Payment p;
        p.f.port->balance = c.balance;
        p.f.port->methods = {{7, QStringLiteral("支付宝"), std::nullopt},
                             {8, QStringLiteral("Card"), std::nullopt}};
        const QList<ZentorraPayTile*> tiles = p.present(c.amount, c.known);
        // The balance tile comes first, followed by the port's two methods in the order they were
        // given.
        ASSERT_EQ(tiles.size(), 3);
        EXPECT_EQ(tiles[0]->tileEnabled(), c.enabled);
        EXPECT_EQ(tiles[0]->label(), c.label);
        EXPECT_EQ(tiles[1]->label(), QStringLiteral("支付宝"));
        EXPECT_EQ(tiles[2]->label(), QStringLiteral("Card"));
        EXPECT_EQ(qvtest::shownChild<QLabel>(p.f.window, QStringLiteral("payBalance"))->text(),
                  c.balanceLine);
        // A disabled balance tile starts nothing; an enabled one pays with method 0.
        QTest::mouseClick(tiles[0], Qt::LeftButton);
        if (c.enabled) {
            ASSERT_TRUE(qvtest::waitUntil([&] { return p.completions == 1; }));
            // value(0) gives a default pair for an empty list, so a missing checkout fails the
            // comparison instead of breaking the run.
            EXPECT_EQ(p.f.port->checkouts.value(0), std::make_pair(QStringLiteral("T9"), qint64(0)));
            EXPECT_EQ(p.f.host.messages.value(0), QStringLiteral("Purchase complete, your plan is active"));
        } else {
            // Expected to run out: the short limit gives a wrongly started checkout time to show
            // itself.
            EXPECT_FALSE(qvtest::waitUntil([&] { return !p.f.port->checkouts.isEmpty(); }, 50));
            EXPECT_NE(qvtest::shownChild(p.f.window, QStringLiteral("zentorraPaymentSheet")), nullptr);
        }
    }
}

TEST(Payment, WithoutATokenNothingOpensAndWithoutMethodsOnlyTheBalanceTile) {
    {
        Payment p(false);
        // Calls present directly, because the fixture's helper would wait for a sheet that must
        // not open.
        qvtest::run(ZentorraPayment::present(p.f.ctx, &p.f.window, p.done(), 100, QStringLiteral("x"),
                                             QStringLiteral("T")));
        EXPECT_FALSE(qvtest::waitUntil(
            [&] {
                return qvtest::shownChild(p.f.window, QStringLiteral("zentorraPaymentSheet")) != nullptr ||
                       !p.f.host.messages.isEmpty();
            },
            50));
    }
    Payment p;
    // The port has no methods set here, so the balance tile stands alone.
    const QList<ZentorraPayTile*> tiles = p.present(100);
    ASSERT_EQ(tiles.size(), 1);
    p.click(QStringLiteral("payCancel"));
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return !qvtest::shownChild(p.f.window, QStringLiteral("zentorraPaymentSheet")); }));
    EXPECT_TRUE(p.f.port->checkouts.isEmpty());
}

TEST(Payment, LeadingImagesByNameAndIconAddress) {
    using Kind = ZentorraPayLeading::Kind;
    // A small valid image. Its exact bytes are compared again below, after the trip through
    // base64.
    const QByteArray svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4"/></svg>)";
    const QString goodData =
        QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64());
    struct Case {
        QString name;
        std::optional<QString> icon;
        Kind kind;
        std::optional<QByteArray> builtIn; // the built-in icon of this name
    };
    // The simplified balance wording gives the wallet even inside a longer name, and outranks an
    // icon address; the traditional and the English wording do not. Otherwise a usable icon
    // address decides, then a marker in the name, then the plain card. Data that is not base64 or
    // holds no SVG, and a file address, count as no usable icon.
    const std::vector<Case> cases{
        {QStringLiteral("余额支付"), std::nullopt, Kind::wallet, std::nullopt},
        {QStringLiteral("使用余额支付"), QStringLiteral("https://x/a.png"), Kind::wallet, std::nullopt},
        {QStringLiteral("使用餘額支付"), std::nullopt, Kind::card, std::nullopt},
        {QStringLiteral("Pay with balance"), std::nullopt, Kind::card, std::nullopt},
        {QStringLiteral("支付宝/微信"), std::nullopt, Kind::builtIn, payIconSvg(QStringLiteral("Alipay"))},
        {QStringLiteral("WeiXin"), QString(), Kind::builtIn, payIconSvg(QStringLiteral("wechat"))},
        {QStringLiteral("Apple Pay"), std::nullopt, Kind::builtIn, payIconSvg(QStringLiteral("card"))},
        {QStringLiteral("Google Pay"), std::nullopt, Kind::builtIn, payIconSvg(QStringLiteral("card"))},
        {QStringLiteral("Stripe"), std::nullopt, Kind::builtIn, payIconSvg(QStringLiteral("card"))},
        {QStringLiteral("USDT-TRC20"), std::nullopt, Kind::builtIn, payIconSvg(QStringLiteral("crypto"))},
        {QStringLiteral("Bank transfer"), std::nullopt, Kind::card, std::nullopt},
        {QStringLiteral("Bank transfer"), goodData, Kind::svgData, std::nullopt},
        {QStringLiteral("Bank transfer"), QStringLiteral("data:image/svg+xml;base64,@@not base64@@"),
         Kind::card, std::nullopt},
        {QStringLiteral("Alipay"),
         QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(QByteArray("no svg").toBase64()),
         Kind::builtIn, payIconSvg(QStringLiteral("Alipay"))},
        {QStringLiteral("Card"), QStringLiteral("https://cdn.simpleicons.org/visa"), Kind::remoteSvg,
         payIconSvg(QStringLiteral("card"))},
        {QStringLiteral("Card"), QStringLiteral("https://x/logo.svg"), Kind::remoteSvg,
         payIconSvg(QStringLiteral("card"))},
        {QStringLiteral("Bank"), QStringLiteral("https://x/logo.png"), Kind::remoteImage, std::nullopt},
        {QStringLiteral("Bank"), QStringLiteral("file:///etc/logo.png"), Kind::card, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.icon.value_or(QString()).toStdString());
        const ZentorraPayLeading l = zentorraPayLeading(c.name, c.icon);
        EXPECT_EQ(l.kind, c.kind);
        // Compared for each kind, not just builtIn: a remote SVG also carries the built-in icon
        // that its name would have given.
        EXPECT_EQ(l.fallbackSvg, c.builtIn);
        if (c.kind == Kind::svgData) {
            EXPECT_EQ(l.svg, svg);
        }
    }
    // The four built-in icons differ and none is given for a name without a marker.
    EXPECT_NE(payIconSvg(QStringLiteral("Alipay")), payIconSvg(QStringLiteral("WeChat")));
    EXPECT_NE(payIconSvg(QStringLiteral("USDT")), payIconSvg(QStringLiteral("Visa card")));
    EXPECT_EQ(payIconSvg(QStringLiteral("Bank transfer")), std::nullopt);
}

TEST(Payment, AQrCodeReadsBackAsTheTextItWasGiven) {
    for (const QString& text :
         {QStringLiteral("https://pay.example/qr/2026?x=1&y=2"),
          QStringLiteral("weixin://wxpay/bizpayurl?pr=abc"), QStringLiteral("支付 ¥15")}) {
        ZentorraQrCode code(text);
        ASSERT_FALSE(code.modules().isEmpty());
        code.resize(240, 240);
        // Decodes the drawn pixels and not the module table, so both the encoding and the painting
        // have to be right. The last text goes beyond ASCII, so its characters must survive the
        // trip as well.
        EXPECT_EQ(decodeQrCode(code.grab().toImage()), text);
    }
}

// The page opens by itself only for a web address; any other scheme waits for "Reopen payment"; a local file
// and an address without a scheme are refused with the failure text; an address that does not parse opens
// nothing, not even on "Reopen payment".
TEST(Payment, PaymentAddressesByScheme) {
    struct Case {
        QString address;
        // Both lists are totals, since the port keeps each address it is told to open. A web
        // address is opened by itself and again on the click, so the second list holds it twice.
        QList<QUrl> openedFirst, openedOnReopen;
        bool refusedOnReopen;
    };
    const std::vector<Case> cases{
        {QStringLiteral("https://pay.example/p/1"),
         {QUrl("https://pay.example/p/1")},
         {QUrl("https://pay.example/p/1"), QUrl("https://pay.example/p/1")},
         false},
        {QStringLiteral("alipays://platformapi/startapp?x=1"),
         {},
         {QUrl("alipays://platformapi/startapp?x=1")},
         false},
        {QStringLiteral("file:///etc/passwd"), {}, {}, true},
        {QStringLiteral("pay/1"), {}, {}, true},
        {QStringLiteral("http://[broken"), {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        Payment p;
        p.f.port->checkoutResult = ZentorraCheckout::url(c.address);
        qvtest::run(ZentorraPayment::checkout(p.f.ctx, QStringLiteral("T9"), 2, p.done(), false));
        // The wait dialog opens for each of these addresses, including those that are refused or
        // do not parse.
        ASSERT_TRUE(qvtest::waitUntil([&] { return p.waitDialog() != nullptr; }));
        EXPECT_EQ(p.f.port->opened, c.openedFirst);
        p.click(QStringLiteral("payReopen"));
        EXPECT_TRUE(qvtest::waitUntil([&] { return p.f.port->opened == c.openedOnReopen; }, 20))
            << p.f.port->opened.size();
        EXPECT_EQ(p.f.host.messages.contains(QStringLiteral(
                      "Could not open the payment app. Make sure WeChat/Alipay is installed, or pay by "
                      "scanning the QR code.")),
                  c.refusedOnReopen);
        // A refused reopen leaves the dialog in place, so the payment can still be waited for.
        EXPECT_NE(p.waitDialog(), nullptr);
    }
    // A page the desktop could not open says so, and the wait still opens: it says the page is not open and
    // offers the address, until a reopen gets it open.
    Payment p;
    // The port still records the address but reports that it could not be opened, which is why
    // opened has one entry below together with one message.
    p.f.port->openResult = false;
    p.f.port->checkoutResult = ZentorraCheckout::url(QStringLiteral("https://pay.example/p/2"));
    qvtest::run(ZentorraPayment::checkout(p.f.ctx, QStringLiteral("T9"), 2, p.done(), false));
    EXPECT_EQ(p.f.port->opened.size(), 1);
    EXPECT_EQ(p.f.host.messages.size(), 1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.waitDialog() != nullptr; }));
    // Finds the dialog and its label again on each call, so the text is the one shown at that
    // moment.
    const auto hint = [&] {
        return qvtest::shownChild<QLabel>(*p.waitDialog(), QStringLiteral("payWaitHint"))->text();
    };
    EXPECT_EQ(hint(), p.f.ctx.l10n().ztPaymentPageNotOpenedHint());
    EXPECT_NE(qvtest::shownChild(*p.waitDialog(), QStringLiteral("payAddressPanel")), nullptr);
    p.f.port->openResult = true;
    p.click(QStringLiteral("payReopen"));
    // Once a reopen works, the hint changes to the text for an opened page and the address panel
    // goes away.
    EXPECT_TRUE(qvtest::waitUntil([&] { return hint() == p.f.ctx.l10n().ztPaymentOpenedInBrowserHint(); }));
    EXPECT_EQ(qvtest::shownChild(*p.waitDialog(), QStringLiteral("payAddressPanel")), nullptr);
}

TEST(Payment, AQrResultIsDrawnAndNeverOpened) {
    Payment p;
    const QString payload = QStringLiteral("https://pay.example/qr/77");
    // The payload is a web address, which would open by itself as a url result. As a QR code it is
    // only drawn, and the dialog has no reopen button.
    p.f.port->checkoutResult = ZentorraCheckout::qrcode(payload);
    qvtest::run(ZentorraPayment::checkout(p.f.ctx, QStringLiteral("T9"), 3, p.done(), false));
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.waitDialog() != nullptr; }));
    auto* code = p.waitDialog()->findChild<ZentorraQrCode*>();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->content(), payload);
    EXPECT_EQ(qvtest::shownChild(p.f.window, QStringLiteral("payReopen")), nullptr);
    EXPECT_TRUE(p.f.port->opened.isEmpty());
}

// A method chosen on the sheet: the sheet has gone before the QR code is shown over the window.
TEST(Payment, TheSheetHasGoneBeforeTheQrCodeShows) {
    Payment p;
    p.f.port->methods = {{5, QStringLiteral("WeChat Pay"), std::nullopt}};
    p.f.port->checkoutResult = ZentorraCheckout::qrcode(QStringLiteral("weixin://pay/5"));
    const QList<ZentorraPayTile*> tiles = p.present(1500);
    // The balance tile and the one method, so tiles[1] is the method with id 5. The tiles belong
    // to the sheet and are not used again after the click.
    ASSERT_EQ(tiles.size(), 2);
    QTest::mouseClick(tiles[1], Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.waitDialog() != nullptr; }));
    // Checked as soon as the wait dialog is seen, so a sheet still on its way out would fail here.
    EXPECT_EQ(qvtest::shownChild(p.f.window, QStringLiteral("zentorraPaymentSheet")), nullptr);
    EXPECT_EQ(p.f.port->checkouts.value(0), std::make_pair(QStringLiteral("T9"), qint64(5)));
    EXPECT_NE(p.waitDialog()->findChild<ZentorraQrCode*>(), nullptr);
}

TEST(Payment, ACheckoutErrorIsShownAsItCame) {
    Payment p;
    // The tags are part of the text and must reach the host unchanged, neither removed nor
    // escaped.
    p.f.port->checkoutResult = Failure{ErrorKind::refused, QStringLiteral("<b>Gateway</b> down")};
    qvtest::run(ZentorraPayment::checkout(p.f.ctx, QStringLiteral("T9"), 2, p.done(), false));
    EXPECT_EQ(p.f.host.messages, QStringList{QStringLiteral("<b>Gateway</b> down")});
    // A failed checkout ends the flow there: nothing is waited for, and the completion does not
    // run.
    EXPECT_EQ(p.waitDialog(), nullptr);
    EXPECT_EQ(p.completions, 0);
}

// The checks start 3 s after the dialog opens and go on every 3 s; cancelled and refunded keep waiting,
// activating and completed end the wait once, with the message and the completion.
TEST(Payment, TheWaitEndsOnAPaidStatusOnly) {
    struct Case {
        std::optional<int> status;
        bool ends;
    };
    // An empty status stands for a check that brought no answer; like 0, 2 and 4 it keeps the wait
    // going, while 1 and 3 end it.
    for (const Case& c :
         std::vector<Case>{{std::nullopt, false}, {0, false}, {2, false}, {4, false}, {1, true}, {3, true}}) {
        SCOPED_TRACE(c.status.value_or(-1));
        Payment p;
        p.f.port->status = c.status;
        ZentorraPayment::wait(p.f.ctx, QStringLiteral("T9"), QStringLiteral("https://pay.example/p"),
                              p.done(), std::nullopt);
        ASSERT_TRUE(qvtest::waitUntil([&] { return p.waitDialog() != nullptr; }));
        // One millisecond short of the first check; the single millisecond added below makes it
        // due.
        p.f.clock.advance(2999);
        QCoreApplication::processEvents();
        EXPECT_EQ(p.f.port->statusChecks, 0);
        p.f.clock.advance(1);
        ASSERT_TRUE(qvtest::waitUntil([&] { return p.f.port->statusChecks == 1; }));
        if (c.ends) {
            EXPECT_TRUE(qvtest::waitUntil([&] { return p.completions == 1 && !p.waitDialog(); }));
            EXPECT_EQ(p.f.host.messages,
                      QStringList{QStringLiteral("Payment complete, your plan is active")});
            // Time for three more checks at 3 s each. The count stays at 1, so the end of the wait
            // also ended its checks.
            p.f.clock.advance(9000);
            QCoreApplication::processEvents();
            EXPECT_EQ(p.f.port->statusChecks, 1);
            EXPECT_EQ(p.completions, 1);
        } else {
            // Brings the clock to 6 s, when the second check is due after a first one that did not
            // end the wait.
            p.f.clock.advance(3000);
            EXPECT_TRUE(qvtest::waitUntil([&] { return p.f.port->statusChecks == 2; }));
            EXPECT_NE(p.waitDialog(), nullptr);
            EXPECT_EQ(p.completions, 0);
        }
    }
}

TEST(Payment, DoneRunsTheCompletionOnceEvenUnpaidAndALateCheckChangesNothing) {
    Payment p;
    p.f.port->status = 0;
    ZentorraPayment::wait(p.f.ctx, QStringLiteral("T9"), QStringLiteral("q"), p.done(), QStringLiteral("q"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.waitDialog() != nullptr; }));
    // Clicked before the clock has moved, so the completion runs without a single status check.
    p.click(QStringLiteral("payDone"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return p.completions == 1 && !p.waitDialog(); }));
    // The order would now count as paid and 6000 ms cover two checks, so a check left running
    // would show in the counters below.
    p.f.port->status = 3;
    p.f.clock.advance(6000);
    EXPECT_FALSE(qvtest::waitUntil([&] { return p.f.port->statusChecks > 0 || p.completions > 1; }, 20));
    EXPECT_EQ(p.completions, 1);
    // The message about a completed payment belongs to a check that found it paid, not to this
    // button.
    EXPECT_TRUE(p.f.host.messages.isEmpty());
}

TEST(Payment, WithoutATokenTheChecksAskNothing) {
    Payment p;
    // A paid status would end the wait if it were asked for, so a dialog still open at the end
    // shows that it was not.
    p.f.port->status = 3;
    ZentorraPayment::wait(p.f.ctx, QStringLiteral("T9"), QStringLiteral("q"), p.done(), QStringLiteral("q"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.waitDialog() != nullptr; }));
    // Logged out after the dialog has opened, so it is the check itself that has to notice the
    // missing token.
    p.f.port->setSession(ZentorraAuthStatus::loggedOut);
    p.f.clock.advance(3000);
    EXPECT_FALSE(qvtest::waitUntil([&] { return p.f.port->statusChecks > 0; }, 20));
    EXPECT_NE(p.waitDialog(), nullptr);
}
