// A rule list of 26,000 rules (the fixtures' rule-providers/proxy.txt as DOMAIN-SUFFIX rules) at 420x800:
// opening the list element that every rule page shares (its rows set and its first frame painted), one frame
// of scrolling, and over a real database with the profile's custom rules loaded, moving one rule (counting
// the ordering keys that changed) and deleting 1,000 of them (counting the committed batches).

#include "app_element_host.h"
#include "database/connection.h"
#include "database/daos_rules.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "support/run_task.h"
#include "views/overrides/rule_item.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

using namespace qv;

const ProfileId kRuleBenchProfile{3};

QList<Rule> ruleBenchRules() {
    const QString dir = qEnvironmentVariable("QUORVEL_FIXTURES_DIR", QStringLiteral(QUORVEL_FIXTURES_DIR));
    QFile f(dir + QStringLiteral("/rule-providers/proxy.txt"));
    QList<Rule> rules;
    if (!f.open(QIODevice::ReadOnly)) return rules;
    qint64 id = 5'000'000;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        QByteArray entry = raw.trimmed();
        if (!entry.startsWith("- ")) continue;
        entry = entry.mid(2).trimmed();
        if (entry.startsWith('\'')) entry = entry.mid(1, entry.size() - 2);
        if (entry.startsWith("+.")) entry = entry.mid(2);
        if (entry.isEmpty()) continue;
        rules.append(Rule::parse(QStringLiteral("DOMAIN-SUFFIX,%1,Proxy").arg(QString::fromUtf8(entry)),
                                 RuleId(++id)));
    }
    return rules;
}

struct RuleListFrame {
    QList<Rule> rules = ruleBenchRules();
    StateContainer state;
    Theme theme{SchemeRoles::baseline(false), 1.0};
    RenderGate render;
    AppElementHost elements{state};
    ViewContext ctx{{&state, &theme, &render, nullptr, nullptr, &elements}};
    QWidget window;
    RuleListFrame() {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 800);
        window.show();
    }
    RuleListView* open() {
        // As the custom rules page judges them: a proxy target the profile does not know is marked.
        RuleListView::Options options;
        options.invalidTest = [](const Rule& r) { return r.ruleTarget != QStringLiteral("Proxy"); };
        auto* view = new RuleListView(ctx, std::move(options), &window);
        view->setGeometry(window.rect());
        view->setRules(rules);
        view->show();
        return view;
    }
};

void paintRules(QWidget& w, QImage& frame) {
    w.render(&frame, {}, {}, QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
}

void BM_RuleListOpen(benchmark::State& state) {
    RuleListFrame p;
    if (p.rules.size() < 26'000) state.SkipWithError("the fixture's rules are missing");
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        RuleListView* view = p.open();
        QCoreApplication::processEvents();
        paintRules(*view, frame);
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rules"] = double(p.rules.size());
}
BENCHMARK(BM_RuleListOpen)->Unit(benchmark::kMillisecond);

// One frame of scrolling by a jump through the list: the new offset and a repaint.
void BM_RuleListScrollFrame(benchmark::State& state) {
    RuleListFrame p;
    RuleListView* view = p.open();
    QCoreApplication::processEvents();
    QScrollBar* bar = view->verticalScrollBar();
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        bar->setValue((++step * 2531) % std::max(1, bar->maximum()));
        paintRules(*view, frame);
    }
}
BENCHMARK(BM_RuleListScrollFrame)->Unit(benchmark::kMillisecond);

// The profile's custom rules stored in a private database and loaded in the custom rules' notifier.
struct StoredRules {
    QTemporaryDir dir;
    QList<Rule> rules = ruleBenchRules();
    StateContainer state;
    Subscription keep;
    StoredRules() {
        db::replaceDatabase(std::make_unique<db::Database>(dir.filePath(QStringLiteral("database.sqlite"))));
        reset();
    }
    ~StoredRules() {
        keep.reset();
        db::replaceDatabase(nullptr);
    }
    void reset() {
        keep.reset();
        qvtest::run(db::database().setProfileCustomData(kRuleBenchProfile, {}, rules));
        keep = state.listen(profileCustomRulesProvider(kRuleBenchProfile), [](const auto&) {});
        qvtest::run(state.future(profileCustomRulesProvider(kRuleBenchProfile)));
    }
    RuleListNotifier& notifier() { return state.notifier(profileCustomRulesProvider(kRuleBenchProfile)); }
    QHash<qint64, QString> keys() {
        QHash<qint64, QString> out;
        SQLite::Database file(dir.filePath(QStringLiteral("database.sqlite")).toStdString(),
                              SQLite::OPEN_READONLY);
        SQLite::Statement st(file, "SELECT rule_id, \"order\" FROM profile_rule_mapping");
        while (st.executeStep())
            out.insert(st.getColumn(0).getInt64(), QString::fromStdString(st.getColumn(1).getString()));
        return out;
    }
};

// Rules moved from the top to the middle, one a round: each move gives the moved rule one new key and
// rewrites no other key.
void BM_RuleListMoveOne(benchmark::State& state) {
    StoredRules s;
    const QHash<qint64, QString> before = s.keys();
    int moves = 0;
    for (auto _ : state) {
        qvtest::run(s.notifier().order(0, 13'001));
        ++moves;
    }
    const QHash<qint64, QString> after = s.keys();
    int changed = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        changed += before.value(it.key()) != it.value();
    state.counters["keysChanged"] = double(changed);
    state.counters["moves"] = double(moves);
    state.counters["rules"] = double(after.size());
}
BENCHMARK(BM_RuleListMoveOne)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 selected rules deleted: the batches the database commits for it.
void BM_RuleListDeleteThousand(benchmark::State& state) {
    StoredRules s;
    int commits = 0;
    QObject::connect(&db::database().connection(), &db::Connection::tablesChanged, [&commits] { ++commits; });
    int rounds = 0, oneBatch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.reset();
        QList<RuleId> ids;
        for (int i = 0; i < 1000; ++i)
            ids << s.rules[i * 20].id;
        QCoreApplication::processEvents();
        const int before = commits;
        state.ResumeTiming();
        qvtest::run(s.notifier().delAll(ids));
        state.PauseTiming();
        ++rounds;
        oneBatch += commits - before == 1;
        state.ResumeTiming();
    }
    state.counters["oneBatchRounds"] = double(oneBatch);
    state.counters["rounds"] = double(rounds);
}
BENCHMARK(BM_RuleListDeleteThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
