/*
 * Backs up and restores through DavClient in two settings. The first group talks to a real rclone
 * server over a folder in a temporary home and checks the stored bytes straight from disk. The
 * second mostly uses a loopback HTTP fake that records requests and returns chosen statuses,
 * silence or a broken body, so that the order MKCOL, OPTIONS, then PUT or GET can be checked along
 * with paths, headers and logins. The real-server tests also point the shared app path into the
 * temporary home and clear that setting afterwards.
 */
#include "corelink/dav_client.h"

#include "corelink/request.h"
#include "models/core_payloads.h"
#include "models/print.h"
#include "storage/path.h"
#include "support/free_port.h"
#include "support/loopback_http.h"
#include "support/rclone_server.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using qv::DavClient;
using qv::DavLimits;
using qv::DAVProps;
using qv::HttpError;

namespace {

// A file that cannot be opened gives a marker text, so a failed comparison tells a missing file
// from an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces what the file held before. A failed ASSERT_TRUE leaves only this helper, not the
// calling test, which goes on without the file.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The buffer may
// start uninitialised because the loop writes each byte.
QByteArray randomBytes(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (auto& c : out)
        c = char(gen.bounded(256));
    return out;
}

// The default user and password are the ones the rclone tests start their server with, so a test
// names only what it changes. With an empty file argument the default name in DAVProps stays,
// which the tests see as backup.zip.
DAVProps props(const QString& uri, const QString& user = QStringLiteral("backup"),
               const QString& password = QStringLiteral("s3cret pass"), const QString& file = {}) {
    DAVProps p;
    p.uri = uri;
    p.user = user;
    p.password = password;
    if (!file.isEmpty()) p.fileName = file;
    return p;
}

using Rclone = qvtest::RcloneServer;

class DavRealServer : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(home.path()).mkpath(QStringLiteral("served"));
        // appPath is shared by the whole process. Each test moves it into its own temporary home,
        // and TearDown clears it so that later tests do not inherit a deleted folder.
        qv::appPath().setDirs({home.file(QStringLiteral("app")), {}});
    }
    void TearDown() override { qv::appPath().setDirs({}); }
    QString served(const QString& relative) const { return home.file(QStringLiteral("served/") + relative); }

    qvtest::TempHome home;
};

} // namespace

TEST_F(DavRealServer, BackupAndRestoreCarryTheArchiveWhole) {
    Rclone server(home.file(QStringLiteral("served")), QStringLiteral("backup"),
                  QStringLiteral("s3cret pass"));
    QV_REQUIRE_RCLONE(server);
    DavClient client(props(server.url() + QStringLiteral("/")));
    EXPECT_TRUE(qvtest::run(client.ping()));

    // Large enough to need streaming in several pieces.
    const QByteArray archive = randomBytes(6 * 1024 * 1024 + 13);
    writeFile(home.file(QStringLiteral("made.zip")), archive);
    EXPECT_TRUE(qvtest::run(client.backup(home.file(QStringLiteral("made.zip")))));
    // Reads the served folder on disk, not through the client, so an error made alike in upload
    // and download could not hide.
    EXPECT_EQ(readAll(served(QStringLiteral("Ondril zentorra/backup.zip"))), archive);

    // The local file starts with other content, so the comparison after restore passes only if the
    // download really replaced it.
    writeFile(qv::appPath().backupFilePath(), "an older archive");
    EXPECT_TRUE(qvtest::run(client.restore()));
    EXPECT_EQ(readAll(qv::appPath().backupFilePath()), archive);

    // A second backup over an existing folder and file replaces the file.
    writeFile(home.file(QStringLiteral("made.zip")), "second");
    EXPECT_TRUE(qvtest::run(client.backup(home.file(QStringLiteral("made.zip")))));
    EXPECT_EQ(readAll(served(QStringLiteral("Ondril zentorra/backup.zip"))), "second");
}

TEST_F(DavRealServer, OtherFileNamesAndBytesAndAServerPath) {
    QDir(served({})).mkpath(QStringLiteral("team")); // before the server starts: it caches listings
    Rclone server(home.file(QStringLiteral("served")), QStringLiteral("backup"),
                  QStringLiteral("s3cret pass"));
    QV_REQUIRE_RCLONE(server);
    DavClient mine(props(server.url(), QStringLiteral("backup"), QStringLiteral("s3cret pass"),
                         QStringLiteral("my.zip")));
    EXPECT_EQ(mine.backupFile(), QStringLiteral("/Ondril zentorra/my.zip"));
    qvtest::run(mine.uploadBytes("bytes of mine"));
    EXPECT_EQ(readAll(served(QStringLiteral("Ondril zentorra/my.zip"))), "bytes of mine");
    EXPECT_EQ(qvtest::run(mine.downloadBytes()), "bytes of mine");

    // A path in the address is the root of everything.
    DavClient nested(props(server.url() + QStringLiteral("/team/"), QStringLiteral("backup"),
                           QStringLiteral("s3cret pass"), QStringLiteral("one.zip")));
    qvtest::run(nested.uploadBytes("nested"));
    EXPECT_EQ(readAll(served(QStringLiteral("team/Ondril zentorra/one.zip"))), "nested");
}

TEST_F(DavRealServer, AWrongPasswordFailsWithItsStatusAndStoresNothing) {
    Rclone server(home.file(QStringLiteral("served")), QStringLiteral("backup"),
                  QStringLiteral("s3cret pass"));
    QV_REQUIRE_RCLONE(server);
    DavClient client(props(server.url(), QStringLiteral("backup"), QStringLiteral("wrong")));
    try {
        qvtest::run(client.uploadBytes("x"));
        FAIL() << "uploaded with a wrong password";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), 401);
    }
    // Not even the folder exists, so the refusal came before anything was created on the server.
    EXPECT_FALSE(QFileInfo::exists(served(QStringLiteral("Ondril zentorra"))));
}

TEST_F(DavRealServer, RestoringAMissingArchiveLeavesTheLocalFileAlone) {
    Rclone server(home.file(QStringLiteral("served")), QStringLiteral("backup"),
                  QStringLiteral("s3cret pass"));
    QV_REQUIRE_RCLONE(server);
    writeFile(qv::appPath().backupFilePath(), "keep me");
    DavClient client(props(server.url()));
    EXPECT_THROW(qvtest::run(client.restore()), HttpError);
    EXPECT_EQ(readAll(qv::appPath().backupFilePath()), "keep me");
    // Checks the folder as well as the file: a partly downloaded file left beside backup.zip would
    // show up in this list.
    EXPECT_EQ(QDir(QFileInfo(qv::appPath().backupFilePath()).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("backup.zip")});
}

// ---- Fault cases against the loopback fake -------------------------------------------------------------

TEST(DavFaults, FolderStatusesDecideWhetherTheArchiveIsSent) {
    struct Case {
        int mkcol;
        bool uploads;
    };
    // MKCOL answers 201 for a new folder and 405 for one that already exists, and the upload goes
    // on after both. After 403 or 500 it stops with that status as the error, and no PUT is sent.
    for (const Case c : {Case{201, true}, Case{405, true}, Case{403, false}, Case{500, false}}) {
        SCOPED_TRACE(c.mkcol);
        qvtest::LoopbackHttp server([&](const qvtest::HttpRequestSeen& r) {
            qvtest::HttpAnswer a;
            a.status = r.method == "MKCOL" ? c.mkcol : r.method == "PUT" ? 201 : 200;
            return a;
        });
        DavClient client(props(server.url()));
        bool ok = true;
        try {
            qvtest::run(client.uploadBytes("zip"));
        } catch (const HttpError& e) {
            ok = false;
            EXPECT_EQ(e.status(), c.mkcol);
        }
        EXPECT_EQ(ok, c.uploads);
        const QList<QByteArray> expected =
            c.uploads ? QList<QByteArray>{"MKCOL", "OPTIONS", "PUT"} : QList<QByteArray>{"MKCOL"};
        // A fatal check, because the lines below index into the requests: [2] exists only when
        // three were made.
        ASSERT_EQ(server.methods(), expected);
        EXPECT_EQ(server.requests()[0].path, "/Ondril%20zentorra/");
        for (const auto& r : server.requests()) {
            EXPECT_EQ(r.headers.value("accept-charset"), "utf-8");
            EXPECT_EQ(r.headers.value("content-type"), "text/xml");
        }
        if (c.uploads) {
            EXPECT_EQ(server.requests()[2].path, "/Ondril%20zentorra/backup.zip");
            EXPECT_EQ(server.requests()[2].body, "zip");
        }
    }
}

TEST(DavFaults, FileNamesWithFoldersAreRefusedUnsentAndEachSegmentIsPercentEncoded) {
    qvtest::LoopbackHttp server([](const qvtest::HttpRequestSeen& r) {
        qvtest::HttpAnswer a;
        a.status = r.method == "MKCOL" ? 201 : r.method == "PUT" ? 201 : 200;
        return a;
    });
    // Covers separators of both kinds, parent steps, a double dot inside a name, and a blank name.
    // Upload and restore must both throw, and the server's empty request list below shows that the
    // check runs before any traffic.
    for (const char* name : {"old/one.zip", "..", "../x.zip", "a\\b.zip", "x..zip", "/", " "}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(qv::davFileNameProblem(QString::fromLatin1(name)).has_value());
        DavClient client(
            props(server.url(), QStringLiteral("backup"), QStringLiteral("pw"), QString::fromLatin1(name)));
        EXPECT_THROW(qvtest::run(client.uploadBytes("x")), std::runtime_error);
        EXPECT_THROW(qvtest::run(client.restore()), std::runtime_error);
    }
    EXPECT_TRUE(server.requests().isEmpty());

    // The address already contains %20, which must stay so and not become %2520. The file name is
    // encoded by the client: space, #, ?, % and ; turn into %20, %23, %3F, %25 and %3B.
    DavClient odd(props(server.url() + QStringLiteral("/my%20dav/"), QStringLiteral("backup"),
                        QStringLiteral("pw"), QStringLiteral("a b#?%;.zip")));
    EXPECT_FALSE(qv::davFileNameProblem(QStringLiteral("a b#?%;.zip")).has_value());
    qvtest::run(odd.uploadBytes("x"));
    ASSERT_EQ(server.methods(), (QList<QByteArray>{"MKCOL", "OPTIONS", "PUT"}));
    EXPECT_EQ(server.requests()[0].path, "/my%20dav/Ondril%20zentorra/");
    EXPECT_EQ(server.requests()[2].path, "/my%20dav/Ondril%20zentorra/a%20b%23%3F%25%3B.zip");
}

TEST(DavFaults, PingIsTrueOnlyForA200) {
    for (const int status : {200, 401, 404, 500}) {
        SCOPED_TRACE(status);
        qvtest::LoopbackHttp server([&](const qvtest::HttpRequestSeen&) {
            qvtest::HttpAnswer a;
            a.status = status;
            return a;
        });
        DavClient client(props(server.url() + QStringLiteral("/dav")));
        EXPECT_EQ(qvtest::run(client.ping()), status == 200);
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_EQ(server.requests()[0].method, "OPTIONS");
        // The address was given as /dav without a closing slash, and the request asks for the
        // folder /dav/.
        EXPECT_EQ(server.requests()[0].path, "/dav/");
    }
}

TEST(DavFaults, UnreachableServersMakePingFalseWithinTheConnectLimit) {
    // Takes the connection but never answers, so only the client's own time limit can end the
    // wait.
    qvtest::LoopbackHttp silent([](const qvtest::HttpRequestSeen&) {
        qvtest::HttpAnswer a;
        a.silent = true;
        return a;
    });
    DavLimits limits;
    // The limit is 300 ms while the check below allows 3000, which leaves room for a slow machine
    // and still catches a limit that is ignored.
    limits.connectMs = 300;
    QElapsedTimer clock;
    clock.start();
    DavClient quiet(props(silent.url()), limits);
    EXPECT_FALSE(qvtest::run(quiet.ping()));
    EXPECT_LT(clock.elapsed(), 3000);
    // The same silence that makes ping return false makes an upload throw, so callers of the two
    // need different handling.
    EXPECT_THROW(qvtest::run(quiet.uploadBytes("x")), HttpError);

    // With no listener on this port the connection is refused at once, a different path from the
    // silent server above.
    const quint16 port = qvtest::freePort();
    DavClient refused(props(QStringLiteral("http://127.0.0.1:%1/").arg(port)), limits);
    EXPECT_FALSE(qvtest::run(refused.ping()));

    DavClient notWeb(props(QStringLiteral("ftp://127.0.0.1/")));
    EXPECT_FALSE(qvtest::run(notWeb.ping()));
}

TEST(DavFaults, ABodyCutShortLeavesNoPartOfItOnDisk) {
    qvtest::TempHome home;
    qvtest::LoopbackHttp server([](const qvtest::HttpRequestSeen& r) {
        qvtest::HttpAnswer a;
        // 405 stands for a folder that is already there, so the client goes on to the download.
        a.status = r.method == "MKCOL" ? 405 : 200;
        if (r.method == "GET") {
            a.body = "PK only the start";
            // The answer promises 100000 bytes and brings 17, so the transfer ends early although
            // its status is 200.
            a.declaredLength = 100000;
        }
        return a;
    });
    const QString local = home.file(QStringLiteral("restore/backup.zip"));
    writeFile(local, "previous archive");
    DavClient client(props(server.url()));
    EXPECT_THROW(qvtest::run(client.downloadFile(local)), HttpError);
    EXPECT_EQ(readAll(local), "previous archive");
    // QDir::Hidden widens the list to dot files, so a hidden temporary file left by the broken
    // download would fail the check too.
    EXPECT_EQ(QDir(home.file(QStringLiteral("restore"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("backup.zip")});
    EXPECT_EQ(server.methods(), (QList<QByteArray>{"MKCOL", "OPTIONS", "GET"}));

    // The same on a fresh path: nothing is created.
    const QString fresh = home.file(QStringLiteral("fresh/backup.zip"));
    EXPECT_THROW(qvtest::run(client.downloadFile(fresh)), HttpError);
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

namespace {

QByteArray md5Hex(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// Checks a digest answer (qop "auth") to its challenge for the user "backup" with password.
bool digestAnswers(const qvtest::HttpRequestSeen& r, const QByteArray& password) {
    QByteArray header = r.headers.value("authorization");
    if (!header.startsWith("Digest ")) return false;
    QMap<QByteArray, QByteArray> f;
    static const QRegularExpression part(QStringLiteral("(\\w+)=(\"([^\"]*)\"|([^,\\s]*))"));
    // Skips the 7 characters of "Digest " and then takes one name=value pair at a time.
    for (auto it = part.globalMatch(QString::fromLatin1(header.mid(7))); it.hasNext();) {
        const auto m = it.next();
        // Group 3 holds a quoted value and group 4 a bare one such as nc. Group 3 is null when the
        // value had no quotes, which decides between them.
        f.insert(m.captured(1).toLatin1(),
                 (m.captured(3).isNull() ? m.captured(4) : m.captured(3)).toLatin1());
    }
    // The digest rule for qop "auth" hashes user, realm and password first, then method and
    // address, and joins both with the nonce fields. Since the method and address take part, an
    // answer made for MKCOL does not fit the PUT that follows.
    const QByteArray ha1 = md5Hex(f["username"] + ':' + f["realm"] + ':' + password);
    const QByteArray ha2 = md5Hex(r.method + ':' + f["uri"]);
    const QByteArray expected =
        md5Hex(ha1 + ':' + f["nonce"] + ':' + f["nc"] + ':' + f["cnonce"] + ':' + f["qop"] + ':' + ha2);
    // The response alone is not enough: a client could hash its own realm or nonce consistently.
    // The fields must also equal those of the challenge. A missing field reads as empty and fails
    // here.
    return f["username"] == "backup" && f["realm"] == "dav" && f["nonce"] == "n0nce" &&
           f["response"] == expected;
}

} // namespace

TEST(DavFaults, DigestChallengesAreAnsweredWithTheAccountAndAWrongPasswordStops) {
    qvtest::LoopbackHttp server([](const qvtest::HttpRequestSeen& r) {
        qvtest::HttpAnswer a;
        // The fake keeps no session, so each request must bring its own valid answer or gets the
        // challenge again.
        if (!digestAnswers(r, "s3cret pass")) {
            a.status = 401;
            a.headers = {
                {"WWW-Authenticate", R"(Digest realm="dav", nonce="n0nce", qop="auth", algorithm=MD5)"}};
            return a;
        }
        a.status = r.method == "PUT" ? 204 : r.method == "MKCOL" ? 201 : 200;
        return a;
    });
    DavClient right(props(server.url()));
    qvtest::run(right.uploadBytes("digest"));
    EXPECT_EQ(server.requests().last().method, "PUT");
    EXPECT_EQ(server.requests().last().body, "digest");
    // No request carried the password itself.
    for (const auto& r : server.requests())
        EXPECT_FALSE(r.headers.value("authorization").startsWith("Basic"));

    // The list already holds the first client's requests, so only the growth counts: one request
    // without a valid answer and at most one more.
    const qsizetype before = server.requests().size();
    DavClient wrong(props(server.url(), QStringLiteral("backup"), QStringLiteral("nope")));
    EXPECT_FALSE(qvtest::run(wrong.ping()));
    EXPECT_LE(server.requests().size() - before, 2); // asked once, then given up
}

TEST(DavFaults, PasswordsStayOffPlainHttpWithoutConsentAndOutOfLogs) {
    struct Case {
        const char* uri;
        const char* password;
        bool clear;
    };
    // A password counts as sent in clear when the scheme is http, the host is not this machine and
    // there is a password to send. The last case has an empty password field but carries one
    // inside the address, so it counts too.
    for (const Case c :
         {Case{"http://dav.example.invalid/", "pw", true}, Case{"https://dav.example.invalid/", "pw", false},
          Case{"http://dav.example.invalid/", "", false}, Case{"http://127.0.0.1:8/", "pw", false},
          Case{"http://localhost/", "pw", false}, Case{"http://u:pw@dav.example.invalid/", "", true}}) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(
            DavClient(props(QString::fromLatin1(c.uri), QStringLiteral("u"), QString::fromLatin1(c.password)))
                .sendsPasswordInClear(),
            c.clear);
    }

    // Refused (or no one asked): nothing is sent, and the failure says why.
    DavClient client(props(QStringLiteral("http://dav.example.invalid/")));
    QStringList asked;
    // Records the host and says no. The host is taken by value, so the coroutine keeps its own
    // copy.
    client.setCleartextConsent([&](QString host) -> QCoro::Task<bool> {
        asked.append(host);
        co_return false;
    });
    EXPECT_FALSE(qvtest::run(client.ping()));
    try {
        qvtest::run(client.uploadBytes("x"));
        FAIL() << "sent without consent";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.typeName(), QStringLiteral("CleartextRefused"));
    }
    // Two entries for one ping and one upload: the refusal is not remembered, and each operation
    // asks again.
    EXPECT_EQ(asked,
              (QStringList{QStringLiteral("dav.example.invalid"), QStringLiteral("dav.example.invalid")}));

    // The user-info of an address never reaches a log line.
    QStringList lines;
    // The shared printer now holds a callback that refers to lines, so it has to be detached
    // before this test ends.
    qv::commonPrint().attach([&](const qv::Log& entry) { lines.append(entry.payload); });
    qvtest::LoopbackHttp server([](const qvtest::HttpRequestSeen&) {
        qvtest::HttpAnswer a;
        a.status = 403;
        return a;
    });
    QString withUser = server.url();
    withUser.insert(7, QStringLiteral("backup:hunter2secret@"));
    DavClient leaky(props(withUser));
    EXPECT_THROW(qvtest::run(leaky.uploadBytes("x")), HttpError);
    qv::commonPrint().detach();
    // The 403 makes the upload fail and leaves something in the log. Without this check an empty
    // log would let the loop below pass without testing anything.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("hunter2secret"))) << line.toStdString();
    EXPECT_EQ(leaky.displayAddress(), server.url());
}
