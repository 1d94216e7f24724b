// Backup and restore of a large home built from the shared fixtures: 50 profiles whose files together hold
// 20 MB (the reference configuration and the rule-provider payloads), and 100,000 rules made from the
// rule-provider entries. Reports the wall time of each and the longest pause of the GUI thread meanwhile.
#include "backup/backup_home.h"
#include "bench_support.h"
#include "database/rows.h"
#include "providers/backup/backup_action.h"
#include "storage/file.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

constexpr int kProfiles = 50;
constexpr int kRules = 100'000;
// Integer division drops the fraction: 20,971,520 / 50 gives 419,430 bytes a profile.
constexpr qint64 kProfileBytes = 20LL * 1024 * 1024 / kProfiles;

// The shared fixtures; QUORVEL_FIXTURES_DIR in the environment names them for a tree that is not beside them.
QByteArray readFixture(const QString& name) {
    const QString dir = qEnvironmentVariable("QUORVEL_FIXTURES_DIR", QStringLiteral(QUORVEL_FIXTURES_DIR));
    QFile f(dir + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rule-provider entries as rule lines.
QStringList fixtureRuleLines() {
    QStringList lines;
    for (const auto& [file, type] : {std::pair{"rule-providers/proxy.txt", "DOMAIN-SUFFIX"},
                                     std::pair{"rule-providers/gfw.txt", "DOMAIN-SUFFIX"},
                                     std::pair{"rule-providers/cncidr.txt", "IP-CIDR"}}) {
        for (const QByteArray& raw : readFixture(QString::fromLatin1(file)).split('\n')) {
            QByteArray entry = raw.trimmed();
            // Lines that are not list items are skipped. An item "- '+.example.com'" of a
            // DOMAIN-SUFFIX file loses its dash, its quotes and the "+." and ends as
            // "DOMAIN-SUFFIX,example.com,Proxy".
            if (!entry.startsWith("- ")) continue;
            entry = entry.mid(2).trimmed();
            if (entry.startsWith('\'')) entry = entry.mid(1, entry.size() - 2);
            if (entry.startsWith("+.")) entry = entry.mid(2);
            lines << QStringLiteral("%1,%2,Proxy").arg(QString::fromLatin1(type), QString::fromUtf8(entry));
        }
    }
    return lines;
}

// Measures the longest gap between ticks of a 1 ms timer on the GUI thread.
struct PauseMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    PauseMeter() {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            // The timer fires only when the event loop gets to run, so work that holds the thread
            // shows as a wide gap: ticks at 40 ms and 95 ms give 55. The first gap counts from the
            // construction, as last starts at 0.
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
};

// Writes the profile files and the database rows of the home; false, with nothing written, when
// none of the three fixtures read here gave any bytes.
bool fill(qvtest::BackupHome& home) {
    QByteArray content = readFixture("core-reference-config.yaml") +
                         readFixture("rule-provider-profile.yaml") + readFixture("rule-providers/proxy.txt");
    if (content.isEmpty()) return false;
    QList<Profile> profiles;
    for (int i = 0; i < kProfiles; ++i) {
        Profile p;
        p.id = ProfileId(1000 + i);
        p.label = QStringLiteral("profile %1").arg(i);
        p.order = i;
        profiles << p;
        QByteArray bytes;
        while (bytes.size() < kProfileBytes)
            bytes += content;
        // The loop overshoots by up to one copy of the content, so the cut brings every profile to
        // the same size.
        bytes.truncate(kProfileBytes);
        // The index at the end makes each file's bytes differ from the others', though the content
        // before it is the same.
        safeWriteAsBytes(home.services->paths.getProfilePath(p.id), bytes + QByteArray::number(i));
    }
    const QStringList lines = fixtureRuleLines();
    QList<Rule> rules;
    QList<ProfileRuleLink> links;
    rules.reserve(kRules);
    for (int i = 0; i < kRules; ++i) {
        // The lines are reused in a cycle until the count is reached, while the ids stay unique,
        // from 100,000 to 199,999.
        rules << Rule::parse(lines[i % lines.size()], RuleId(100'000 + i));
        ProfileRuleLink l;
        // Rules are dealt to the profiles in turn: rule 0 and rule 50 both go to the first
        // profile, which makes 2,000 links for each.
        l.profileId = profiles[i % kProfiles].id;
        l.ruleId = rules.last().id;
        l.scene = RuleScene::added;
        links << l;
    }
    qvtest::run(home.database->restore(profiles, {}, rules, links, {}, true));
    home.preferences.setVersion(); // settings of the current format: the archive is read, not converted
    return true;
}

void BM_BackupAndRestore(benchmark::State& state) {
    QTemporaryDir source, target;
    qvtest::BackupHome home(source.path());
    if (!fill(home)) {
        state.SkipWithError("the shared fixtures are absent");
        return;
    }
    qvtest::BackupHome restored(target.path());
    qint64 backupMs = 0, restoreMs = 0, backupPause = 0, restorePause = 0, archiveBytes = 0;
    // Each pass overwrites the figures, so the counters below show the last pass and not a mean.
    for (auto _ : state) {
        QElapsedTimer t;
        PauseMeter backupMeter;
        t.start();
        const QString archive = qvtest::run(home.container->notifier(backupActionProvider).backup());
        backupMs = t.elapsed();
        // Copied now because this meter lives until the end of the pass and goes on ticking during
        // the restore.
        backupPause = backupMeter.longest;
        // The size has to be read before the rename below moves the archive away from this path.
        archiveBytes = QFileInfo(archive).size();

        // QFile::rename does not replace an existing file, so an archive already at the target
        // path has to go first.
        QFile::remove(restored.services->paths.backupFilePath());
        QFile::rename(archive, restored.services->paths.backupFilePath());
        PauseMeter restoreMeter;
        t.restart();
        qvtest::run(restored.container->notifier(backupActionProvider).restore(RestoreOption::all));
        restoreMs = t.elapsed();
        restorePause = restoreMeter.longest;
    }
    state.counters["backup_ms"] = static_cast<double>(backupMs);
    state.counters["restore_ms"] = static_cast<double>(restoreMs);
    state.counters["backup_gui_pause_ms"] = static_cast<double>(backupPause);
    state.counters["restore_gui_pause_ms"] = static_cast<double>(restorePause);
    // Read back from the second home's database, so the counter shows whether the rules arrived
    // there: 100,000 for a full restore.
    const std::optional<qint64> rules = qvtest::run(restored.database->count(db::rulesTable()).get());
    state.counters["restored_rules"] = static_cast<double>(rules.value_or(0));
    state.counters["archive_MB"] = static_cast<double>(archiveBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_BackupAndRestore)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return qvbench::runWithCoreApplication(argc, argv);
}
