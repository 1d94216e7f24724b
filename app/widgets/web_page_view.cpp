/*
 * Runs a page program as a child process and shows its window in this widget. Both sides speak
 * JSON lines: send() writes one op a line to its standard input, and readEvents() cuts its
 * standard output into lines that handle() turns into signals, a certificate answer or a window to
 * take over. process_ and hasWindow_ carry the state: process_ is null when nothing runs, and
 * hasWindow_ is true from the window event until dropWindow(). An end that was not asked for goes
 * through onFinished(), which cleans up with stop() before it emits ended.
 */
#include "widgets/web_page_view.h"

#include "storage/path.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace qv {

namespace {

// A line of the program over this is a fault of the program: it is ended.
constexpr qint64 kWebPageLineCap = 4 * 1024 * 1024;

// A missing key and a value of another type both give a null string, so handle() can read string
// fields from the program without checking each one first.
QString webPageString(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Platforms whose windows can hold another process's window.
bool canEmbedForeignWindows() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("xcb") || p == QLatin1String("windows");
}

} // namespace

WebPageView::WebPageView(WebPageOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    // Without margins the embedded container covers the whole view, so the page gets the widget's
    // full size.
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
}

// stop() runs here, while the members and child widgets it works on still exist.
WebPageView::~WebPageView() {
    stop();
}

QString WebPageView::programPath() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("QuorvelPage") + AppPath::executableExtension());
}

qint64 WebPageView::processId() const {
    return process_ ? process_->processId() : 0;
}

void WebPageView::start() {
    if (process_) return;
    process_ = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The page's window must come from the display this window is on.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    process_->setProcessEnvironment(env);
    // Standard output carries the events alone: what the program prints as diagnostics goes to the
    // null device and cannot break up a JSON line.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyReadStandardOutput, this, [this] { readEvents(); });
    // A program that fails to start emits no finished signal, so that case is reported here. A
    // crash emits finished as well and is left to the handler below, which keeps it to one report.
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFinished(QStringLiteral("the page program could not be started: ") + process_->errorString());
    });
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        onFinished(status == QProcess::CrashExit ? QStringLiteral("the page program crashed")
                                                 : QStringLiteral("the page program ended (%1)").arg(code));
    });
    // start() does not wait for the program; QProcess buffers what is written meanwhile, so the
    // open op is the first line the program reads. If the failure is signalled inside start()
    // itself, stop() has already cleared process_ and send() does nothing.
    process_->start(programPath(), {});
    nlohmann::json pages = nlohmann::json::array();
    for (const QString& p : options_.pages)
        pages.push_back(p.toStdString());
    // HexArgb writes the alpha first: the default white goes out as "#ffffffff".
    send({{"op", "open"},
          {"pages", pages},
          {"channel", options_.channel.toStdString()},
          {"script", options_.script.toStdString()},
          {"background", options_.background.name(QColor::HexArgb).toStdString()}});
}

void WebPageView::stop() {
    dropWindow();
    if (!process_) return;
    QProcess* p = process_;
    // Cleared and disconnected before the kill, so the finished signal that follows never reaches
    // onFinished() and a requested stop emits no ended.
    process_ = nullptr;
    p->disconnect(this);
    if (p->state() == QProcess::NotRunning) {
        p->deleteLater(); // this may run inside one of its signals
        return;
    }
    // Nothing of an off-the-record page is kept: the program is ended at once, and the engine's own
    // processes go with it.
    p->kill();
    // Without an application object there is no event loop left to carry out a deleteLater, so the
    // process object is deleted directly.
    if (!QCoreApplication::instance()) {
        delete p;
        return;
    }
    // The process object is moved to the application because this view may be in its destructor:
    // left as a child it would be destroyed at once, and QProcess's destructor waits for a running
    // process. It deletes itself once the program has ended.
    p->setParent(QCoreApplication::instance());
    connect(p, &QProcess::finished, p, &QObject::deleteLater);
}

void WebPageView::load(const QUrl& url) {
    // url_ takes the requested address at once, and a later url event from the program overwrites
    // it. With no program running send() drops the op, so start() has to come before load().
    url_ = url;
    send({{"op", "load"}, {"url", url.toString(QUrl::FullyEncoded).toStdString()}});
}

void WebPageView::send(const nlohmann::json& op) {
    if (!process_) return;
    // The compact dump escapes line breaks inside strings, so the newline added here is the only
    // one and ends the op. Invalid UTF-8 is replaced, where the default handler would throw.
    process_->write(
        QByteArray::fromStdString(op.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + '\n');
}

void WebPageView::readEvents() {
    // process_ is tested again on each round, since handling an event can end in stop(), directly
    // or from a slot.
    while (process_ && process_->canReadLine()) {
        const QByteArray line = process_->readLine(kWebPageLineCap);
        // readLine() returns at most the cap, so a piece without its newline is a line longer than
        // 4194304 bytes.
        if (!line.endsWith('\n')) {
            onFinished(QStringLiteral("the page program sent a message over the size limit"));
            return;
        }
        // With exceptions turned off a line that is not JSON gives a discarded value, which is no
        // object and is skipped.
        const auto event =
            nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (event.is_object()) handle(event);
    }
    // What is left here is an unfinished line. The check stops one that never ends from filling
    // memory, as canReadLine() would stay false for it.
    if (process_ && process_->bytesAvailable() > kWebPageLineCap)
        onFinished(QStringLiteral("the page program sent a message over the size limit"));
}

void WebPageView::handle(const nlohmann::json& event) {
    const QString ev = webPageString(event, "ev");
    if (ev == QLatin1String("window")) {
        const auto id = event.find("id");
        // The parser stores integers from zero up as unsigned, so a negative, fractional or text
        // id is ignored.
        if (id != event.end() && id->is_number_unsigned())
            takeWindow(static_cast<quintptr>(id->get<quint64>()));
    } else if (ev == QLatin1String("load")) {
        static const QHash<QString, Load> names{{QStringLiteral("started"), Load::started},
                                                {QStringLiteral("stopped"), Load::stopped},
                                                {QStringLiteral("succeeded"), Load::succeeded},
                                                {QStringLiteral("failed"), Load::failed}};
        const auto code = event.find("code");
        // An unknown status counts as stopped, and a missing or non-integer code as 0.
        emit loadChanged(names.value(webPageString(event, "status"), Load::stopped),
                         QUrl(webPageString(event, "url")), webPageString(event, "error"),
                         code != event.end() && code->is_number_integer() ? code->get<int>() : 0);
    } else if (ev == QLatin1String("url")) {
        url_ = QUrl(webPageString(event, "url"));
    } else if (ev == QLatin1String("message")) {
        emit messagePosted(webPageString(event, "text"), QUrl(webPageString(event, "url")));
    } else if (ev == QLatin1String("open")) {
        emit openRequested(QUrl(webPageString(event, "url")));
    } else if (ev == QLatin1String("paint")) {
        // Times may come as fractions and are cut to whole milliseconds: 1500.8 becomes 1500. A
        // missing one is 0.
        const auto time = [&](const char* key) {
            const auto it = event.find(key);
            return it != event.end() && it->is_number() ? qint64(it->get<double>()) : qint64(0);
        };
        emit painted(QUrl(webPageString(event, "url")), time("first"), time("contentful"));
    } else if (ev == QLatin1String("certificate")) {
        QList<QSslCertificate> chain;
        if (const auto c = event.find("chain"); c != event.end() && c->is_array())
            for (const auto& pem : *c)
                if (pem.is_string())
                    chain += QSslCertificate::fromData(QByteArray::fromStdString(pem.get<std::string>()),
                                                       QSsl::Pem);
        // Without a policy the answer is a refusal. The event's id goes back with it, so the
        // program can tell which certificate is meant.
        const bool accept = certificates_ && certificates_(QUrl(webPageString(event, "url")), chain);
        send({{"op", "certificate"}, {"id", event.value("id", 0)}, {"accept", accept}});
    } else if (ev == QLatin1String("fatal")) {
        onFinished(webPageString(event, "error"));
    }
}

// Only the first window of a run is taken. If embedding is not possible, or fromWinId() gives
// null, container_ stays null and placeWindow() treats the page as a separate window.
void WebPageView::takeWindow(quintptr id) {
    if (hasWindow_) return;
    if (canEmbedForeignWindows()) {
        if (QWindow* foreign = QWindow::fromWinId(static_cast<WId>(id))) {
            container_ = QWidget::createWindowContainer(foreign, this);
            container_->setObjectName(QStringLiteral("webPageWindow"));
            layout()->addWidget(container_);
        }
    }
    // Must be set before placeWindow(), which does nothing without it.
    hasWindow_ = true;
    placeWindow();
    emit windowReady();
}

// Sends where the page belongs now. An embedded window is placed relative to its container, at
// 0,0; a separate one needs screen coordinates, so an 800 by 600 view at 100,200 on the screen
// sends x 100, y 200, w 800, h 600.
void WebPageView::placeWindow() {
    if (!hasWindow_) return;
    if (!isVisible()) {
        send({{"op", "hide"}});
        return;
    }
    if (container_) {
        // The program maps its window once the client's reparenting has reached the display, never as a
        // window of its own.
        QTimer::singleShot(0, this, [this] {
            // The view may have been hidden or the window dropped before the timer fires; a show
            // sent then would undo the hide.
            if (!container_ || !isVisible()) return;
            QGuiApplication::sync();
            send({{"op", "show"},
                  {"x", 0},
                  {"y", 0},
                  {"w", container_->width()},
                  {"h", container_->height()}});
        });
        return;
    }
    const QPoint at = mapToGlobal(QPoint(0, 0));
    send({{"op", "show"}, {"x", at.x()}, {"y", at.y()}, {"w", width()}, {"h", height()}});
}

void WebPageView::dropWindow() {
    // Reset even when nothing was embedded, so that the window of a next run is accepted.
    hasWindow_ = false;
    if (!container_) return;
    // Out of sight before it is let go, so that it never shows as a window of its own.
    container_->hide();
    // The container owns the foreign QWindow and deletes it too; the QPointer then turns null by
    // itself.
    delete container_;
}

// Only the first cause of an end is reported, as stop() clears process_. It runs before the
// signal, so a slot on ended may call start() again.
void WebPageView::onFinished(const QString& why) {
    if (!process_) return;
    stop();
    emit ended(why);
}

void WebPageView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    placeWindow();
}

void WebPageView::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    placeWindow();
}

void WebPageView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // An embedded window follows its container through the layout; only a separate one has to be
    // told of a new size or position.
    if (!container_) placeWindow();
}

void WebPageView::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (!container_) placeWindow();
}

} // namespace qv
