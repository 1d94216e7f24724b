/*
 * Checks how the client ties itself into the desktop: quoting paths in Exec values, claiming its
 * link scheme, dropping old schemes it still owns, and starting at login. The Windows forms write
 * to a registry held in memory, so no real one is touched. The XDG forms write real files, which
 * xdg-mime and gio then read inside a temporary home. The PrivateXdg fixture points the process
 * environment at that home, and the tools started by a test inherit it.
 */
#include "corelink/protocol.h"
#include "models/error.h"
#include "packages/system_command.h"
#include "storage/desktop_entry.h"
#include "storage/launch.h"
#include "storage/user_registry.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Parent directories are made first because opening a file does not create them. A failed
// ASSERT_TRUE leaves only this helper, not the test that called it.
void writeText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

} // namespace

TEST(DesktopEntries, ExecArgumentsSurviveAnyPath) {
    struct Case {
        QString path;
        QString exec;
    };
    // Two layers of escaping meet in the file. Quoting puts a backslash before a double quote,
    // backtick, dollar or backslash, then the string-value layer doubles each backslash. So a
    // dollar ends up behind two backslashes, and a single backslash becomes four. A percent sign
    // is doubled because one alone starts a field code. An apostrophe only forces the quotes.
    const QList<Case> cases = {
        {QStringLiteral("/usr/bin/quorvel"),
         QStringLiteral("/usr/bin/quorvel")}, // bare, as xdg-open reads it
        {QStringLiteral("/opt/q-1.2/quorvel_x"), QStringLiteral("/opt/q-1.2/quorvel_x")},
        {QStringLiteral("/o/it's"), QStringLiteral("\"/o/it's\"")},
        {QStringLiteral("/opt/My Apps/quorvel"), QStringLiteral("\"/opt/My Apps/quorvel\"")},
        {QStringLiteral("/o/a\"b`c$d\\e"), QStringLiteral("\"/o/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e\"")},
        {QStringLiteral("/o/100%/q"), QStringLiteral("\"/o/100%%/q\"")},
        {QStringLiteral("/o/new\nline"), QStringLiteral("\"/o/new\\nline\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(qv::desktopExecArgument(c.path), c.exec);
        // The field code must come back as its own argument, unexpanded, while a doubled percent
        // inside the path shrinks to one: /o/100%%/q gives /o/100%/q again.
        EXPECT_EQ(qv::desktopExecArguments(c.exec + QStringLiteral(" %u")),
                  (QStringList{c.path, QStringLiteral("%u")}));
    }
}

// ---- The Windows forms against a registry in memory ---------------------------------------------------

TEST(RegistryForms, TheSchemeKeyStartsThisExecutableAndOldOnesOfOthersStay) {
    qv::MemoryRegistry registry;
    const QString exe = QStringLiteral("C:\\Program Files\\Ondril\\quorvel.exe");
    qv::RegistryProtocol protocol(registry, exe);
    qvtest::run(protocol.registerScheme());
    // A missing value would not compare equal, so this proves the value was written. Its presence
    // marks the key as a link scheme for Windows.
    EXPECT_EQ(registry.value(QStringLiteral("Software\\Classes\\orbex"), QStringLiteral("URL Protocol")),
              qv::UserRegistry::Value(QString()));
    // The empty name addresses the key's default value, where Windows looks for the command. Both
    // parts are quoted because the program path holds a space and the link put in for %1 might.
    EXPECT_EQ(registry.value(QStringLiteral("Software\\Classes\\orbex\\shell\\open\\command"), QString()),
              qv::UserRegistry::Value(QStringLiteral("\"C:\\Program Files\\Ondril\\quorvel.exe\" \"%1\"")));

    registry.setValue(QStringLiteral("Software\\Classes\\clash\\shell\\open\\command"), QString(),
                      QStringLiteral("\"C:\\Other\\clash.exe\" \"%1\""));
    // The same program in other letter case. Windows paths ignore case, so this entry must count
    // as the client's own.
    registry.setValue(QStringLiteral("Software\\Classes\\quorvel\\shell\\open\\command"), QString(),
                      QStringLiteral("\"c:\\program files\\ondril\\QUORVEL.EXE\" \"%1\""));
    // A branch beside the command key, so the removal has to take the whole scheme key, not just
    // the command.
    registry.setValue(QStringLiteral("Software\\Classes\\quorvel\\DefaultIcon"), QString(),
                      QStringLiteral("x"));
    // clashmeta has no key here, so the loop also covers a scheme that was never registered, which
    // must pass without an exception.
    for (const char* scheme : {"clash", "clashmeta", "quorvel"})
        qvtest::run(protocol.unregisterIfOwned(QString::fromLatin1(scheme)));
    EXPECT_TRUE(registry.hasKey(QStringLiteral("Software\\Classes\\clash\\shell\\open\\command")));
    EXPECT_FALSE(registry.hasKey(QStringLiteral("Software\\Classes\\quorvel")));
    EXPECT_FALSE(registry.hasKey(QStringLiteral("Software\\Classes\\quorvel\\DefaultIcon")));
    EXPECT_TRUE(registry.hasKey(QStringLiteral("Software\\Classes\\orbex")));
}

// Every start registers the scheme and then drops the old ones; a registration that fails (a read-only
// directory, a registry that refuses) still drops them, and its failure comes after.
TEST(RegistryForms, AFailedRegistrationStillRemovesTheOldSchemes) {
    struct Recording final : qv::Protocol {
        bool refuse = false;
        QStringList calls;
        QCoro::Task<void> registerScheme() override {
            // Noted before the throw, so a refused attempt is in the list too. The exception is
            // kept in the task and comes out where the task is awaited.
            calls << QStringLiteral("register");
            if (refuse) throw qv::AppError(qv::ErrorKind::io, "the entry cannot be written");
            co_return;
        }
        QCoro::Task<void> unregisterIfOwned(QString scheme) override {
            calls << scheme;
            co_return;
        }
    };
    const QStringList all{"register", "clash", "clashmeta", "quorvel"};
    for (const bool refuse : {false, true}) {
        Recording protocol;
        protocol.refuse = refuse;
        if (refuse)
            EXPECT_THROW(qvtest::run(qv::registerSchemeAndDropOldOnes(protocol)), qv::AppError);
        else
            EXPECT_NO_THROW(qvtest::run(qv::registerSchemeAndDropOldOnes(protocol)));
        EXPECT_EQ(protocol.calls, all) << "refused: " << refuse;
    }
}

// Two registry values under one name decide the state: the run key holds the program path, the
// approval key holds the user's switch. Being enabled takes a matching path and an approval that
// does not say off.
TEST(RegistryForms, StartAtLoginFollowsTheUsersSwitch) {
    qv::MemoryRegistry registry;
    const QString exe = QStringLiteral("C:\\Program Files\\Ondril\\quorvel.exe");
    qv::RegistryAutoLaunch launch(registry, exe);
    const QString run = QString::fromLatin1(qv::RegistryAutoLaunch::kRunKey);
    const QString approved = QString::fromLatin1(qv::RegistryAutoLaunch::kApprovedKey);
    const QString name = QStringLiteral("Ondril zentorra");
    EXPECT_FALSE(launch.isEnable());

    launch.updateStatus(true);
    EXPECT_EQ(registry.value(run, name), qv::UserRegistry::Value(exe));
    // Twelve bytes, with the first one deciding: 0x02 reads as on here, 0x03 below as off.
    QByteArray on(12, '\0');
    on[0] = 0x02;
    EXPECT_EQ(registry.value(approved, name), qv::UserRegistry::Value(on));
    EXPECT_TRUE(launch.isEnable());

    // Switched off in the system's start-up settings.
    QByteArray off = on;
    off[0] = 0x03;
    registry.setValue(approved, name, off);
    EXPECT_FALSE(launch.isEnable());
    // The run value is still in place, so turning it on must also rewrite the approval, or the
    // entry would stay switched off.
    launch.updateStatus(true);
    EXPECT_EQ(registry.value(approved, name), qv::UserRegistry::Value(on));

    // No approval value, or a short one, counts as approved; another program's path does not count.
    registry.deleteValue(approved, name);
    EXPECT_TRUE(launch.isEnable());
    // The first byte would mean off in a value of full length; with a length of one it is ignored.
    registry.setValue(approved, name, QByteArray(1, '\x03'));
    EXPECT_TRUE(launch.isEnable());
    registry.setValue(run, name, QStringLiteral("C:\\Old\\quorvel.exe"));
    EXPECT_FALSE(launch.isEnable());

    launch.updateStatus(false); // already not enabled: nothing is touched
    EXPECT_TRUE(registry.value(run, name).has_value());
    // Puts this program's path back in the run key, so the next call finds an enabled entry to
    // remove.
    launch.enable();
    launch.updateStatus(false);
    EXPECT_FALSE(registry.value(run, name).has_value());
    EXPECT_FALSE(registry.value(approved, name).has_value());
}

// ---- The XDG forms with the real tools in a private home -----------------------------------------------

namespace {

// HOME and the XDG directories of a private home for this process and the tools it starts.
class PrivateXdg : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
              "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"}) {
            // The flag keeps an unset variable apart from one set to nothing, so TearDown can
            // unset it again.
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        }
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.file(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8());
        // The system directories point into the home too, at folders not created here, which keeps
        // handlers installed on the machine out of the answers.
        qputenv("XDG_DATA_DIRS", home.file(QStringLiteral("system-data")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", home.file(QStringLiteral("system-config")).toUtf8());
        // xdg-utils chooses a desktop-specific way of working from these variables. Without them
        // the result does not depend on the desktop in use.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"})
            qunsetenv(name);
        QDir(home.path()).mkpath(QStringLiteral("data/applications"));
        QDir(home.path()).mkpath(QStringLiteral("config"));
    }
    void TearDown() override {
        for (const auto& s : saved_) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    QString dataHome() const { return home.file(QStringLiteral("data")); }
    QString configHome() const { return home.file(QStringLiteral("config")); }

    // "xdg-mime query default x-scheme-handler/<scheme>".
    static QString handlerOf(const QString& scheme) {
        // No handler gives an empty string, but so does a tool that prints nothing in time. A test
        // for "no handler" should first show that one was found.
        QProcess p;
        p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/") + scheme});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    qvtest::TempHome home;

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> saved_;
};

// Fails instead of skipping, so a machine without the tools cannot pass unnoticed. GTEST_FAIL
// returns from the test, so it works only in a function returning void.
#define QV_REQUIRE_TOOL(tool)                                                                                \
    if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty())                                      \
    GTEST_FAIL() << tool " is not installed (scripts/test.sh installs it)"

} // namespace

TEST_F(PrivateXdg, TheSchemeOpensThisExecutableWithTheLinkAsOneArgument) {
    QV_REQUIRE_TOOL("xdg-mime");
    // A stand-in executable at a path that needs quoting records what it was started with.
    const QString exe = home.file(QStringLiteral("My Apps/q$uorvel \"x\""));
    // The script writes its argument count, then each argument on its own line, into a file named
    // after itself with .args added.
    writeText(exe, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n"));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto runner = std::make_shared<qv::ProcessCommandRunner>();
    qv::XdgProtocol protocol(runner, dataHome(), configHome(), exe);
    qvtest::run(protocol.registerScheme());
    EXPECT_EQ(handlerOf(QStringLiteral("orbex")), QString::fromLatin1(qv::XdgProtocol::kEntryName));
    const QString exec =
        qv::readDesktopEntryValue(protocol.entryPath(), QStringLiteral("Exec")).value_or(QString());
    EXPECT_EQ(qv::desktopExecArguments(exec), (QStringList{exe, QStringLiteral("%u")}));

    // A desktop's own launcher reads the entry as the standard says.
    QV_REQUIRE_TOOL("gio");
    // The space tests that the link is not split. The checks below compare only the part before
    // it, leaving open how gio passes the space on.
    const QString link = QStringLiteral("orbex://login?verify=Ab3-Ab3-Ab3-Ab3-&x=1 2");
    QProcess gio;
    gio.start(QStringLiteral("gio"), {QStringLiteral("open"), link});
    ASSERT_TRUE(gio.waitForFinished(10000));
    ASSERT_TRUE(qvtest::waitUntil([&] { return QFile::exists(exe + QStringLiteral(".args")); }, 10000))
        << gio.readAllStandardError().toStdString();
    // The shell creates the file before printf fills it, so its existence alone is not enough.
    ASSERT_TRUE(qvtest::waitUntil([&] { return readText(exe + QStringLiteral(".args")).endsWith('\n'); }));
    const QStringList seen = readText(exe + QStringLiteral(".args")).split(QLatin1Char('\n'));
    // The first line is the argument count: 1 means the link stayed whole.
    EXPECT_EQ(seen.value(0), QStringLiteral("1"));
    EXPECT_TRUE(seen.value(1).startsWith(QStringLiteral("orbex://login?verify=Ab3-Ab3-Ab3-Ab3-&x=1")))
        << seen.value(1).toStdString();
}

TEST_F(PrivateXdg, OldSchemesAreRemovedOnlyWhenTheyStartThisExecutable) {
    QV_REQUIRE_TOOL("xdg-mime");
    const QString exe = home.file(QStringLiteral("bin/quorvel"));
    auto runner = std::make_shared<qv::ProcessCommandRunner>();
    auto entry = [&](const QString& file, const QString& program, const QString& scheme) {
        // Both texts go in with one arg call, so a percent sequence inside the program path is not
        // taken for a place marker. %u is no marker and stays.
        writeText(
            QDir(dataHome()).filePath(QStringLiteral("applications/") + file),
            QStringLiteral(
                "[Desktop Entry]\nType=Application\nName=x\nExec=%1 %u\nMimeType=x-scheme-handler/%2;\n")
                .arg(qv::desktopExecArgument(program), scheme));
        QProcess::execute(QStringLiteral("xdg-mime"),
                          {QStringLiteral("default"), file, QStringLiteral("x-scheme-handler/") + scheme});
    };
    entry(QStringLiteral("other-clash.desktop"), QStringLiteral("/usr/bin/other-client"),
          QStringLiteral("clash"));
    entry(QStringLiteral("old-quorvel.desktop"), exe, QStringLiteral("quorvel"));
    // Shows the old handler was really in force; without this, the empty answer below would prove
    // nothing.
    ASSERT_EQ(handlerOf(QStringLiteral("quorvel")), QStringLiteral("old-quorvel.desktop"));

    qv::XdgProtocol protocol(runner, dataHome(), configHome(), exe);
    qvtest::run(protocol.registerScheme());
    // Ownership goes by the program in Exec: other-clash.desktop starts another client and stays,
    // old-quorvel.desktop starts exe and goes, file and default alike.
    for (const char* scheme : {"clash", "clashmeta", "quorvel"})
        qvtest::run(protocol.unregisterIfOwned(QString::fromLatin1(scheme)));
    EXPECT_EQ(handlerOf(QStringLiteral("clash")), QStringLiteral("other-clash.desktop"));
    EXPECT_TRUE(QFile::exists(QDir(dataHome()).filePath(QStringLiteral("applications/other-clash.desktop"))));
    EXPECT_EQ(handlerOf(QStringLiteral("quorvel")), QString());
    EXPECT_FALSE(
        QFile::exists(QDir(dataHome()).filePath(QStringLiteral("applications/old-quorvel.desktop"))));
    EXPECT_EQ(handlerOf(QStringLiteral("orbex")), QString::fromLatin1(qv::XdgProtocol::kEntryName));
}

TEST_F(PrivateXdg, StartAtLoginIsAnAutostartEntryTheDesktopCanSwitchOff) {
    const QString exe = home.file(QStringLiteral("My Apps/quorvel"));
    qv::XdgAutoLaunch launch(configHome(), exe);
    EXPECT_EQ(launch.entryPath(), home.file(QStringLiteral("config/autostart/ondril-zentorra.desktop")));
    EXPECT_FALSE(launch.isEnable());
    launch.updateStatus(true);
    EXPECT_TRUE(launch.isEnable());
    const QString text = readText(launch.entryPath());
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Ondril zentorra\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + exe + QStringLiteral("\"\n")));

    // The desktop's start-up settings switched it off: asked to be on, it is written again.
    QString switchedOff = text;
    switchedOff.replace(QStringLiteral("X-GNOME-Autostart-enabled=true"),
                        QStringLiteral("X-GNOME-Autostart-enabled=false"));
    writeText(launch.entryPath(), switchedOff);
    EXPECT_FALSE(launch.isEnable());
    launch.updateStatus(true);
    EXPECT_TRUE(launch.isEnable());
    // Built from the untouched text, where the GNOME key still says true, so Hidden alone must
    // count as off.
    writeText(launch.entryPath(), text + QStringLiteral("Hidden=true\n"));
    EXPECT_FALSE(launch.isEnable());

    // An entry of another copy of the client does not count.
    EXPECT_FALSE(qv::XdgAutoLaunch(configHome(), home.file(QStringLiteral("elsewhere/quorvel"))).isEnable());

    launch.enable();
    launch.updateStatus(false);
    EXPECT_FALSE(QFile::exists(launch.entryPath()));
    // With the file already gone, switching off again must not fail.
    launch.updateStatus(false);
}
