// GUI-thread time of a custom group's members page over 5,000 members (the first 5,000 domains of the
// fixtures' rule-providers/proxy.txt taken as proxy names) at 420x800: opening the page (building it over the
// editor's working copy and painting its first frame), one frame of scrolling, and three removals in quick
// succession, which reach the working copy as one update. Each fails without the fixtures
// (QUORVEL_FIXTURES_DIR names them for a tree that is not beside them), rather than timing an empty page.

#include "app_element_host.h"
#include "providers/config/overwrite_state.h"
#include "views/overrides/group_entry_list.h"
#include "views/overrides/group_members_view.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScrollBar>

namespace {

using namespace qv;

constexpr int kBenchMembers = 5000;

QList<QString> benchMemberNames() {
    const QString dir = qEnvironmentVariable("QUORVEL_FIXTURES_DIR", QStringLiteral(QUORVEL_FIXTURES_DIR));
    QFile f(dir + QStringLiteral("/rule-providers/proxy.txt"));
    QList<QString> names;
    if (!f.open(QIODevice::ReadOnly)) return names;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        QByteArray entry = raw.trimmed();
        if (!entry.startsWith("- ")) continue;
        entry = entry.mid(2).trimmed();
        if (entry.startsWith('\'')) entry = entry.mid(1, entry.size() - 2);
        if (entry.startsWith("+.")) entry = entry.mid(2);
        if (entry.isEmpty()) continue;
        names.append(QString::fromUtf8(entry));
        if (names.size() == kBenchMembers) break;
    }
    return names;
}

struct MembersPage {
    QList<QString> names = benchMemberNames();
    CustomOverwriteDate known = [this] {
        CustomOverwriteDate d;
        // Every second member is a proxy of the profile, so both looks are drawn.
        for (int i = 0; i < names.size(); i += 2) {
            d.proxies.append(Proxy{names[i], QStringLiteral("ss"), std::nullopt});
            d.ruleTargets.insert(names[i]);
        }
        return d;
    }();
    ProxyGroup group = [this] {
        ProxyGroup g;
        g.id = ProxyGroupId(7);
        g.name = QStringLiteral("Bench");
        g.proxies = names;
        return g;
    }();
    StateContainer root;
    StateContainer state{root, {customOverwriteDateProvider(1).seed(known), proxyGroupProvider.seed(group)}};
    Subscription keep = state.listen(proxyGroupProvider, [](const ProxyGroup&) {});
    Theme theme{SchemeRoles::baseline(false), 1.0};
    RenderGate render;
    AppElementHost elements{root};
    ViewContext ctx{{&state, &theme, &render, nullptr, nullptr, &elements}};
    QWidget window;
    MembersPage() {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 800);
        window.show();
    }
    EditProxiesView* open() {
        auto* view = new EditProxiesView(ctx, ProfileId(1), &window);
        view->setGeometry(window.rect());
        view->show();
        return view;
    }
};

void paintMembers(QWidget& w, QImage& frame) {
    w.render(&frame, {}, {}, QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
}

void BM_GroupMembersOpen(benchmark::State& state) {
    MembersPage p;
    if (p.names.isEmpty()) return state.SkipWithError("the rule-provider fixtures are absent");
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        EditProxiesView* view = p.open();
        QCoreApplication::processEvents();
        paintMembers(*view, frame);
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["members"] = double(p.names.size());
}
BENCHMARK(BM_GroupMembersOpen)->Unit(benchmark::kMillisecond);

// One frame of scrolling by a jump through the list: the new offset and a repaint of the page.
void BM_GroupMembersScrollFrame(benchmark::State& state) {
    MembersPage p;
    if (p.names.isEmpty()) return state.SkipWithError("the rule-provider fixtures are absent");
    EditProxiesView* view = p.open();
    QCoreApplication::processEvents();
    QScrollBar* bar = view->list()->verticalScrollBar();
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        bar->setValue((++step * 2531) % std::max(1, bar->maximum()));
        paintMembers(*view, frame);
    }
}
BENCHMARK(BM_GroupMembersScrollFrame)->Unit(benchmark::kMillisecond);

// Three removals, then the end of the quiet time: the rows leave at once, the working copy changes once.
void BM_GroupMembersThreeRemovals(benchmark::State& state) {
    MembersPage p;
    if (p.names.isEmpty()) return state.SkipWithError("the rule-provider fixtures are absent");
    EditProxiesView* view = p.open();
    QCoreApplication::processEvents();
    int updates = 0;
    Subscription counting = p.state.listen(proxyGroupProvider, [&updates](const ProxyGroup&) { ++updates; });
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.state.notifier(proxyGroupProvider).setValue(p.group);
        QCoreApplication::processEvents();
        const int before = updates;
        state.ResumeTiming();
        for (int i = 0; i < 3; ++i)
            view->remove(p.names[size_t(i) * 7]);
        view->pending()->flush();
        QCoreApplication::processEvents();
        state.PauseTiming();
        rounds += updates - before == 1;
        state.ResumeTiming();
    }
    state.counters["oneUpdateRounds"] = double(rounds);
    state.counters["rounds"] = double(state.iterations());
}
BENCHMARK(BM_GroupMembersThreeRemovals)->Unit(benchmark::kMillisecond);

} // namespace
