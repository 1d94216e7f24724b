// What every test program holds its cases to: a skip names what this machine lacks, and nothing asks for a
// name outside the machine. Each rule is shown on a child run of this program.

#include "support/machine_skip.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Tells a run started by runChild from any other run; without the variable the child cases return
// at once and pass.
bool isChild() {
    return qEnvironmentVariableIsSet("QV_TEST_RULES_CHILD");
}

struct ChildRun {
    // Stays -1 when the child did not exit normally, so a crash counts as a failed run.
    int exitCode = -1;
    QString output;
};

ChildRun runChild(const QString& name) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A sharded parent would pass these on, and the child might then leave its single case to
    // another shard and run nothing.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    env.insert(QStringLiteral("QV_TEST_RULES_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Puts both output streams into one text, so a message is found whichever stream it was
    // written to.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The children carry the DISABLED_ prefix to stay out of ordinary runs, so the filter alone
    // would not start them.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=TestRulesChild.DISABLED_") + name});
    if (!child.waitForFinished(120000)) child.kill();
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromUtf8(child.readAll())};
}

} // namespace

// The children: each does nothing in a run of its own.
TEST(TestRulesChild, DISABLED_AsksForANameOutside) {
    if (!isChild()) return;
    QHostInfo::fromName(QStringLiteral("www.quorvel-outside.org"));
}
TEST(TestRulesChild, DISABLED_SkipsForAPackage) {
    if (!isChild()) return;
    // Names a missing package, which does not count as something the machine lacks, so this run
    // must fail.
    GTEST_SKIP() << "microsocks is not installed";
}
TEST(TestRulesChild, DISABLED_SkipsForWhatTheMachineLacks) {
    if (!isChild()) return;
    // The macro supplies the first half of the message, "this machine makes no network namespace",
    // and the streamed text follows it.
    QV_SKIP_MACHINE_LACKS(networkNamespace) << ": the case makes one";
}

TEST(TestRules, ARunFailsOnANameOutsideTheMachineAndOnASkipThatNamesNoLack) {
    // Both the exit code and the message are checked, so a child that fails for some other reason
    // does not pass for the expected failure.
    struct Case {
        const char* child;
        bool fails;
        const char* says;
    };
    const Case cases[] = {
        {"AsksForANameOutside", true, "asked for a name outside this machine: www.quorvel-outside.org"},
        {"SkipsForAPackage", true,
         "DISABLED_SkipsForAPackage skipped without naming what this machine lacks"},
        {"SkipsForWhatTheMachineLacks", false, "this machine makes no network namespace: the case makes one"},
    };
    for (const Case& c : cases) {
        const ChildRun run = runChild(QString::fromLatin1(c.child));
        EXPECT_EQ(run.exitCode != 0, c.fails) << c.child << "\n" << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QString::fromLatin1(c.says))) << c.child << "\n"
                                                                      << run.output.toStdString();
    }
}

TEST(TestRules, LoopbackNamesResolveAndReservedOnesAreRefusedWithoutAsking) {
    EXPECT_FALSE(QHostInfo::fromName(QStringLiteral("localhost")).addresses().isEmpty());
    // These endings are reserved and belong to no real host, so the answer must be HostNotFound.
    for (const char* name : {"dav.invalid", "sub.example", "x.test"}) {
        const QHostInfo info = QHostInfo::fromName(QString::fromLatin1(name));
        EXPECT_TRUE(info.addresses().isEmpty()) << name;
        EXPECT_EQ(info.error(), QHostInfo::HostNotFound) << name;
    }
}
