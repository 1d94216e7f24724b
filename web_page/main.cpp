// One web page in a window of its own, driven by the client over the standard streams: JSON objects, one a
// line. Nothing of the page is kept: the profile is off the record, and the process ends when its standard
// input closes (or is killed: there is nothing to save).
//
// From the client:
//   {"op":"open","pages":[...],"channel":"name","script":"...","background":"#rrggbb"}  once, first
//       pages: the main-frame addresses the page may go to; an entry is an origin (any path on it) or an
//       origin with a path (that path alone). channel: the name of the web channel object whose
//       post(text) reaches the client; script: run in the main frame at document creation, after the web
//       channel's library when there is a channel.
//   {"op":"load","url":"..."}
//   {"op":"show","x":..,"y":..,"w":..,"h":..}  shows the window (at that place unless the client took it in)
//   {"op":"hide"}
//   {"op":"certificate","id":n,"accept":bool}  the answer to a certificate event
// To the client:
//   {"ev":"window","id":n}               the native window, made but not shown, for the client to take in
//   {"ev":"load","status":"started|succeeded|failed|stopped","url":"...","error":"...","code":n}
//   {"ev":"url","url":"..."}
//   {"ev":"paint","url":"...","first":t,"contentful":t}   once a page has painted its first content: when it
//       painted first and first painted content, in milliseconds since the epoch (the benches time pages by
//       it)
//   {"ev":"message","text":"...","url":"..."}   a post on the channel, with the page's address at that time
//   {"ev":"open","url":"...","kind":"navigation|window"}   refused here; the client may open it elsewhere
//   {"ev":"certificate","id":n,"url":"...","chain":["PEM",...]}   held until the client answers
//   {"ev":"fatal","error":"..."}         before the process ends by itself

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <map>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The web engine frees some objects through a base of another size; that is inside its library, not here.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

using Json = nlohmann::json;

// Page posts over this size are dropped here; a line from the client over this size ends the process.
constexpr qsizetype kPageMessageCap = 256 * 1024;
constexpr size_t kClientLineCap = 4 * 1024 * 1024;

int protocolFd = -1;

void send(const Json& event) {
    const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(protocolFd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(0); // the client is gone
        data += n;
        left -= static_cast<size_t>(n);
    }
}

std::string text(const QString& s) {
    return s.toStdString();
}

int defaultPort(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool pageAllowed(const QUrl& url, const QList<QUrl>& pages) {
    for (const QUrl& p : pages) {
        if (p.scheme() != url.scheme() || p.host().compare(url.host(), Qt::CaseInsensitive) != 0 ||
            defaultPort(p) != defaultPort(url))
            continue;
        if (p.path().isEmpty() || p.path() == QLatin1String("/") || p.path() == url.path()) return true;
    }
    return false;
}

class PageBridge : public QObject {
    Q_OBJECT
public:
    explicit PageBridge(std::function<void(const QString&)> onPost, QObject* parent)
        : QObject(parent), onPost_(std::move(onPost)) {}
public slots:
    void post(const QString& message) { onPost_(message); }

private:
    std::function<void(const QString&)> onPost_;
};

class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QList<QUrl> pages) : QWebEnginePage(profile), pages_(std::move(pages)) {
        connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
            send({{"ev", "open"}, {"url", text(request.requestedUrl().toString())}, {"kind", "window"}});
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame || pageAllowed(url, pages_)) return true;
        send({{"ev", "open"}, {"url", text(url.toString())}, {"kind", "navigation"}});
        return false;
    }

private:
    QList<QUrl> pages_;
};

class PageProgram : public QObject {
public:
    PageProgram() : input_(STDIN_FILENO, QSocketNotifier::Read) {
        ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        connect(&input_, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    void readInput() {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n == 0) ::_exit(0); // the client closed its end: nothing to keep
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                ::_exit(0);
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        size_t at;
        while ((at = buffer_.find('\n')) != std::string::npos) {
            const std::string line = buffer_.substr(0, at);
            buffer_.erase(0, at + 1);
            const Json op = Json::parse(line, nullptr, false);
            if (op.is_object()) handle(op);
        }
        if (buffer_.size() > kClientLineCap) fail("a request over the size limit");
    }

    static QString str(const Json& op, const char* key) {
        const auto it = op.find(key);
        return it != op.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    }
    static int num(const Json& op, const char* key) {
        const auto it = op.find(key);
        return it != op.end() && it->is_number_integer() ? it->get<int>() : 0;
    }

    void handle(const Json& op) {
        const QString name = str(op, "op");
        if (name == QLatin1String("open")) {
            open(op);
        } else if (!view_) {
            return; // nothing before the page
        } else if (name == QLatin1String("load")) {
            page_->load(QUrl(str(op, "url")));
        } else if (name == QLatin1String("show")) {
            if (op.contains("w")) view_->setGeometry(num(op, "x"), num(op, "y"), num(op, "w"), num(op, "h"));
            view_->show();
        } else if (name == QLatin1String("hide")) {
            view_->hide();
        } else if (name == QLatin1String("certificate")) {
            const auto it = held_.find(num(op, "id"));
            if (it == held_.end()) return;
            QWebEngineCertificateError& error = it->second;
            const auto acceptIt = op.find("accept");
            if (acceptIt != op.end() && acceptIt->is_boolean() && acceptIt->get<bool>())
                error.acceptCertificate();
            else
                error.rejectCertificate();
            held_.erase(it);
        }
    }

    void open(const Json& op) {
        if (view_) return;
        QList<QUrl> pages;
        if (const auto it = op.find("pages"); it != op.end() && it->is_array())
            for (const Json& p : *it)
                if (p.is_string()) pages << QUrl(QString::fromStdString(p.get<std::string>()));
        profile_ = new QWebEngineProfile(this); // no storage name: off the record
        page_ = new Page(profile_, pages);
        const QString channelName = str(op, "channel");
        QString script;
        if (!channelName.isEmpty()) {
            auto* channel = new QWebChannel(page_);
            channel->registerObject(channelName, new PageBridge(
                                                     [this](const QString& message) {
                                                         if (message.size() > kPageMessageCap) return;
                                                         send({{"ev", "message"},
                                                               {"text", text(message)},
                                                               {"url", text(page_->url().toString())}});
                                                     },
                                                     channel));
            page_->setWebChannel(channel, QWebEngineScript::MainWorld);
            QFile lib(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
            if (lib.open(QIODevice::ReadOnly)) script = QString::fromUtf8(lib.readAll()) + QLatin1Char('\n');
        }
        script += str(op, "script");
        if (!script.trimmed().isEmpty()) {
            QWebEngineScript injected;
            injected.setName(QStringLiteral("quorvelPage"));
            injected.setInjectionPoint(QWebEngineScript::DocumentCreation);
            injected.setWorldId(QWebEngineScript::MainWorld);
            injected.setRunsOnSubFrames(false);
            injected.setSourceCode(script);
            page_->scripts().insert(injected);
        }
        const QColor background(str(op, "background"));
        if (background.isValid()) page_->setBackgroundColor(background);
        connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            ++document_;
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) askPaint(document_, 0);
            static const char* const names[] = {"started", "stopped", "succeeded", "failed"};
            const int status = static_cast<int>(info.status());
            Json e{{"ev", "load"},
                   {"status", status >= 0 && status < 4 ? names[status] : "stopped"},
                   {"url", text(info.url().toString())}};
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                e["error"] = text(info.errorString());
                e["code"] = info.errorCode();
            }
            send(e);
        });
        connect(page_, &QWebEnginePage::urlChanged, this, [](const QUrl& url) {
            send({{"ev", "url"}, {"url", text(url.toString())}});
        });
        connect(page_, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
            if (!error.isOverridable()) {
                error.rejectCertificate();
                return;
            }
            error.defer();
            const int id = ++lastCertificate_;
            Json chain = Json::array();
            for (const QSslCertificate& c : error.certificateChain())
                chain.push_back(c.toPem().toStdString());
            held_.emplace(id, error);
            send(
                {{"ev", "certificate"}, {"id", id}, {"url", text(error.url().toString())}, {"chain", chain}});
        });
        view_ = new QWebEngineView;
        // A window without a frame that the client takes into its own window where it can.
        view_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        view_->setAttribute(Qt::WA_ShowWithoutActivating);
        view_->setPage(page_);
        send({{"ev", "window"}, {"id", static_cast<qulonglong>(view_->winId())}});
    }

    // The page's paint timing, read in a world of its own (the page's scripts cannot change it) until it has
    // painted content; a later load ends the asking.
    void askPaint(int document, int attempt) {
        static const QString script = QStringLiteral(
            "(function () { var r = {}, e = performance.getEntriesByType('paint');"
            " for (var i = 0; i < e.length; i++) r[e[i].name] = performance.timeOrigin + e[i].startTime;"
            " return r; })()");
        page_->runJavaScript(
            script, QWebEngineScript::ApplicationWorld, [this, document, attempt](const QVariant& v) {
                if (document != document_) return;
                const QVariantMap times = v.toMap();
                const QVariant contentful = times.value(QStringLiteral("first-contentful-paint"));
                if (contentful.isValid()) {
                    send({{"ev", "paint"},
                          {"url", text(page_->url().toString())},
                          {"first", times.value(QStringLiteral("first-paint"), contentful).toDouble()},
                          {"contentful", contentful.toDouble()}});
                    return;
                }
                if (attempt < 100)
                    QTimer::singleShot(50, this,
                                       [this, document, attempt] { askPaint(document, attempt + 1); });
            });
    }

    [[noreturn]] void fail(const char* why) {
        send({{"ev", "fatal"}, {"error", why}});
        ::_exit(1);
    }

    QSocketNotifier input_;
    std::string buffer_;
    QWebEngineProfile* profile_ = nullptr;
    Page* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    std::map<int, QWebEngineCertificateError> held_;
    int lastCertificate_ = 0;
    int document_ = 0; // counts load changes
};

} // namespace

int main(int argc, char** argv) {
#if defined(__linux__)
    // It goes with the client even when it cannot read its input any more (a hung engine).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;
#endif
    // The protocol keeps the standard output to itself: whatever the libraries print goes to the error
    // stream.
    protocolFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protocolFd < 0) return 2;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    // The engine's sandbox cannot run as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    PageProgram program;
    return app.exec();
}

#include "main.moc"
