/*
 * Follows a link from its text to its effect. readAppLink decides what a link asks for,
 * LinkManager passes that to the callbacks it was given, and AppLinkHandlers asks the user before
 * it adds a profile or signs in. InstanceChannel carries the arguments of a second start to the
 * client already running. The handler tests use a fake session, host and clock, so a coroutine can
 * be stopped at a chosen point; it must be released before qvtest::run waits for it.
 */
#include "models/link.h"

#include "base/completion.h"
#include "corelink/instance_channel.h"
#include "l10n/app_localizations.h"
#include "models/core_payloads.h"
#include "models/print.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

using qv::AppLink;
using qv::InstallProfileLink;
using qv::WebLoginLink;

TEST(AppLinks, WhatEachLinkAsksFor) {
    const QString code16 = QStringLiteral("Ab3-Ab3-Ab3-Ab3-");
    struct Case {
        std::string link;
        AppLink expected;
    };
    // An empty expectation means the link is ignored. A sign-in code needs 16 to 64 letters,
    // digits or hyphens: 15 and 65 characters fail, and so do an underscore and an encoded space.
    // An installation address must be http or https with a host. It is decoded once, so
    // a%3Fb%3D1%26c%3D2 becomes a?b=1&c=2, while a bare ampersand, as before name=y, ends it.
    const std::vector<Case> cases = {
        {"orbex://login?verify=Ab3-Ab3-Ab3-Ab3", {}}, // 15 characters
        {"orbex://login?verify=" + code16.toStdString(), WebLoginLink{code16}},
        {"ORBEX://Login?verify=" + code16.toStdString(), WebLoginLink{code16}},
        {"orbex://login?verify=" + std::string(64, 'a'), WebLoginLink{QString(64, QLatin1Char('a'))}},
        {"orbex://login?verify=" + std::string(65, 'a'), {}},
        {"orbex://login?verify=Ab3_Ab3_Ab3_Ab3_", {}},
        {"orbex://login?verify=Ab3%20Ab3-Ab3-Ab3-", {}},
        {"orbex://login", {}},
        // A sign-in link never falls through to the installation check.
        {"orbex://login?url=https%3A%2F%2Fsub.example%2Fa", {}},
        {"orbex://install-config?url=https%3A%2F%2Fsub.example%2Fa%3Fb%3D1%26c%3D2",
         InstallProfileLink{QStringLiteral("https://sub.example/a?b=1&c=2")}},
        {"clash://install-config?url=http://sub.example/x&name=y",
         InstallProfileLink{QStringLiteral("http://sub.example/x")}},
        {"orbex://install-config", {}},
        {"orbex://install-config?url=file%3A%2F%2F%2Fetc%2Fpasswd", {}},
        {"orbex://install-config?url=javascript%3Aalert(1)", {}},
        {"orbex://install-config?url=https%3A%2F%2F%2Fnohost", {}},
        {"orbex://install-config?url=", {}},
        {"orbex://other?url=https%3A%2F%2Fsub.example", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(qv::readAppLink(QUrl(QString::fromStdString(c.link))), c.expected);
    }
}

TEST(AppLinks, TheManagerReadsEarlyLinksAndLogsNoCode) {
    QStringList lines;
    // The callback holds a reference to lines, so it must be detached before the test returns.
    qv::commonPrint().attach([&](const qv::Log& entry) { lines.append(entry.payload); });
    qv::LinkStream stream;
    // The link the program was started with comes before anyone listens.
    stream.deliverArguments(
        {QStringLiteral("--hidden"), QStringLiteral("orbex://login?verify=SecretCode-12345")});

    QStringList codes, urls;
    qv::LinkManager manager(stream);
    manager.initAppLinksListen([&](const QString& url) { urls.append(url); },
                               [&](const QString& code) { codes.append(QStringLiteral("old:") + code); });
    // Listening again replaces the first callbacks instead of adding to them. The early link went
    // to the first ones and is not delivered twice, so each code shows up once, and only that one
    // carries the "old:" mark.
    manager.initAppLinksListen([&](const QString& url) { urls.append(url); },
                               [&](const QString& code) { codes.append(code); });
    stream.deliver(QUrl(QStringLiteral("orbex://login?verify=SecretCode-67890")));
    stream.deliver(QUrl(QStringLiteral("clash://install-config?url=https%3A%2F%2Fsub.example%2Fs")));
    manager.destroy();
    // Delivered after destroy, so this code must not turn up in the list.
    stream.deliver(QUrl(QStringLiteral("orbex://login?verify=SecretCode-after")));
    qv::commonPrint().detach();

    EXPECT_EQ(codes,
              (QStringList{QStringLiteral("old:SecretCode-12345"), QStringLiteral("SecretCode-67890")}));
    EXPECT_EQ(urls, QStringList{QStringLiteral("https://sub.example/s")});
    // The logged form stops before the query, which is where the code is.
    EXPECT_TRUE(lines.contains(QStringLiteral("[APP] onAppLink: orbex://login")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[APP] onAppLink: clash://install-config")));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("SecretCode"))) << line.toStdString();
}

// ---- The two handlers ----------------------------------------------------------------------------------

namespace {

struct FakeSession final : qv::WebLoginSession {
    bool restoring = false;
    bool signedIn = false;
    QString email;
    // Filled in the order email, error, token. An email with a token lets the sign-in go on to the
    // question; {nullopt, "code used", nullopt} is a refusal with the service's text.
    Peek answer;
    std::optional<QString> error;
    bool loginResult = true;
    bool throwOnPeek = false;
    QStringList peeked, tokens;
    std::optional<qv::Completion<>> holdPeek;

    bool isRestoring() const override { return restoring; }
    bool isSignedIn() const override { return signedIn; }
    QString signedInEmail() const override { return email; }
    QCoro::Task<Peek> peekWebLogin(QString code) override {
        // Recorded before the possible throw, so a failed attempt counts as well.
        peeked.append(code);
        if (holdPeek) co_await *holdPeek;
        if (throwOnPeek) throw std::runtime_error("service down");
        Peek out = answer;
        co_return out;
    }
    QCoro::Task<bool> loginWithToken(QString token) override {
        tokens.append(token);
        co_return loginResult;
    }
    std::optional<QString> lastError() const override { return error; }
};

struct FakeHost final : qv::LinkHost {
    bool answer = true;
    std::optional<qv::Completion<bool>> pending; // holds the next confirmation open
    QStringList asked, messages, added;

    QCoro::Task<bool> confirmAddProfile(QString url) override {
        asked.append(QStringLiteral("add:") + url);
        co_return answer;
    }
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) override {
        asked.append(title + QLatin1Char('|') + text + QLatin1Char('|') + confirmLabel);
        // When pending is set, the dialog stays open until the test completes it, and the value
        // given there is used instead of answer.
        if (pending) {
            const bool yes = co_await *pending;
            co_return yes;
        }
        co_return answer;
    }
    void showMessage(QString text) override { messages.append(text); }
    QCoro::Task<void> addProfileFromUrl(QString url) override {
        added.append(url);
        co_return;
    }
};

const QString kCode = QStringLiteral("Ab3-Ab3-Ab3-Ab3-");

struct Handlers : ::testing::Test {
    qvtest::FakeClock clock;
    FakeSession session;
    FakeHost host;
    // Built from the three members above, so it must be declared after them. Each test gets a new
    // fixture, and no state carries over.
    qv::AppLinkHandlers handlers{session, host, clock};
    const qv::AppLocalizations& l10n = qv::currentAppLocalizations();
};

} // namespace

TEST_F(Handlers, ProfileLinksAreAddedOnlyAfterAYes) {
    host.answer = false;
    qvtest::run(handlers.installProfile(QStringLiteral("https://sub.example/a")));
    EXPECT_TRUE(host.added.isEmpty());
    host.answer = true;
    qvtest::run(handlers.installProfile(QStringLiteral("https://sub.example/a")));
    EXPECT_EQ(host.added, QStringList{QStringLiteral("https://sub.example/a")});
    // Asked both times: an earlier answer is not remembered for the same address.
    EXPECT_EQ(host.asked.size(), 2);
}

TEST_F(Handlers, ASecondSignInLinkWhileTheDialogIsOpenIsDropped) {
    session.answer = {QStringLiteral("me@example.org"), std::nullopt, QStringLiteral("tok")};
    host.pending.emplace();
    // The task runs at once up to its first wait, here the open dialog, so the busy flag is
    // already set when this call returns.
    auto first = handlers.webLogin(kCode);
    ASSERT_TRUE(handlers.isWebLoginRunning());
    // This call ends while the first is still waiting. It returns before asking the service, which
    // is why only kCode is in peeked.
    qvtest::run(handlers.webLogin(QStringLiteral("Other-Other-Other-1")));
    EXPECT_EQ(session.peeked, QStringList{kCode});
    EXPECT_EQ(host.asked, QStringList{l10n.ztWebLoginTitle() + QLatin1Char('|') +
                                      l10n.ztWebLoginConfirm(QStringLiteral("me@example.org")) +
                                      QLatin1Char('|') + l10n.ztWebLoginAction()});
    // Has to come before the run below, which would otherwise wait for an answer nobody gives.
    host.pending->complete(true);
    qvtest::run(std::move(first));
    EXPECT_EQ(session.tokens, QStringList{QStringLiteral("tok")});
    EXPECT_EQ(host.messages, QStringList{l10n.ztWebLoginDone(QStringLiteral("me@example.org"))});
    EXPECT_FALSE(handlers.isWebLoginRunning());
}

TEST_F(Handlers, SignInOutcomesAndTheirMessages) {
    // The account already signed in: only a message.
    session.signedIn = true;
    session.email = QStringLiteral("me@example.org");
    session.answer = {QStringLiteral("me@example.org"), std::nullopt, QStringLiteral("tok")};
    qvtest::run(handlers.webLogin(kCode));
    EXPECT_TRUE(host.asked.isEmpty());
    EXPECT_EQ(host.messages, QStringList{l10n.ztWebLoginAlready(QStringLiteral("me@example.org"))});

    // Another account: the switch text; declined, nothing happens.
    host.messages.clear();
    session.answer.email = QStringLiteral("other@example.org");
    host.answer = false;
    qvtest::run(handlers.webLogin(kCode));
    ASSERT_EQ(host.asked.size(), 1);
    EXPECT_TRUE(host.asked[0].contains(l10n.ztWebLoginConfirmSwitch(QStringLiteral("other@example.org"))));
    EXPECT_TRUE(session.tokens.isEmpty());
    EXPECT_TRUE(host.messages.isEmpty());

    // A refused code: the service's text, or the expired-link text.
    session.answer = {std::nullopt, QStringLiteral("code used"), std::nullopt};
    qvtest::run(handlers.webLogin(kCode));
    // Now neither an email nor an error is present, so the second refusal falls back to the
    // expired-link text.
    session.answer.error.reset();
    qvtest::run(handlers.webLogin(kCode));
    // A failed sign-in after yes: the session's error, or the expired-link text.
    session.answer = {QStringLiteral("other@example.org"), std::nullopt, QStringLiteral("tok")};
    host.answer = true;
    session.loginResult = false;
    session.error = QStringLiteral("banned");
    qvtest::run(handlers.webLogin(kCode));
    // The list was emptied before the declined switch, so these are exactly the three failures, in
    // order.
    EXPECT_EQ(host.messages,
              (QStringList{QStringLiteral("code used"), l10n.ztWebLoginExpired(), QStringLiteral("banned")}));
}

TEST_F(Handlers, TheSignInWaitsForTheSessionToBeRestoredAtMostFiveSeconds) {
    session.restoring = true;
    session.answer = {QStringLiteral("me@example.org"), std::nullopt, QStringLiteral("tok")};
    auto running = handlers.webLogin(kCode);
    // Three looks at 200 ms each, 600 ms in all, with the session still restoring: the service is
    // not asked yet.
    clock.advance(200 * 3);
    EXPECT_TRUE(session.peeked.isEmpty());
    session.restoring = false;
    clock.advance(200);
    qvtest::run(std::move(running));
    EXPECT_EQ(session.peeked, QStringList{kCode});

    // Still restoring after 25 looks: it goes on anyway.
    session.restoring = true;
    auto late = handlers.webLogin(kCode);
    // 24 looks make 4800 ms, and the count stays at the 1 from the first half. One more step
    // reaches 5000 ms, and the sign-in goes on although restoring is still set.
    clock.advance(200 * 24);
    EXPECT_EQ(session.peeked.size(), 1);
    clock.advance(200);
    qvtest::run(std::move(late));
    EXPECT_EQ(session.peeked.size(), 2);
}

TEST_F(Handlers, AFailureClearsTheBusyFlagAndIsPassedOn) {
    session.throwOnPeek = true;
    EXPECT_THROW(qvtest::run(handlers.webLogin(kCode)), std::runtime_error);
    EXPECT_FALSE(handlers.isWebLoginRunning());
    session.throwOnPeek = false;
    session.answer = {std::nullopt, std::nullopt, std::nullopt};
    qvtest::run(handlers.webLogin(kCode));
    // The second attempt got as far as the service, so the failed one left nothing blocking it.
    EXPECT_EQ(session.peeked.size(), 2);
}

// ---- A second start hands its arguments over ----------------------------------------------------------

TEST(InstanceChannel, ASecondStartHandsItsArgumentsToTheRunningClient) {
    qvtest::TempHome home;
    const QString path = qv::InstanceChannel::socketPath(home.path());
    // The mask 0x0077 covers the permission bits of the group and of others; none may be set on
    // the directory holding the socket.
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x0077, 0); // the user's only

    // Nobody serves yet: the forward fails at once, not after the time limit.
    EXPECT_FALSE(qv::InstanceChannel::forward(path, {QStringLiteral("x")}, 2000));

    // A socket file left by a client that died does not stop the next one.
    {
        QLocalServer stale;
        stale.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(stale.listen(path));
    }
    // Closing the server at the end of the block takes its socket away, so an ordinary file is put
    // at the same path. listen has to get past it.
    QFile(path).open(QIODevice::WriteOnly);

    qv::InstanceChannel channel(path);
    QString error;
    ASSERT_TRUE(channel.listen(&error)) << error.toStdString();
    QList<QStringList> received;
    QObject::connect(&channel, &qv::InstanceChannel::argumentsReceived,
                     [&](const QStringList& args) { received.append(args); });

    // The last argument has non-ASCII letters, quotes and a line break, so a break inside an
    // argument must not end the message early.
    const QStringList args = {QStringLiteral("/opt/q/quorvel"),
                              QStringLiteral("orbex://login?verify=Ab3-Ab3-Ab3-Ab3-"),
                              QStringLiteral("ünïcode \"quoted\"\n")};
    // forward blocks its caller, and the channel lives on this thread. Sending from another thread
    // leaves this one free to receive; the zero wait below only looks whether the sender is done.
    auto forwarded = std::async(std::launch::async, [&] { return qv::InstanceChannel::forward(path, args); });
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return forwarded.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(forwarded.get());
    EXPECT_EQ(received, QList<QStringList>{args});

    // Garbage is dropped without a signal.
    QLocalSocket junk;
    junk.connectToServer(path);
    ASSERT_TRUE(junk.waitForConnected(2000));
    junk.write("{not an array}\n");
    junk.flush();
    // The channel has to hang up by itself, since the test never closes the socket. By then the
    // bad line has been dealt with.
    ASSERT_TRUE(qvtest::waitUntil([&] { return junk.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(received.size(), 1);
}
