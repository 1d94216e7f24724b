// Sign-out over the desktop's real keyring (gnome-keyring's Secret Service on a bus of the test's own): what
// the client was told to forget signs no one in again, whether the keyring let it go at once, after the user
// had dismissed one of its prompts, or not at all while it was locked.

#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "providers/setup/controller_secret.h"
#include "storage/credential_store_keychain.h"
#include "support/run_task.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "views/session/zentorra_login_page.h"
#include "zentorra/session/zentorra_auth.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <optional>
#include <string>

#include <signal.h>

using namespace qv;
using namespace clienttest;

namespace {

// A secret as the Secret Service passes it (unencrypted over a "plain" session).
struct KeyringRoadSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

Q_DECLARE_METATYPE(KeyringRoadSecret)

namespace {

QDBusArgument& operator<<(QDBusArgument& out, const KeyringRoadSecret& secret) {
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, KeyringRoadSecret& secret) {
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

constexpr char kKeyringRoadPassword[] = "quorvel-road";

// The address of the road's bus in the process that runs the case over it.
constexpr char kKeyringRoadBusEnv[] = "QUORVEL_ROAD_KEYRING_BUS";

// A session bus of its own, with gnome-keyring's Secret Service on it over a keyring in a folder of its own,
// unlocked with a fixed password. The bus starts nothing on demand, so a prompt the keyring would put up (to
// unlock itself) finds no one to show it: it ends dismissed, as when the user dismisses it. This process
// never takes it for its session bus: what binds to a session bus binds for the process's life (the Secret
// Service library's connection, which ends its process once the bus goes, and Qt's), so the case runs over it
// in a process of its own, started with it and ended before it.
class RoadKeyring {
public:
    RoadKeyring() {
        QFile config(home_.file(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            why_ = QStringLiteral("the bus's configuration could not be written");
            return;
        }
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--fork"),
                   QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        bus.waitForFinished(10000);
        const QStringList lines = QString::fromUtf8(bus.readAllStandardOutput()).split(QLatin1Char('\n'));
        address_ = lines.value(0).trimmed();
        busPid_ = lines.value(1).trimmed().toLongLong();
        if (address_.isEmpty() || busPid_ <= 0) {
            why_ =
                QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(bus.readAllStandardError());
            return;
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QDir().mkpath(home_.file(QStringLiteral("run")));
        QFile::setPermissions(home_.file(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.file(QStringLiteral("run")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        keyring_.setProcessEnvironment(env);
        keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        if (!keyring_.waitForStarted(10000)) {
            why_ = QStringLiteral("gnome-keyring-daemon did not start");
            return;
        }
        keyring_.write(kKeyringRoadPassword);
        keyring_.closeWriteChannel();
        bool owned = false;
        {
            QDBusConnection watch =
                QDBusConnection::connectToBus(address_, QStringLiteral("roadKeyringStart"));
            owned = qvtest::waitUntil(
                [&] {
                    QDBusMessage ask = QDBusMessage::createMethodCall(
                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
                    ask << QStringLiteral("org.freedesktop.secrets");
                    const QDBusMessage reply = watch.call(ask);
                    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
                },
                10000);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("roadKeyringStart"));
        if (!owned) why_ = QStringLiteral("the keyring did not come on the bus");
    }
    ~RoadKeyring() {
        if (keyring_.state() != QProcess::NotRunning) {
            keyring_.terminate();
            keyring_.waitForFinished(5000);
        }
        if (busPid_ > 0) ::kill(pid_t(busPid_), SIGTERM);
    }
    RoadKeyring(const RoadKeyring&) = delete;
    RoadKeyring& operator=(const RoadKeyring&) = delete;

    // Empty when it runs, else why not.
    const QString& whyNot() const { return why_; }

    // Runs the current case again in a process whose session bus this is; its output when it did not pass.
    std::optional<std::string> runCaseOver() const {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.insert(QString::fromLatin1(kKeyringRoadBusEnv), address_);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
        if (!child.waitForFinished(240000)) {
            child.kill();
            child.waitForFinished(5000);
            return "the case over the keyring's bus did not end: " + child.readAll().toStdString();
        }
        const QByteArray output = child.readAll();
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
            output.contains("[  PASSED  ] 1 test"))
            return std::nullopt;
        return output.toStdString();
    }

private:
    qvtest::TempHome home_;
    QString address_;
    qint64 busPid_ = 0;
    QProcess keyring_;
    QString why_;
};

// The road's keyring as the user's other programs reach it, from the process whose session bus it is.
class RoadKeyringUser {
public:
    explicit RoadKeyringUser(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("roadKeyring"))) {
        qDBusRegisterMetaType<KeyringRoadSecret>();
    }
    ~RoadKeyringUser() { QDBusConnection::disconnectFromBus(QStringLiteral("roadKeyring")); }
    RoadKeyringUser(const RoadKeyringUser&) = delete;
    RoadKeyringUser& operator=(const RoadKeyringUser&) = delete;

    // Locks the keyring (as after a while, or by the user's hand): a use then needs a prompt.
    bool lock() {
        QDBusMessage call =
            serviceCall(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        call << QVariant::fromValue(QList<QDBusObjectPath>{collection()});
        return bus_.call(call).type() == QDBusMessage::ReplyMessage;
    }
    // Unlocks it with its password (the user, in another program).
    bool unlock() {
        QDBusMessage open =
            serviceCall(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = bus_.call(open);
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) return false;
        const KeyringRoadSecret master{opened.arguments().at(1).value<QDBusObjectPath>(), QByteArray(),
                                       kKeyringRoadPassword, QStringLiteral("text/plain")};
        QDBusMessage call =
            serviceCall(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                        QStringLiteral("UnlockWithMasterPassword"));
        call << QVariant::fromValue(collection()) << QVariant::fromValue(master);
        return bus_.call(call).type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusMessage serviceCall(const QString& interface, const QString& method) const {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                              QStringLiteral("/org/freedesktop/secrets"), interface, method);
    }
    QDBusObjectPath collection() const {
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"));
    }

    QDBusConnection bus_;
};

// What the keyring holds under the session token's name, read by a store of its own (nothing remembered).
std::optional<QString> keyringRoadToken(const QString& service) {
    KeychainCredentialStore fresh(service);
    try {
        return qvtest::run(fresh.readSecret(QString::fromLatin1(kZentorraAuthTokenKey)));
    } catch (...) {
        return QStringLiteral("(unreadable)");
    }
}

ZentorraAuthStatus keyringRoadStatus(Road& road) {
    return road.state().read(zentorraAuthProvider).status;
}

} // namespace

TEST(KeyringRoad, ASignOutIsNotUndoneByWhatTheKeyringStillHolds) {
    const QString bus = qEnvironmentVariable(kKeyringRoadBusEnv);
    if (bus.isEmpty()) {
        const RoadKeyring keyring; // outlives the process that runs the case over it
        ASSERT_TRUE(keyring.whyNot().isEmpty()) << keyring.whyNot().toStdString();
        const std::optional<std::string> failed = keyring.runCaseOver();
        EXPECT_FALSE(failed.has_value()) << failed.value_or("");
        return;
    }
    RoadKeyringUser keyring(bus);
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    const QString service =
        QStringLiteral("quorvel-road-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString tokenKey = QString::fromLatin1(kZentorraAuthTokenKey);

    // A sign-in that the keyring keeps.
    KeychainCredentialStore first(service);
    road.credentials = &first;
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    ASSERT_TRUE(road.signIn());
    ASSERT_TRUE(qvtest::waitUntil([&] { return keyringRoadToken(service).has_value(); }, 10000));
    road.stopClient();

    // The next start signs in from the keyring. The keyring locks, and the user dismisses the prompt that a
    // new controller secret meets; later the keyring is unlocked again, and the user signs out: the removal
    // is tried, and what the client held in memory goes with it.
    KeychainCredentialStore second(service);
    road.credentials = &second;
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return keyringRoadStatus(road) == ZentorraAuthStatus::loggedIn; }, 10000));
    ASSERT_TRUE(keyring.lock());
    ControllerSecretPort* secret = road.context().ports().controllerSecret;
    ASSERT_NE(secret, nullptr);
    qvtest::run(secret->renew());
    ASSERT_TRUE(second.isSessionOnly()) << "the keyring's prompt was not dismissed";
    ASSERT_TRUE(keyring.unlock());
    ASSERT_TRUE(road.signOutFromAccount());
    EXPECT_TRUE(qvtest::waitUntil([&] { return !keyringRoadToken(service).has_value(); }, 10000))
        << "the stored session outlives its sign-out";
    EXPECT_FALSE(qvtest::run(second.readSecret(tokenKey)).has_value());
    road.stopClient();

    // Signed in again, then out while the keyring is locked: the keyring keeps the token, though it reports
    // the removal done. The client holds it no more, and the next start signs no one in with it.
    KeychainCredentialStore third(service);
    road.credentials = &third;
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return keyringRoadStatus(road) == ZentorraAuthStatus::loggedOut; }, 10000));
    ASSERT_TRUE(road.signIn());
    ASSERT_TRUE(qvtest::waitUntil([&] { return keyringRoadToken(service).has_value(); }, 10000));
    ASSERT_TRUE(keyring.lock());
    ASSERT_TRUE(road.signOutFromAccount());
    EXPECT_FALSE(qvtest::run(third.readSecret(tokenKey)).has_value());
    road.stopClient();
    ASSERT_TRUE(keyring.unlock());
    ASSERT_TRUE(keyringRoadToken(service).has_value()) << "the locked keyring let the token go after all";

    KeychainCredentialStore fourth(service);
    road.credentials = &fourth;
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    EXPECT_TRUE(waitShown<ZentorraLoginPage>(road.window(), QStringLiteral("ztLoginPage"), 15000))
        << "the start signed in with a token it was told to forget";
    EXPECT_EQ(keyringRoadStatus(road), ZentorraAuthStatus::loggedOut);
    // The keyring is open now: the removal left undone is done.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !keyringRoadToken(service).has_value(); }, 10000));
}
