// The screen renderer: draws every screen of the client's screen registry and every element gallery to PNG
// files, in light and dark, narrow and wide, so that people can look at them. A registered screen that a
// gallery shows (seeded) is drawn by that gallery; one that none shows is drawn as it comes, under its route.
//   quorvel_screens [--out DIR] [--only NAME[,NAME...]] [--sizes 1040x760,420x800] [--themes light,dark]
//                   [--paired] [--scale 1.0] [--locale en] [--shard I/N]
//                   [--check figures,contrast,cuts,overflow,texts,literals,scrollbars,covers,themes]
//                   [--fixed FILE] [--findings FILE]
// --paired draws the n-th size in the n-th theme only; --shard draws every N-th picture from the I-th
// (0-based).
// --check reads what the window paints: "figures" fails on a number (or the text that carries one) drawn
// cut, "contrast" on text below 4.5:1 against what it is painted on, "cuts" on any other text cut or elided
// without a tooltip of it, "overflow" on a text or element past the window's edge or past a scroll area
// that cannot scroll there. "texts" fails on a shown text that another language's catalogue gives for a
// key the current one words otherwise (English where the language translates it, or a text kept from
// before a language change), "literals" on English written into the code (outside English); --fixed names
// the literals shown alike in every language. "scrollbars" fails on the platform's scroll bar anywhere,
// "covers" on a status message or a layer over an enabled control (or a message over the value it tells
// of), "themes" on a screen that looks otherwise after a live change from dark to light (and light to dark)
// than drawn afresh in that theme (it draws each picture in both themes, whatever --themes says), each
// grabbed once the blurred backdrops behind its dialogs and sheets have come (10 s at most, else a finding).
// --findings appends each finding to a file as "check<TAB>picture<TAB>locale<TAB>size<TAB>theme<TAB>finding".

#include "app_element_host.h"
#include "checks/screen_checks.h"
#include "color/dynamic_color.h"
#include "l10n/locale.h"
#include "models/config_parts.h"
#include "pages/app_screens.h"
#include "providers/state/app_state_shell.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/screen_gallery.h"
#include "widgets/scroll_bar.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Lets animations and deferred work run for ms; the loop sleeps between events (a processEvents spin would
// burn a core for every picture).
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets deferred work run until no blurred layer of the window waits for its backdrop (the worker blurs the
// page behind a layer when it opens and again after a theme change, and a busy machine makes it late), for at
// most 10 s: what still waits then, as findings.
QStringList settleBackdrops(const QWidget* window, const QString& since) {
    constexpr int kCapMs = 10000;
    QElapsedTimer waited;
    waited.start();
    QStringList pending = qv::pendingBackdrops(window);
    while (!pending.isEmpty() && waited.elapsed() < kCapMs) {
        settle(10);
        pending = qv::pendingBackdrops(window);
    }
    QStringList found;
    for (const QString& layer : pending)
        found << QStringLiteral("the backdrop of %1 was still being blurred %2 s after %3")
                     .arg(layer)
                     .arg(kCapMs / 1000)
                     .arg(since);
    return found;
}

// A screen that loops an animation for as long as it is shown (the wobbling tiles of a grid being edited) is
// never in one frame, and two windows of it at opposite frames differ by more than an animation's frame of
// the theme check allows: the check compares them with their looping animations held at their first frame.
void holdLoopingAnimations(QWidget* window) {
    for (QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>())
        if (animation->loopCount() < 0 && animation->state() != QAbstractAnimation::Stopped) {
            animation->pause();
            animation->setCurrentTime(0);
        }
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

// One picture's window: the screen over a context of its own, in a theme of its own (a live theme change
// changes that one only).
struct Picture {
    Picture(const qv::ScreenEntry& entry, const qv::ScreenRegistry& screens, QSize size, bool dark,
            double scale)
        : theme(schemeFor(dark), scale), scrollBars(theme), elements(state),
          ctx({&state, &theme, &render, nullptr, nullptr, &elements}) {
        state.notifier(qv::viewSizeProvider).setValue({double(size.width()), double(size.height())});
        window = new QWidget;
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(size);
        window->setPalette(theme.palette(window->palette()));
        window->setAutoFillBackground(true);
        overlay = new qv::OverlayHost(ctx, window);
        // Galleries may reach the frame from deferred work: it lives as long as the picture.
        frame.emplace(qv::ScreenFrame{ctx, window, overlay, &screens});
        if (QWidget* screen = entry.build(*frame)) {
            screen->setParent(window);
            screen->setGeometry(window->rect());
            screen->show();
            overlay->raise();
        }
        window->show();
    }
    ~Picture() {
        overlay->closeAll();
        delete window;
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    static qv::SchemeRoles schemeFor(bool dark) {
        return qv::buildScheme(QRgb(qv::ThemeProps::kDefaultPrimaryColor), dark,
                               qv::ColorSchemeVariant::content);
    }
    // The live change the settings' theme mode makes: the window's theme changed in place.
    void switchTheme(bool dark) {
        theme.apply(schemeFor(dark), theme.textScale());
        window->setPalette(theme.palette(window->palette()));
    }

    qv::StateContainer state;
    qv::RenderGate render;
    qv::Theme theme;
    const qv::CommonScrollBars scrollBars; // the application's bars in the scroll areas, as in the client
    qv::AppElementHost elements;
    qv::ViewContext ctx;
    QWidget* window = nullptr;
    qv::OverlayHost* overlay = nullptr;
    std::optional<qv::ScreenFrame> frame;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The sidebar's version line shows the client's version, as in the client.
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption(
        {QStringLiteral("out"), QStringLiteral("Directory of the pictures."), QStringLiteral("dir")});
    cli.addOption({QStringLiteral("only"), QStringLiteral("Screens to draw."), QStringLiteral("names")});
    cli.addOption({QStringLiteral("sizes"), QStringLiteral("Window sizes."), QStringLiteral("WxH,...")});
    cli.addOption({QStringLiteral("themes"), QStringLiteral("light and/or dark."), QStringLiteral("list")});
    cli.addOption({QStringLiteral("paired"), QStringLiteral("The n-th size in the n-th theme only.")});
    cli.addOption({QStringLiteral("scale"), QStringLiteral("Text scale."), QStringLiteral("factor")});
    cli.addOption({QStringLiteral("locale"), QStringLiteral("Interface language."), QStringLiteral("tag")});
    cli.addOption({QStringLiteral("shard"), QStringLiteral("Every N-th picture from the I-th."),
                   QStringLiteral("I/N")});
    cli.addOption({QStringLiteral("list"), QStringLiteral("Print the screen names.")});
    cli.addOption(
        {QStringLiteral("check"),
         QStringLiteral("Checks: figures, contrast, cuts, overflow, texts, literals, scrollbars, covers, "
                        "themes."),
         QStringLiteral("list")});
    cli.addOption(
        {QStringLiteral("fixed"),
         QStringLiteral("File of the literals shown alike in every language: lines \"\\\"text\\\" reason\"."),
         QStringLiteral("file")});
    cli.addOption({QStringLiteral("findings"), QStringLiteral("File the findings are appended to."),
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
    const QString localeTag =
        cli.isSet(QStringLiteral("locale")) ? cli.value(QStringLiteral("locale")) : QStringLiteral("en");
    {
        // English is loaded as a catalogue too, as the client does, so that texts looked up by a key built at
        // run time read as in the client rather than as their keys.
        const auto locale = qv::getLocaleForString(localeTag);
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
    int shard = 0, shards = 1;
    if (cli.isSet(QStringLiteral("shard"))) {
        const QStringList parts = cli.value(QStringLiteral("shard")).split(QLatin1Char('/'));
        shard = parts.value(0).toInt();
        shards = parts.value(1).toInt();
        if (parts.size() != 2 || shards < 1 || shard < 0 || shard >= shards) {
            std::fprintf(stderr, "quorvel_screens: --shard I/N with 0 <= I < N\n");
            return 2;
        }
    }

    const QStringList checks = cli.value(QStringLiteral("check")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool checkFigures = checks.contains(QStringLiteral("figures"));
    const bool checkContrast = checks.contains(QStringLiteral("contrast"));
    const bool checkCuts = checks.contains(QStringLiteral("cuts"));
    const bool checkOverflow = checks.contains(QStringLiteral("overflow"));
    const bool checkTexts = checks.contains(QStringLiteral("texts"));
    const bool checkLiterals = checks.contains(QStringLiteral("literals"));
    const bool checkScrollBars = checks.contains(QStringLiteral("scrollbars"));
    const bool checkCovers = checks.contains(QStringLiteral("covers"));
    const bool checkThemes = checks.contains(QStringLiteral("themes"));
    const bool paired = cli.isSet(QStringLiteral("paired"));
    if (paired && !checkThemes && sizes.size() != themes.size()) {
        std::fprintf(stderr, "quorvel_screens: --paired needs as many sizes as themes\n");
        return 2;
    }
    qv::TextAudit::setEnabled(!checks.isEmpty());
    QSet<QString> fixedTexts;
    if (cli.isSet(QStringLiteral("fixed"))) {
        QString error;
        fixedTexts = qv::readFixedTexts(cli.value(QStringLiteral("fixed")), &error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "quorvel_screens: %s\n", qPrintable(error));
            return 2;
        }
    }
    QFile findingsFile;
    if (cli.isSet(QStringLiteral("findings"))) {
        findingsFile.setFileName(cli.value(QStringLiteral("findings")));
        if (!findingsFile.open(QIODevice::Append | QIODevice::Text)) {
            std::fprintf(stderr, "quorvel_screens: cannot write %s\n", qPrintable(findingsFile.fileName()));
            return 2;
        }
    }

    // The pictures to draw: (screen, size, theme), this shard's share.
    struct Job {
        const qv::ScreenEntry* entry;
        QSize size;
        QString theme; // empty: both, with the live changes between them
    };
    QList<Job> jobs;
    for (const auto& entry : registry) {
        if (!only.isEmpty() && !only.contains(entry.name)) continue;
        for (int i = 0; i < sizes.size(); ++i) {
            if (checkThemes) {
                jobs.append({&entry, sizes[i], {}});
            } else if (paired) {
                jobs.append({&entry, sizes[i], themes[i]});
            } else {
                for (const QString& theme : themes)
                    jobs.append({&entry, sizes[i], theme});
            }
        }
    }

    int findings = 0;
    int drawn = 0;
    auto pictureName = [](const Job& job, const QString& theme) {
        return QStringLiteral("%1-%2-%3x%4")
            .arg(job.entry->name, theme)
            .arg(job.size.width())
            .arg(job.size.height());
    };
    // Prints each finding of one check.
    auto publish = [&](const Job& job, const QString& theme, const QString& check, const QStringList& found) {
        const QString picture = pictureName(job, theme);
        for (QString f : found) {
            f.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
            std::printf("%s: %s\n", qPrintable(picture), qPrintable(f));
            ++findings;
            if (findingsFile.isOpen())
                findingsFile.write(QStringLiteral("%1\t%2\t%3\t%4x%5\t%6\t%7\n")
                                       .arg(check, job.entry->name, localeTag)
                                       .arg(job.size.width())
                                       .arg(job.size.height())
                                       .arg(theme, f)
                                       .toUtf8());
        }
        if (findingsFile.isOpen()) findingsFile.flush();
    };
    // Draws a settled picture (saved with --out) and runs the checks on it; the grab when keep asks for it.
    // What the checks find in a picture as it is painted now: (check, findings) pairs.
    auto runChecks = [&](const QWidget* window) {
        QList<std::pair<QString, QStringList>> results;
        qv::TextAudit::take();
        const QList<qv::PaintedText> painted = qv::paintedTexts(const_cast<QWidget*>(window));
        const QList<qv::DrawnText> audited = qv::TextAudit::take();
        if (checkFigures)
            results.append({QStringLiteral("figures"), qv::textAuditFindings(audited, false, true)});
        if (checkContrast)
            results.append({QStringLiteral("contrast"), qv::textAuditFindings(audited, true, false)});
        if (checkCuts)
            results.append({QStringLiteral("cuts"), qv::cutTextFindings(window, painted, audited)});
        if (checkOverflow)
            results.append({QStringLiteral("overflow"), qv::overflowFindings(window, painted)});
        if (checkTexts || checkLiterals) {
            const QList<qv::ShownText> shown = qv::shownTexts(window, audited);
            if (checkTexts)
                results.append({QStringLiteral("texts"), qv::foreignTextFindings(shown, fixedTexts)});
            if (checkLiterals)
                results.append(
                    {QStringLiteral("literals"), qv::literalTextFindings(shown, painted, fixedTexts)});
        }
        if (checkScrollBars)
            results.append({QStringLiteral("scrollbars"), qv::platformScrollBarFindings(window)});
        if (checkCovers) results.append({QStringLiteral("covers"), qv::coveredControlFindings(window)});
        return results;
    };
    // Draws a settled picture (saved with --out) and runs the checks on it; the grab when keep asks for it.
    auto drawAndCheck = [&](const Job& job, const QString& theme, Picture& picture, bool keep) -> QImage {
        QImage image;
        if (!checkOnly || keep) {
            qv::TextAudit::take();
            image = picture.window->grab().toImage();
            qv::TextAudit::take();
            if (!checkOnly) {
                const QString file = QDir(out).filePath(pictureName(job, theme) + QStringLiteral(".png"));
                if (!image.save(file)) {
                    std::fprintf(stderr, "quorvel_screens: cannot write %s\n", qPrintable(file));
                    std::exit(1);
                }
            }
        }
        ++drawn;
        if (checks.isEmpty()) return image;
        auto results = runChecks(picture.window);
        // On a busy machine a transition may still be under way: a finding counts when it outlasts a while
        // more.
        const bool anyNew =
            std::any_of(results.begin(), results.end(), [](const auto& r) { return !r.second.isEmpty(); });
        if (anyNew) {
            settle(1000);
            results = runChecks(picture.window);
        }
        for (const auto& [check, found] : results)
            publish(job, theme, check, found);
        return image;
    };

    for (int index = 0; index < jobs.size(); ++index) {
        if (index % shards != shard) continue;
        const Job& job = jobs[index];
        if (!job.theme.isEmpty()) {
            Picture picture(*job.entry, screens, job.size, job.theme == QLatin1String("dark"), scale);
            settle(450);
            drawAndCheck(job, job.theme, picture, false);
        } else {
            // One window drawn afresh in each theme, then each changed live to the other one's theme and
            // drawn again: the dark one must look as the fresh light one, and the light one as the fresh
            // dark. A round gives (dark to light, light to dark) findings; the first also checks the fresh
            // pictures.
            const QString light = QStringLiteral("light"), dark = QStringLiteral("dark");
            auto round = [&](int wait, bool checkFresh) {
                Picture darkPicture(*job.entry, screens, job.size, true, scale);
                Picture lightPicture(*job.entry, screens, job.size, false, scale);
                settle(wait);
                // The fresh dark picture is what the light one changed to dark must look as, and the other
                // way round.
                const QString shown = QStringLiteral("the window was shown");
                std::pair<QStringList, QStringList> late{settleBackdrops(lightPicture.window, shown),
                                                         settleBackdrops(darkPicture.window, shown)};
                auto fresh = [&](const QString& theme, Picture& picture) {
                    holdLoopingAnimations(picture.window);
                    if (checkFresh) return drawAndCheck(job, theme, picture, true);
                    qv::TextAudit::take();
                    const QImage image = picture.window->grab().toImage();
                    qv::TextAudit::take();
                    return image;
                };
                const QImage freshDark = fresh(dark, darkPicture);
                const QImage freshLight = fresh(light, lightPicture);
                darkPicture.switchTheme(false);
                lightPicture.switchTheme(true);
                settle(wait);
                const QString changed = QStringLiteral("the theme change");
                late.first << settleBackdrops(darkPicture.window, changed);
                late.second << settleBackdrops(lightPicture.window, changed);
                holdLoopingAnimations(darkPicture.window);
                holdLoopingAnimations(lightPicture.window);
                qv::TextAudit::take();
                std::pair<QStringList, QStringList> found{
                    qv::themeChangeFindings(lightPicture.window, freshLight,
                                            darkPicture.window->grab().toImage()),
                    qv::themeChangeFindings(darkPicture.window, freshDark,
                                            lightPicture.window->grab().toImage())};
                qv::TextAudit::take();
                found.first = late.first + found.first;
                found.second = late.second + found.second;
                return found;
            };
            auto found = round(450, true);
            // On a busy machine a transition may still be under way in one of the pictures: a difference
            // counts when a second round, given more time to settle, shows it too.
            if (!found.first.isEmpty() || !found.second.isEmpty()) found = round(1450, false);
            publish(job, QStringLiteral("dark-to-light"), QStringLiteral("themes"), found.first);
            publish(job, QStringLiteral("light-to-dark"), QStringLiteral("themes"), found.second);
        }
        settle(10);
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
