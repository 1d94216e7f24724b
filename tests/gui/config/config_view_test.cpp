// The basic settings page and its port dialog over the real settings state: each item writes its own field
// only, the dialogs' edge cases, and the external controller's secret shown, copied and renewed on request.

#include "config_frame.h"
#include "storage/credential_store.h"
#include "views/config/config_view.h"
#include "views/config/port_dialog.h"
#include "widgets/input_dialog.h"
#include "widgets/list_delegates.h"
#include "widgets/motion.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QVariantAnimation>

#include <cmath>

#include <nlohmann/json.hpp>

using namespace qv;

namespace {

// Holds the page under test. The view is built by a member initialiser, after the ConfigFrame
// base, so the context it is given is ready. The tests reach an item through row() by its name,
// tap it, then read back the core settings or the item's subtitle.
struct PageFrame : ConfigFrame {
    ConfigView* view = show(new ConfigView(ctx));
    ListItem* row(const char* name) { return view->row(QString::fromLatin1(name)); }
    // Taps the port item as a user would, then takes the dialog from the frame. The tests assert
    // that the result is not null before they use it.
    PortDialog* openPorts() {
        row("port")->tap();
        return layer<PortDialog>();
    }
    // Runs the validation by hand after setting the text, so that errorText() can be read on the
    // next line.
    void typeIn(PortDialog* d, PortDialog::Field f, const char* text) {
        d->field(f)->setText(QString::fromLatin1(text));
        d->field(f)->validate();
    }
};

// A credential store that refuses every write, as a locked keyring may.
struct RefusingCredentials final : CredentialStore {
    QCoro::Task<std::optional<QString>> readSecret(QString) override { co_return std::nullopt; }
    QCoro::Task<SecretKeeping> writeSecret(QString, QString) override {
        // The co_return below is not reached, but it makes this function a coroutine. Without it
        // the throw would leave the call itself instead of being kept in the task and raised where
        // the task is awaited.
        throw AppError(ErrorKind::io, "the keyring is locked");
        co_return SecretKeeping::stored;
    }
    QCoro::Task<void> deleteSecret(QString) override { co_return; }
};

} // namespace

// Checks single fields first, then the conflict between two fields, then a submit that goes
// through. The dialog stays the same throughout, so each step types over what the one before it
// left.
TEST(PortDialog, ChecksEachShownFieldAndWritesAllFiveOnSubmit) {
    PageFrame f;
    const AppLocalizations& l = f.ctx.l10n();
    PortDialog* d = f.openPorts();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->field(PortDialog::mixed)->text(), "27890");
    EXPECT_TRUE(d->field(PortDialog::socks)->isHidden());
    d->setExpanded(true);
    EXPECT_FALSE(d->field(PortDialog::socks)->isHidden());

    struct Case {
        PortDialog::Field field;
        const char* text;
        std::optional<QString> error;
    };
    // The accepted range is 1024 to 49151, and the cases sit on both of its edges: 1023 and 49152
    // fail, 1024 and 49151 pass. A 0 is an error for the mixed port but fine for the SOCKS port.
    const QList<Case> cases = {
        {PortDialog::mixed, "0", l.portTip(l.mixedPort())},
        {PortDialog::mixed, "", l.emptyTip(l.mixedPort())},
        {PortDialog::mixed, "12a", l.numberTip(l.mixedPort())},
        {PortDialog::socks, "1023", l.portTip(l.socksPort())},
        {PortDialog::socks, "49152", l.portTip(l.socksPort())},
        {PortDialog::socks, "1024", std::nullopt},
        {PortDialog::socks, "49151", std::nullopt},
        {PortDialog::socks, "0", std::nullopt},
    };
    for (const Case& c : cases) {
        f.typeIn(d, c.field, c.text);
        // A field without an error gives an empty text, so a case with no error compares with an
        // empty string.
        EXPECT_EQ(d->field(c.field)->errorText(), c.error.value_or(QString())) << c.text;
    }
    // Equal mixed and SOCKS ports are marked on both; two extra ports of 0 are no conflict.
    f.typeIn(d, PortDialog::mixed, "7890");
    // The leading space makes the two texts differ as typed, yet both count as port 7890 and must
    // be found equal.
    f.typeIn(d, PortDialog::socks, " 7890");
    d->submit();
    EXPECT_EQ(d->field(PortDialog::mixed)->errorText(), l.portConflictTip());
    EXPECT_EQ(d->field(PortDialog::socks)->errorText(), l.portConflictTip());
    EXPECT_EQ(f.core().mixedPort, 27890) << "nothing is written while a field is invalid";

    f.typeIn(d, PortDialog::socks, "7891");
    f.typeIn(d, PortDialog::redir, "0");
    f.typeIn(d, PortDialog::tproxy, "0");
    f.typeIn(d, PortDialog::http, "7892");
    // A value typed behind the toggle and then hidden is stored too.
    d->setExpanded(false);
    // The expected settings start from this snapshot, so the comparison also fails if the submit
    // touches a setting that is no port. The two ports typed as 0 are not set in the expected
    // value, so they must equal what the snapshot already held.
    const PatchClashConfig before = f.core();
    d->submit();
    ASSERT_TRUE(f.closed());
    PatchClashConfig expected = before;
    expected.mixedPort = 7890;
    expected.socksPort = 7891;
    expected.port = 7892;
    EXPECT_EQ(f.core(), expected);
    EXPECT_EQ(f.row("port")->subtitle(), "7890");
}

TEST(PortDialog, ResetAsksThenStoresTheDefaultsAndAHiddenFieldThatIsNoNumberStoresNothing) {
    PageFrame f;
    // Both ports differ from the defaults, 27890 and 0, so a reset that stores nothing cannot pass
    // for one that works.
    f.setCore([](PatchClashConfig& c) {
        c.mixedPort = 7000;
        c.socksPort = 7001;
    });
    PortDialog* d = f.openPorts();
    ASSERT_NE(d, nullptr);
    // One answer for one question: the first reset is declined. The second reset below finds the
    // list used up, and the host then confirms.
    f.host.answers = {false};
    qvtest::run(d->reset());
    EXPECT_EQ(f.core().mixedPort, 7000);
    EXPECT_FALSE(d->isClosing()) << "a declined reset keeps the dialog";

    d->setExpanded(true);
    // The bad text is hidden again before the submit, which must still refuse it: collapsing the
    // extra ports does not take them out of the check. The stored 7001 therefore stays.
    f.typeIn(d, PortDialog::socks, "x");
    d->setExpanded(false);
    d->submit();
    EXPECT_FALSE(d->isClosing());
    EXPECT_EQ(f.core().socksPort, 7001);

    // The reset goes through although the hidden field still holds a text that is no number, so it
    // does not depend on the fields being valid.
    qvtest::run(d->reset());
    ASSERT_TRUE(f.closed());
    EXPECT_EQ(f.core().mixedPort, 27890);
    EXPECT_EQ(f.core().socksPort, 0);
    // Two questions for two resets; the refused submit in between asked nothing.
    EXPECT_EQ(f.host.dialogs.size(), 2);
    EXPECT_EQ(f.host.dialogs.last().message, f.ctx.l10n().resetTip());
}

TEST(PortDialog, TheExtraPortsGrowAndShrinkInTwoHundredMillisecondsEasingOut) {
    PageFrame f;
    PortDialog* d = f.openPorts();
    ASSERT_NE(d, nullptr);
    auto* extras = d->findChild<QWidget*>(QStringLiteral("portExtras"));
    auto* motion = d->findChild<QVariantAnimation*>(QStringLiteral("portExtrasMotion"));
    ASSERT_TRUE(extras && motion);
    // The width is taken once, so that the heights compared below differ by the motion and not by
    // a new line layout.
    const int w = extras->width();
    EXPECT_EQ(extras->heightForWidth(w), 0);
    const int collapsedBox = d->contentBox()->height();

    d->setExpanded(true);
    EXPECT_FALSE(d->field(PortDialog::tproxy)->isHidden()) << "the fields come at once";
    EXPECT_EQ(motion->duration(), 200);
    EXPECT_EQ(motion->easingCurve(), curves::easeOut());
    motion->pause(); // held part-way, so that the test does not race the clock
    // 100 of 200 ms is a progress of 0.5, which the easing curve then maps to the share of the
    // full height expected below.
    motion->setCurrentTime(100);
    const int half = extras->heightForWidth(w);
    // Setting the time to the full duration ends the animation even while it is paused, so the
    // state must read Stopped.
    motion->setCurrentTime(200);
    EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
    const int full = extras->heightForWidth(w);
    // Four ports lie behind the toggle, and the column must be taller than the four fields alone.
    EXPECT_GT(full, 4 * d->field(PortDialog::http)->height());
    EXPECT_EQ(half, int(std::lround(full * curves::easeOut().valueForProgress(0.5))));
    // The dialog is laid out through the event loop, so its box is waited for. It must grow by
    // exactly the height of the column.
    ASSERT_TRUE(qvtest::waitUntil([&] { return d->contentBox()->height() == collapsedBox + full; }));

    // Shrinking keeps the fields until the column is gone; a toggle midway turns around from where it is.
    d->setExpanded(false);
    motion->pause();
    // The duration is read from the motion here, not taken as 200, so that this is half of the way
    // whatever the motion was given.
    motion->setCurrentTime(motion->duration() / 2);
    const int midway = extras->heightForWidth(w);
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, full);
    EXPECT_FALSE(d->field(PortDialog::socks)->isHidden());
    d->setExpanded(true);
    // Turning around must not jump: straight after the toggle the column is as high as it was
    // before it. The way left is shorter than a full opening, so the duration is below 200 ms.
    EXPECT_EQ(extras->heightForWidth(w), midway);
    EXPECT_LT(motion->duration(), 200);
    d->setExpanded(false);
    ASSERT_TRUE(qvtest::waitUntil([&] { return motion->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(extras->heightForWidth(w), 0);
    // The fields are hidden at the end of the motion, not at its start, as the check halfway
    // through showed them still there.
    EXPECT_TRUE(d->field(PortDialog::socks)->isHidden());

    // While rendering pauses it lands at once.
    f.render.setActive(false);
    d->setExpanded(true);
    // No event loop runs between the toggle and these checks, so the end state must be set within
    // setExpanded() itself.
    EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(extras->heightForWidth(w), full);
}

TEST(ConfigView, TheItemsWriteTheirOwnFieldOnly) {
    PageFrame f;
    const Config before = f.state().read(configProvider);
    struct Case {
        const char* row;
        std::function<void(Config&)> expect;
    };
    // Each tap on a switch writes the negated value of its field, an enumeration's on or off value.
    const QList<Case> cases = {
        {"findProcess", [](Config& c) { c.patchClashConfig.findProcessMode = FindProcessMode::off; }},
        {"geodataLoader", [](Config& c) { c.patchClashConfig.geodataLoader = GeodataLoader::standard; }},
        {"appendSystemDns", [](Config& c) { c.networkProps.appendSystemDns = true; }},
        {"allowLan", [](Config& c) { c.patchClashConfig.allowLan = true; }},
        {"ipv6", [](Config& c) { c.patchClashConfig.ipv6 = true; }},
    };
    for (const Case& c : cases) {
        // Read anew for each case, because the taps add up. The whole configuration is compared,
        // so a tap that also changes some other field fails.
        Config expected = f.state().read(configProvider);
        c.expect(expected);
        f.row(c.row)->tap();
        EXPECT_EQ(f.state().read(configProvider), expected) << c.row;
    }
    // The loop has already turned this one off, so a second tap must bring back the on value.
    f.row("findProcess")->tap();
    EXPECT_EQ(f.core().findProcessMode, FindProcessMode::always);
    EXPECT_EQ(f.state().read(configProvider).appSettingProps, before.appSettingProps);
}

TEST(ConfigView, DismissingTheUserAgentDialogClearsItAndTheLevelShowsAsChosen) {
    PageFrame f;
    f.setCore([](PatchClashConfig& c) { c.globalUa = QStringLiteral("ClashforWindows/0.19.23"); });
    EXPECT_EQ(f.row("ua")->subtitle(), "ClashforWindows/0.19.23");
    f.row("ua")->tap();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->depth() == 1; }));
    // Closes the layer without giving a value. For this dialog that counts as clearing the user
    // agent, and the item falls back to its default text.
    f.overlay->top()->close();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.core().globalUa.has_value(); }));
    EXPECT_EQ(f.row("ua")->subtitle(), f.ctx.l10n().defaultText());

    f.setCore([](PatchClashConfig& c) { c.logLevel = LogLevel::error; });
    EXPECT_EQ(f.row("logLevel")->subtitle(), "error");
    EXPECT_EQ(f.row("keepAlive")->subtitle(), "30 " + f.ctx.l10n().seconds());
}

TEST(ConfigView, KeepAliveResetStoresThirtyEvenOverAnInvalidText) {
    PageFrame f;
    // A stored value other than 30, so that the reset has something to change.
    f.setCore([](PatchClashConfig& c) { c.keepAliveInterval = -5; });
    f.row("keepAlive")->tap();
    auto* d = f.layer<InputDialog>();
    ASSERT_NE(d, nullptr);
    d->field()->setText(QStringLiteral("ab"));
    EXPECT_FALSE(d->field()->validate());
    EXPECT_EQ(d->field()->errorText(), f.ctx.l10n().numberTip(f.ctx.l10n().interval()));
    // The field still holds the invalid text here; the reset must store its value without asking
    // the field.
    ConfigFrame::click(d->findChild<QWidget*>(QStringLiteral("resetButton")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.core().keepAliveInterval == 30; }));
}

TEST(ConfigView, TheControllerSecretIsShownOnlyOnRequestAndRenewedWhenAsked) {
    PageFrame f;
    ListItem* access = f.row("controllerSecret");
    EXPECT_TRUE(access->isHidden()) << "no access row while the controller is closed";
    f.row("externalController")->tap();
    EXPECT_EQ(f.core().externalController, ExternalControllerStatus::open);
    EXPECT_FALSE(access->isHidden());
    // Until it is revealed, the item gives away neither the secret nor the address.
    EXPECT_FALSE(access->subtitle().contains("first-secret"));
    EXPECT_FALSE(access->subtitle().contains("127.0.0.1"));

    ConfigFrame::click(access->findChild<QWidget*>(QStringLiteral("revealSecret")));
    // The subtitle can hold zero-width spaces (U+200B), which are taken out before the comparison.
    // The clipboard below must hold the secret without them.
    EXPECT_EQ(access->subtitle().remove(QChar(0x200B)), "127.0.0.1:9090\nfirst-secret");
    ConfigFrame::click(access->findChild<QWidget*>(QStringLiteral("copySecret")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first-secret");

    // Declined: the secret stays; confirmed: a new one is stored, shown and sent on.
    f.host.answers = {false};
    ConfigFrame::click(access->findChild<QWidget*>(QStringLiteral("renewSecret")));
    // A declined renewal has no event to wait for, so the test watches for 50 ms that the secret
    // does not change.
    EXPECT_FALSE(qvtest::waitUntil([&] { return f.secret.secret() != "first-secret"; }, 50));
    // The one prepared answer is used up, so this second question is confirmed.
    ConfigFrame::click(access->findChild<QWidget*>(QStringLiteral("renewSecret")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.secret.secret() != "first-secret"; }));
    const QString renewed = f.secret.secret();
    EXPECT_EQ(renewed.size(), 64);
    EXPECT_EQ(f.h.credentials.value(controllerSecretKey()), renewed);
    EXPECT_EQ(f.resends, 1);
    EXPECT_EQ(access->subtitle().remove(QChar(0x200B)), "127.0.0.1:9090\n" + renewed);
    // Searches the whole configuration as JSON, so the secret is found under whatever key it might
    // be written.
    EXPECT_FALSE(QString::fromStdString(f.state().read(configProvider).toJson().dump()).contains(renewed))
        << "the settings never hold the secret";

    f.row("externalController")->tap();
    EXPECT_TRUE(access->isHidden());
}

TEST(ConfigView, AFailedSecretRenewalIsSaidWithItsCauseAndTheSecretStays) {
    RefusingCredentials refusing;
    // Declared after the store it writes to and before the frame, so destruction runs from the
    // page to the port to the store and nobody is left with a dangling reference.
    ClientControllerSecretPort secret(refusing, QStringLiteral("first-secret"));
    ConfigFrame f; // after the port, which its page reaches until it goes
    // The ports must be set before the view is built from this context. That is why this test
    // takes the plain ConfigFrame: PageFrame would build its view during its own construction,
    // with the frame's usual port.
    f.ctx.setPorts([&] {
        ViewPorts ports;
        ports.modes = &f.modes;
        ports.controllerSecret = &secret;
        return ports;
    }());
    auto* view = f.show(new ConfigView(f.ctx));
    view->row(QStringLiteral("externalController"))->tap();
    ListItem* access = view->row(QStringLiteral("controllerSecret"));
    ASSERT_FALSE(access->isHidden());
    ConfigFrame::click(access->findChild<QWidget*>(QStringLiteral("renewSecret")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.host.dialogs.size() == 2; }))
        << "the question, then the failure";
    const DialogRequest& told = f.host.dialogs.last();
    EXPECT_EQ(told.title, f.ctx.l10n().newSecret());
    EXPECT_TRUE(told.message.startsWith(f.ctx.l10n().ztActionFailedRetry())) << told.message.toStdString();
    EXPECT_TRUE(told.message.contains(QStringLiteral("the keyring is locked"))) << told.message.toStdString();
    // The write failed, so the secret in use must not have been replaced ahead of it.
    EXPECT_EQ(secret.secret(), "first-secret");
}
