// The code editor page over a profile of more than 2 MB, built from the shared fixtures: the reference
// configuration with the three rule-provider payloads inlined as rule lines of its rules, repeated until the
// text passes 2 MB. GUI-thread time of opening the page with YAML highlighting at 1040x760 (building it,
// loading the text and painting the first frame), and of one keystroke (the key event, the page's reaction
// and the next frame), typed in turn as a character and its deletion so that the text stays the same.

#include "base/state.h"
#include "providers/state/app_state_shell.h"
#include "views/editor/code_editor.h"
#include "views/editor/editor_page.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr qsizetype kEditorBenchBytes = 2 * 1024 * 1024;

// A rule line of one payload entry of a rule-provider file.
QString editorBenchRule(const QString& file, QString entry) {
    if (file == QLatin1String("cncidr.txt"))
        return QStringLiteral("  - IP-CIDR,%1,DIRECT,no-resolve").arg(entry);
    if (entry.startsWith(QLatin1String("+.")))
        return QStringLiteral("  - DOMAIN-SUFFIX,%1,PROXY").arg(entry.mid(2));
    return QStringLiteral("  - DOMAIN,%1,PROXY").arg(entry);
}

// The profile text, or an empty one when the fixtures are absent.
QString editorBenchProfile() {
    const QString fixtures =
        qEnvironmentVariable("QUORVEL_FIXTURES_DIR", QStringLiteral(QUORVEL_FIXTURES_DIR));
    QFile reference(fixtures + QStringLiteral("/core-reference-config.yaml"));
    if (!reference.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(reference.readAll()).split(QLatin1Char('\n'));
    QStringList rules;
    for (const char* name : {"gfw.txt", "proxy.txt", "cncidr.txt"}) {
        const QString file = QLatin1String(name);
        QFile payload(fixtures + QStringLiteral("/rule-providers/") + file);
        if (!payload.open(QIODevice::ReadOnly)) return {};
        for (const QString& raw : QString::fromUtf8(payload.readAll()).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (!line.startsWith(QLatin1String("- "))) continue;
            rules << editorBenchRule(file, line.mid(2).remove(QLatin1Char('\'')).remove(QLatin1Char('"')));
        }
    }
    const qsizetype at = lines.indexOf(QStringLiteral("rules:"));
    if (at < 0 || rules.isEmpty()) return {};
    const QString head = lines.mid(0, at + 1).join(QLatin1Char('\n')) + QLatin1Char('\n');
    const QString tail = lines.mid(at + 1).join(QLatin1Char('\n'));
    // The providers' rules over and over, line by line, until the whole text passes 2 MB.
    QString inlined;
    qsizetype bytes = head.toUtf8().size() + tail.toUtf8().size();
    for (qsizetype i = 0; bytes <= kEditorBenchBytes; ++i) {
        const QString& rule = rules[i % rules.size()];
        inlined += rule + QLatin1Char('\n');
        bytes += rule.toUtf8().size() + 1;
    }
    return head + inlined + tail;
}

const QString& editorBenchText() {
    static const QString text = editorBenchProfile();
    return text;
}

struct EditorBenchWindow {
    qv::StateContainer state;
    qv::Theme theme{qv::SchemeRoles::baseline(false), 1.0};
    qv::RenderGate render;
    qv::ViewContext ctx{{&state, &theme, &render}};
    QImage frame{1040, 760, QImage::Format_ARGB32_Premultiplied};
    EditorBenchWindow() { state.notifier(qv::viewSizeProvider).setValue(qv::Size{1040, 760}); }

    qv::EditorPage* open(const QString& text) {
        qv::EditorPageProps props;
        props.title = QStringLiteral("profile");
        props.content = text;
        props.languages = {qv::Language::yaml};
        props.onSave = [](qv::EditorPage&, const QString&, const QString&) {};
        auto* page = new qv::EditorPage(ctx, std::move(props));
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->resize(1040, 760);
        page->show();
        paint(page);
        return page;
    }
    void paint(QWidget* page) {
        QPainter p(&frame);
        page->render(&p);
    }
};

void BM_EditorOpen2MBProfile(benchmark::State& state) {
    const QString& text = editorBenchText();
    if (text.isEmpty()) return state.SkipWithError("the shared fixtures are absent");
    EditorBenchWindow w;
    for (auto _ : state) {
        qv::EditorPage* page = w.open(text);
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(text.toUtf8().size());
}
BENCHMARK(BM_EditorOpen2MBProfile)->Unit(benchmark::kMillisecond);

// The key typed on a line at the start of the text, in its middle or at its end (the argument: 0, 1, 2).
void BM_EditorKeystroke2MBProfile(benchmark::State& state) {
    const QString& text = editorBenchText();
    if (text.isEmpty()) return state.SkipWithError("the shared fixtures are absent");
    EditorBenchWindow w;
    std::unique_ptr<qv::EditorPage> page(w.open(text));
    qv::CodeEditor* editor = page->editor();
    editor->setFocus();
    const int lines = editor->lines();
    const int line = state.range(0) == 0 ? 1 : state.range(0) == 1 ? lines / 2 : lines - 2;
    editor->setCursorPosition(line, 4);
    editor->ensureLineVisible(line);
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        const Qt::Key key = typed ? Qt::Key_Backspace : Qt::Key_A;
        const QString keyText = typed ? QString() : QStringLiteral("a");
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, keyText);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, keyText);
        QApplication::sendEvent(editor, &press);
        QApplication::sendEvent(editor, &release);
        QCoreApplication::processEvents();
        w.paint(page.get());
        typed = !typed;
    }
    if (page->text().size() != text.size() + (typed ? 1 : 0))
        state.SkipWithError("the keys did not edit the text");
    state.counters["line"] = line;
}
BENCHMARK(BM_EditorKeystroke2MBProfile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
