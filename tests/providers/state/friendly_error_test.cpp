#include "base/state.h"
#include "core/core_handler.h"
#include "corelink/request.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "models/profile_file.h"
#include "models/record.h"
#include "providers/state/global_services.h"
#include "storage/file.h"
#include "support/answering_host.h"
#include "support/free_port.h"
#include "support/loopback_http.h"
#include "support/test_support.h"
#include "zentorra/client/zentorra_transport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qv;

namespace {

enum class Friendly { unstable, timeout, parse, failed };

QString textOf(Friendly f) {
    const AppLocalizations& l = currentAppLocalizations();
    switch (f) {
    case Friendly::unstable:
        return l.ztNetUnstableRetry();
    case Friendly::timeout:
        return l.ztConnectTimeoutRetry();
    case Friendly::parse:
        return l.ztConfigParseFailed();
    case Friendly::failed:
        break;
    }
    return l.ztActionFailedRetry();
}

} // namespace

TEST(FriendlyError, TheKindChoosesTheTextBeforeTheWords) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        Friendly expected;
    };
    // Each message names words of another group, so that only the kind can give the expected text.
    const Case cases[] = {
        {"network", std::make_exception_ptr(AppError(ErrorKind::network, "yaml")), Friendly::unstable},
        {"timeout", std::make_exception_ptr(AppError(ErrorKind::timeout, "connection")), Friendly::timeout},
        {"format", std::make_exception_ptr(AppError(ErrorKind::format, "connection")), Friendly::parse},
        {"refused", std::make_exception_ptr(AppError(ErrorKind::refused, "connection")), Friendly::failed},
        {"io", std::make_exception_ptr(AppError(ErrorKind::io, "timed out")), Friendly::failed},
        {"internal", std::make_exception_ptr(AppError(ErrorKind::internal, "parse")), Friendly::failed},
        // The client's own errors carry theirs.
        {"record", std::make_exception_ptr(FormatError("connection")), Friendly::parse},
        {"file", std::make_exception_ptr(FileSystemError("/x", "parse")), Friendly::failed},
        {"service time-out",
         std::make_exception_ptr(ZentorraNetError(ZentorraNetErrorKind::receiveTimeout, "parse")),
         Friendly::timeout},
        {"service unreachable",
         std::make_exception_ptr(ZentorraNetError(ZentorraNetErrorKind::connectionError, "parse")),
         Friendly::unstable},
        {"http status",
         std::make_exception_ptr(HttpError(HttpError::Kind::badResponse, "x", "connection", 404)),
         Friendly::failed},
        {"over the size cap", std::make_exception_ptr(HttpError(HttpError::Kind::tooLarge, "x", "parse")),
         Friendly::failed},
        {"core silent", std::make_exception_ptr(ProfileSaveError("connection", true)), Friendly::timeout},
        // Without a kind the word table decides, in its order.
        {"no kind, both groups", std::make_exception_ptr(std::runtime_error("Connection timed out")),
         Friendly::unstable},
        {"no kind, time-out", std::make_exception_ptr(std::runtime_error("request timeout")),
         Friendly::timeout},
        {"core's words", std::make_exception_ptr(CoreError("yaml: line 3")), Friendly::parse},
        {"no kind, no words", std::make_exception_ptr(std::runtime_error("rule is invalid")),
         Friendly::failed},
        {"not an exception", std::make_exception_ptr(42), Friendly::failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobalServices::friendlyError(c.error), textOf(c.expected)) << c.name;
}

// A dialog names what happened under the friendly text, with its line breaks; a transient message stays
// short; an error whose words are the friendly text is not said twice.
TEST(FriendlyError, AFailureDialogShowsTheErrorsOwnTextUnderTheFriendlyOne) {
    StateContainer state;
    GlobalServices services(state);
    qvtest::AnsweringHost host;
    services.setShowHost(&host);
    const AppLocalizations& l = currentAppLocalizations();
    const auto fail = [&](std::exception_ptr error, bool silence) {
        std::function<QCoro::Task<void>()> op = [error]() -> QCoro::Task<void> {
            std::rethrow_exception(error);
            co_return;
        };
        SafeRunOptions options;
        options.silence = silence;
        options.title = QStringLiteral("Add Profile");
        EXPECT_FALSE(qvtest::run(services.safeRunVoid(op, options)));
    };

    fail(std::make_exception_ptr(HttpError(HttpError::Kind::badResponse, "x", "Bad response: HTTP 404", 404)),
         false);
    ASSERT_EQ(host.dialogs.size(), 1);
    EXPECT_EQ(host.dialogs[0].title, QStringLiteral("Add Profile"));
    EXPECT_EQ(host.dialogs[0].message,
              l.ztActionFailedRetry() + QStringLiteral("\n\nBad response: HTTP 404"));
    EXPECT_FALSE(host.dialogs[0].richText);

    fail(std::make_exception_ptr(std::runtime_error(l.ztActionFailedRetry().toStdString())), false);
    ASSERT_EQ(host.dialogs.size(), 2);
    EXPECT_EQ(host.dialogs[1].message, l.ztActionFailedRetry());

    fail(std::make_exception_ptr(AppError(ErrorKind::timeout, "read timed out after 25 s")), true);
    EXPECT_EQ(host.notices, QStringList{l.ztConnectTimeoutRetry()});
    EXPECT_EQ(host.dialogs.size(), 2);
}

// The error's own text under the friendly one is read on screen and in screenshots: its secrets are masked as
// the log masks them, and the rest of it still says what happened.
TEST(FriendlyError, AFailureDialogMasksTheSecretsOfTheErrorsText) {
    StateContainer state;
    GlobalServices services(state);
    qvtest::AnsweringHost host;
    services.setShowHost(&host);
    const struct {
        const char* name;
        std::exception_ptr error;
        const char* secret;
        const char* kept;
    } cases[] = {
        {"subscription address",
         std::make_exception_ptr(HttpError(HttpError::Kind::badResponse, "x",
                                           "Bad response: HTTP 404 from "
                                           "https://sub.example/s/Ab12Cd34Ef56?token=tk-998877",
                                           404)),
         "Ab12Cd34Ef56", "HTTP 404 from https://sub.example/s/***?token=***"},
        {"proxy password",
         std::make_exception_ptr(
             AppError(ErrorKind::network, "socks5://alice:hunter22@10.0.0.2:1080 refused")),
         "hunter22", "@10.0.0.2:1080 refused"},
        {"service token",
         std::make_exception_ptr(std::runtime_error("401 for Authorization: Bearer sk.live.5566778899")),
         "5566778899", "401 for Authorization: ***"},
    };
    for (const auto& c : cases) {
        std::function<QCoro::Task<void>()> op = [error = c.error]() -> QCoro::Task<void> {
            std::rethrow_exception(error);
            co_return;
        };
        SafeRunOptions options;
        options.silence = false;
        EXPECT_FALSE(qvtest::run(services.safeRunVoid(op, options))) << c.name;
        ASSERT_FALSE(host.dialogs.isEmpty()) << c.name;
        const QString shown = host.dialogs.takeLast().message;
        EXPECT_FALSE(shown.contains(QLatin1String(c.secret))) << c.name << ": " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QLatin1String(c.kept))) << c.name << ": " << shown.toStdString();
    }
}

// A download that fails on the network keeps that kind up to the friendly text in every language: the
// request layer's own Russian message holds none of the English words that the word test looks for, and
// must not read as "Something went wrong".
TEST(FriendlyError, ANetworkFailureOfARequestGetsTheNetworkTextInRussian) {
    AppLocalizations::load(*getLocaleForString(QStringLiteral("ru")));
    struct English {
        ~English() { AppLocalizations::load(*getLocaleForString(QStringLiteral("en"))); }
    } english;
    const AppLocalizations& l = currentAppLocalizations();
    ASSERT_EQ(l.ztNetUnstableRetry(),
              QStringLiteral("Сеть нестабильна. Проверьте подключение и повторите попытку."));

    StateContainer state;
    GlobalServices services(state);
    qvtest::AnsweringHost host;
    services.setShowHost(&host);
    const quint16 refusedPort = qvtest::freePort();
    // Every route brings an empty answer: no route's error is left to tell what went wrong.
    qvtest::LoopbackHttp empty([](const qvtest::HttpRequestSeen&) { return qvtest::HttpAnswer{}; });
    const struct {
        const char* name;
        QString url;
    } cases[] = {
        {"refused port", QStringLiteral("http://127.0.0.1:%1/sub").arg(refusedPort)},
        {"empty answers", empty.url() + QStringLiteral("/sub")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.notices.clear();
        const QString url = c.url;
        std::function<QCoro::Task<void>()> op = [url]() -> QCoro::Task<void> {
            Request request;
            auto getting = request.getFileResponseForUrl(url);
            co_await std::move(getting);
        };
        EXPECT_FALSE(qvtest::run(services.safeRunVoid(op, SafeRunOptions{})));
        EXPECT_EQ(host.notices, QStringList{l.ztNetUnstableRetry()});
    }
    services.setShowHost(nullptr);
}
