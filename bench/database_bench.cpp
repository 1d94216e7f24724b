// The database under load: a hundred thousand rules with their links written in one batch and read back, a
// watched query over ten thousand rules republishing after a change, and real rule-provider entries stored as
// custom rules.
#include "database/daos_rules.h"
#include "database/database.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using namespace qv;
using namespace qv::db;

constexpr int kRuleCount = 100'000;
const ProfileId kProfile{7};

using qvtest::run;

// Ids run from firstId to firstId + n - 1 and every host differs. The same arguments give the same
// rules, so syntheticRules(1, 1) names the first rule of a larger set that also starts at 1.
QList<Rule> syntheticRules(int n, qint64 firstId) {
    QList<Rule> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        Rule r;
        r.id = RuleId(firstId + i);
        r.ruleAction = RuleAction::DOMAIN_SUFFIX;
        r.content = QStringLiteral("host%1.example.com").arg(i);
        r.ruleTarget = QStringLiteral("Proxy");
        out.append(r);
    }
    return out;
}

QString fixturePath() {
    // The macro has to be a string literal, as it is joined to the rest of the path at compile
    // time.
    return QStringLiteral(QUORVEL_FIXTURES_DIR "/rule-providers/proxy.txt");
}

// The provider's entries as custom rules, repeated to `n`, each with its own id.
QList<Rule> fixtureRules(int n) {
    QFile file(fixturePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList entries;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw).trimmed();
        // Only list items count, so headings, comments and blank lines of the provider file fall
        // away here.
        if (!line.startsWith(QLatin1String("- "))) continue;
        line = line.mid(2).trimmed();
        // The quotes must go before the "+." test, because they stand in front of it: -
        // '+.example.com' becomes '+.example.com', then +.example.com and finally example.com.
        // Only the opening quote is looked at; the last character is dropped with it.
        if (line.size() >= 2 && (line.front() == QLatin1Char('\'') || line.front() == QLatin1Char('"')))
            line = line.mid(1, line.size() - 2);
        if (line.startsWith(QLatin1String("+."))) line = line.mid(2);
        if (!line.isEmpty()) entries.append(line);
    }
    QList<Rule> out;
    // An empty list would make the remainder below a division by zero.
    if (entries.isEmpty()) return out;
    out.reserve(n);
    // The entries are used in turn: with three of them, i = 4 takes entries[1] again under id
    // 1,000,004.
    for (int i = 0; i < n; ++i)
        out.append(Rule::parse(QStringLiteral("DOMAIN-SUFFIX,%1,Proxy").arg(entries[i % entries.size()]),
                               RuleId(1'000'000 + i)));
    return out;
}

// A fresh database in a private directory, opened and created before the clock starts.
struct FreshDatabase {
    // Declared before db so that it is destroyed after it: the database is closed before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<Database> db =
        std::make_unique<Database>(dir.filePath(QStringLiteral("database.sqlite")));
    FreshDatabase() { run(db->count(profilesTable()).get()); }
};

void insertRules(benchmark::State& state, const QList<Rule>& rules) {
    for (auto _ : state) {
        // Each iteration writes into an empty database, as the same rule ids would already be
        // present in a used one. Creating it and closing it are off the clock.
        state.PauseTiming();
        FreshDatabase fresh;
        state.ResumeTiming();
        run(fresh.db->setProfileCustomData(kProfile, {}, rules));
        state.PauseTiming();
        fresh.db.reset();
        state.ResumeTiming();
    }
    state.counters["rules"] = static_cast<double>(rules.size());
}

void BM_InsertRulesWithLinksInOneBatch(benchmark::State& state) {
    insertRules(state, syntheticRules(kRuleCount, 1));
}
BENCHMARK(BM_InsertRulesWithLinksInOneBatch)->Unit(benchmark::kMillisecond)->Iterations(5);

// Registered by main and not by a macro here, since it needs a fixture file that may be absent.
void BM_InsertProviderEntriesAsCustomRules(benchmark::State& state) {
    insertRules(state, fixtureRules(kRuleCount));
}

void BM_ReadRulesBack(benchmark::State& state) {
    FreshDatabase fresh;
    run(fresh.db->setProfileCustomData(kProfile, {}, syntheticRules(kRuleCount, 1)));
    // The query is built once; each get() in the loop reads the rules anew.
    const auto query = fresh.db->rulesDao().queryProfileCustomRules(kProfile);
    qsizetype read = 0;
    for (auto _ : state) {
        const QList<Rule> rules = run(query.get());
        read = rules.size();
        benchmark::DoNotOptimize(rules.constData());
    }
    // A short read would look like a fast one, so the count is checked before the result is
    // accepted.
    if (read != kRuleCount) state.SkipWithError("not every rule came back");
    state.counters["rules"] = static_cast<double>(read);
}
BENCHMARK(BM_ReadRulesBack)->Unit(benchmark::kMillisecond)->Iterations(10);

// From the commit of a one-rule change to the watched query's new result.
void BM_WatchedQueryRepublishesAfterAChange(benchmark::State& state) {
    FreshDatabase fresh;
    RulesDao& dao = fresh.db->rulesDao();
    {
        // Ten thousand rules go in through one batch, before the watcher exists. Their links carry
        // a rule id and leave the other three fields empty.
        Batch b;
        QList<ProfileRuleLink> links;
        const QList<Rule> rules = syntheticRules(10'000, 1);
        for (const Rule& r : rules)
            links.append({std::nullopt, r.id, std::nullopt, std::nullopt});
        dao.restoreWithBatch(b, rules, links);
        run(fresh.db->run(std::move(b)));
    }
    QString expected;
    QElapsedTimer sinceCommit;
    std::optional<qint64> publishedAfter;
    QEventLoop* waiting = nullptr;
    // The clock starts when the write has committed and is announced, before the watcher hears of it.
    QObject::connect(&fresh.db->connection(), &Connection::tablesChanged, [&] { sinceCommit.start(); });
    auto watch = dao._query().watch([&](const QList<Rule>& rules) {
        // Results that don't yet show this round's change are ignored, such as the one from before
        // the first write. Once a time is recorded, further results in the same round leave it
        // alone.
        if (rules.isEmpty() || rules.first().content != expected || publishedAfter) return;
        publishedAfter = sinceCommit.nsecsElapsed();
        if (waiting) waiting->quit();
    });
    int round = 0;
    for (auto _ : state) {
        expected = QStringLiteral("changed%1.example.com").arg(++round);
        // Both this and expected are set before the write, since the watcher may be called while
        // run() is still working.
        publishedAfter.reset();
        // The rule with id 1 is written again with new content. The watcher looks at the first
        // rule of the result, so the order given here has to keep this rule at the head; round 12
        // gets Z2.
        Rule r = syntheticRules(1, 1).first();
        r.content = expected;
        r.order = QStringLiteral("Z%1").arg(round % 10);
        run(dao._put(r));
        // The new result may have arrived during run() already; waiting for it then would block,
        // as its quit() has been missed.
        if (!publishedAfter) {
            QEventLoop loop;
            waiting = &loop;
            loop.exec();
            // The loop is a local, so the pointer is cleared before the loop goes and the watcher
            // can't reach a dead one.
            waiting = nullptr;
        }
        // Nanoseconds to the seconds that manual timing expects: 12,000,000 becomes 0.012.
        state.SetIterationTime(static_cast<double>(*publishedAfter) / 1e9);
    }
    state.counters["rules"] = 10'000;
}
BENCHMARK(BM_WatchedQueryRepublishesAfterAChange)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The provider benchmark joins the list only when its file is there, so its absence leads to a
    // message and not to a run over zero rules.
    if (QFile::exists(fixturePath()))
        benchmark::RegisterBenchmark("BM_InsertProviderEntriesAsCustomRules",
                                     BM_InsertProviderEntriesAsCustomRules)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    else
        fprintf(stderr, "shared fixtures are absent: the provider-entries benchmark is skipped\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
