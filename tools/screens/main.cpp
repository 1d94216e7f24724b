// The screen renderer: draws every screen of the client's screen registry and every element gallery to PNG
// files, in light and dark, narrow and wide, so that people can look at them. A registered screen that a
// gallery shows (seeded) is drawn by that gallery; one that none shows is drawn as it comes, under its route.
//   quorvel_screens [--out DIR] [--only NAME[,NAME...]] [--sizes 1040x760,420x800] [--themes light,dark]
//                   [--scale 1.0] [--locale en] [--check figures,contrast,cuts,texts,scrollbars]
//                   [--known FILE]
// --check reads what the elements report of the texts they paint: "figures" fails on a number (or the text
// that carries one) drawn cut, "contrast" on text below 4.5:1 against what it is painted on, "cuts" lists
// every other cut text without failing. "texts" fails on a shown text that another language's catalogue
// gives for a key the current one words otherwise (English where the language translates it, or a text
// kept from before a language change); "scrollbars" on the platform's scroll bar anywhere.

#include "app_element_host.h"
#include "controller/dynamic_color.h"
#include "l10n/locale.h"
#include "models/config_parts.h"
#include "pages/app_screens.h"
#include "providers/shell/app_state_shell.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/screen_checks.h"
#include "widgets/screen_gallery.h"
#include "widgets/scroll_bar.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QSet>
#include <QTimer>

#include <cstdio>

namespace {

// Lets animations and deferred work run for ms; the loop sleeps between events (a processEvents spin would
// burn a core for every picture).
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QSize parseSize(const QString& s) {
    const QStringList parts = s.split(QLatin1Char('x'));
    if (parts.size() != 2) return {};
    return QSize(parts[0].toInt(), parts[1].toInt());
}

// The pictures: the galleries, then the registered screens that no gallery shows. False (with a message) when
// two pictures share a name or a gallery shows a screen that is not registered.
bool pictureList(const qv::ScreenRegistry& screens, QList<qv::ScreenEntry>& out) {
    out = qv::screenGalleries();
    QSet<QString> shown;
    for (const auto& e : out) {
        if (e.shows.isEmpty()) continue;
        if (!screens.find(e.shows)) {
            std::fprintf(stderr, "quorvel_screens: %s shows the unregistered screen %s\n", qPrintable(e.name),
                         qPrintable(e.shows));
            return false;
        }
        shown.insert(e.shows);
    }
    for (const qv::Screen& s : screens.screens())
        if (!shown.contains(s.route))
            out.append({s.route, [route = s.route](qv::ScreenFrame& f) { return f.screen(route); }, s.route});
    QSet<QString> names;
    for (const auto& e : out) {
        if (names.contains(e.name)) {
            std::fprintf(stderr, "quorvel_screens: two pictures are named %s\n", qPrintable(e.name));
            return false;
        }
        names.insert(e.name);
    }
    return true;
}

// Texts shown alike in every language although a catalogue words them otherwise: fixed literals of the
// screens that happen to equal a catalogue text. Each names where it is shown.
const QSet<QString>& alikeInEveryLanguage() {
    static const QSet<QString> texts{};
    return texts;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption(
        {QStringLiteral("out"), QStringLiteral("Directory of the pictures."), QStringLiteral("dir")});
    cli.addOption({QStringLiteral("only"), QStringLiteral("Screens to draw."), QStringLiteral("names")});
    cli.addOption({QStringLiteral("sizes"), QStringLiteral("Window sizes."), QStringLiteral("WxH,...")});
    cli.addOption({QStringLiteral("themes"), QStringLiteral("light and/or dark."), QStringLiteral("list")});
    cli.addOption({QStringLiteral("scale"), QStringLiteral("Text scale."), QStringLiteral("factor")});
    cli.addOption({QStringLiteral("locale"), QStringLiteral("Interface language."), QStringLiteral("tag")});
    cli.addOption({QStringLiteral("list"), QStringLiteral("Print the screen names.")});
    cli.addOption({QStringLiteral("check"),
                   QStringLiteral("Checks: figures, contrast, cuts, texts, scrollbars."),
                   QStringLiteral("list")});
    cli.addOption({QStringLiteral("known"), QStringLiteral("File of known findings: lines \"screen check\"."),
                   QStringLiteral("file")});
    cli.process(app);

    qv::registerThemeFonts();
    const qv::ScreenRegistry& screens = qv::appScreens();
    QList<qv::ScreenEntry> registry;
    if (!pictureList(screens, registry)) return 2;
    if (cli.isSet(QStringLiteral("list"))) {
        for (const auto& e : registry)
            std::printf("%s\n", qPrintable(e.name));
        return 0;
    }
    const QString out = cli.value(QStringLiteral("out"));
    // A check alone needs no pictures: without --out it draws each screen and keeps nothing.
    const bool checkOnly = out.isEmpty() && cli.isSet(QStringLiteral("check"));
    if (!checkOnly && (out.isEmpty() || !QDir().mkpath(out))) {
        std::fprintf(stderr, "quorvel_screens: --out DIR (or --check) is required and must be writable\n");
        return 2;
    }
    {
        // English is loaded as a catalogue too, as the client does, so that texts looked up by a key built at
        // run time read as in the client rather than as their keys.
        const QString tag =
            cli.isSet(QStringLiteral("locale")) ? cli.value(QStringLiteral("locale")) : QStringLiteral("en");
        const auto locale = qv::getLocaleForString(tag);
        if (!locale) {
            std::fprintf(stderr, "quorvel_screens: unknown locale\n");
            return 2;
        }
        qv::AppLocalizations::load(*locale);
    }
    const QStringList only = cli.value(QStringLiteral("only")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<QSize> sizes;
    for (const QString& s : cli.value(QStringLiteral("sizes")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (QSize sz = parseSize(s); sz.isValid()) sizes << sz;
    if (sizes.isEmpty()) sizes = {QSize(1040, 760), QSize(420, 800)};
    QStringList themes = cli.value(QStringLiteral("themes")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (themes.isEmpty()) themes = {QStringLiteral("light"), QStringLiteral("dark")};
    const double scale =
        cli.isSet(QStringLiteral("scale")) ? cli.value(QStringLiteral("scale")).toDouble() : 1.0;

    const QStringList checks = cli.value(QStringLiteral("check")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool checkFigures = checks.contains(QStringLiteral("figures"));
    const bool checkContrast = checks.contains(QStringLiteral("contrast"));
    const bool listCuts = checks.contains(QStringLiteral("cuts"));
    const bool checkTexts = checks.contains(QStringLiteral("texts"));
    const bool checkScrollBars = checks.contains(QStringLiteral("scrollbars"));
    qv::TextAudit::setEnabled(!checks.isEmpty());
    // Screens whose findings of one check are known and printed without failing: lines "screen check", with
    // "#" comments.
    QSet<QString> known;
    if (cli.isSet(QStringLiteral("known"))) {
        QFile file(cli.value(QStringLiteral("known")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "quorvel_screens: cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString entry = line.section(QLatin1Char('#'), 0, 0).simplified();
            if (!entry.isEmpty()) known.insert(entry);
        }
    }
    int findings = 0;

    int drawn = 0;
    for (const QString& themeName : themes) {
        const bool dark = themeName == QLatin1String("dark");
        qv::SchemeRoles scheme = qv::buildScheme(QRgb(qv::ThemeProps::kDefaultPrimaryColor), dark,
                                                 qv::ColorSchemeVariant::content);
        qv::Theme theme(scheme, scale);
        const qv::CommonScrollBars scrollBars(theme);
        for (const auto& entry : registry) {
            if (!only.isEmpty() && !only.contains(entry.name)) continue;
            for (const QSize& size : sizes) {
                qv::StateContainer state;
                qv::RenderGate render;
                qv::AppElementHost elements(state);
                qv::ViewContext ctx({&state, &theme, &render, nullptr, nullptr, &elements});
                state.notifier(qv::viewSizeProvider).setValue({double(size.width()), double(size.height())});
                auto* window = new QWidget;
                window->setAttribute(Qt::WA_DontShowOnScreen);
                window->resize(size);
                window->setPalette(theme.palette(window->palette()));
                window->setAutoFillBackground(true);
                auto* overlay = new qv::OverlayHost(ctx, window);
                qv::ScreenFrame frame{ctx, window, overlay, &screens};
                QWidget* screen = entry.build(frame);
                if (screen) {
                    screen->setParent(window);
                    screen->setGeometry(window->rect());
                    screen->show();
                    overlay->raise();
                }
                window->show();
                settle(450);
                // Only what the picture shows counts: the grab paints every element again.
                qv::TextAudit::take();
                const QString picture = QStringLiteral("%1-%2-%3x%4")
                                            .arg(entry.name, themeName)
                                            .arg(size.width())
                                            .arg(size.height());
                const QString file = QDir(out).filePath(picture + QStringLiteral(".png"));
                const QPixmap drawnPixmap = window->grab();
                if (!checkOnly && !drawnPixmap.save(file)) {
                    std::fprintf(stderr, "quorvel_screens: cannot write %s\n", qPrintable(file));
                    return 1;
                }
                ++drawn;
                if (qv::TextAudit::enabled()) {
                    const QList<qv::DrawnText> texts = qv::TextAudit::take();
                    QStringList found = qv::textAuditFindings(texts, checkContrast, checkFigures);
                    auto addChecked = [&](const QString& check, const QStringList& more) {
                        if (!known.contains(entry.name + QLatin1Char(' ') + check)) {
                            found << more;
                            return;
                        }
                        for (const QString& f : more)
                            std::printf("%s: known: %s\n", qPrintable(picture), qPrintable(f));
                    };
                    if (checkTexts)
                        addChecked(
                            QStringLiteral("texts"),
                            qv::foreignTextFindings(qv::shownTexts(window, texts), alikeInEveryLanguage()));
                    if (checkScrollBars)
                        addChecked(QStringLiteral("scrollbars"), qv::platformScrollBarFindings(window));
                    for (const QString& f : found) {
                        std::printf("%s: %s\n", qPrintable(picture), qPrintable(f));
                        ++findings;
                    }
                    if (listCuts)
                        for (const qv::DrawnText& t : texts)
                            if (t.elided() && !t.figure)
                                std::printf("%s: cut \"%s\" drawn as \"%s\" in %s\n", qPrintable(picture),
                                            qPrintable(t.text), qPrintable(t.shown), qPrintable(t.where));
                }
                overlay->closeAll();
                delete window;
                settle(10);
            }
        }
    }
    if (checkOnly) {
        std::printf("quorvel_screens: %d pictures checked\n", drawn);
    } else {
        std::printf("quorvel_screens: %d pictures in %s\n", drawn, qPrintable(out));
    }
    if (findings > 0) {
        std::printf("quorvel_screens: %d findings\n", findings);
        return 1;
    }
    return 0;
}
