/*
 * Bridges the pipe and the actions: a payload read from the link is parsed as JSON and handed to
 * the actions by method name, and the answer goes back with the request's id. Events and log lines
 * leave through the same send(), as method "message" with an empty id. Shutdown is put off to the
 * event loop, while a crash ends the process at once.
 */
#include "core_app.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdlib>

namespace core {

CoreApp::CoreApp(Fault fault, QObject* parent)
    : QObject(parent), fault_(fault),
      log_([this](const std::string& type, Json data) { sendEvent(type, std::move(data)); }) {
    actions_ = std::make_unique<Actions>(
        log_, [this](const std::string& type, Json data) { sendEvent(type, std::move(data)); });
    actions_->onShutdown = [this] { quitSoon(0); };
    actions_->onCrash = [this] {
        // SIGKILL runs no handlers or destructors, so pending output has to be pushed out first.
        link_.flush();
#ifdef Q_OS_UNIX
        std::raise(SIGKILL); // an abrupt end without a core dump
#endif
        std::abort();
    };
    connect(&link_, &PipeLink::message, this, &CoreApp::onMessage);
    connect(&link_, &PipeLink::closed, this, [] { QCoreApplication::exit(0); });
}

bool CoreApp::start(const QString& pipeName, QString* error) {
    if (fault_ == Fault::noConnect) {
        // Stays away from the pipe, for a while only: a start that never connects is what this is for.
        QTimer::singleShot(120'000, [] { QCoreApplication::exit(1); });
        return true;
    }
    return link_.open(pipeName, error);
}

void CoreApp::onMessage(const QByteArray& payload) {
    if (fault_ == Fault::silent) return;
    // With exceptions off, malformed text gives a discarded value, which fails the object test
    // just as an array would.
    const Json request = Json::parse(payload.constBegin(), payload.constEnd(), nullptr, false);
    if (!request.is_object()) {
        log_.warning(QStringLiteral("Dropped a request that is not a JSON object"));
        return;
    }
    // Read as Json first: value() with a text default throws when the member is, say, a number.
    // Such a method becomes empty text.
    const std::string method =
        request.value("method", Json("")).is_string() ? request.value("method", "") : "";
    const Json id = request.value("id", Json());
    const Json data = request.value("data", Json());
    // A reply must name a method the client knows; an unknown one is answered under "message".
    const std::string replyMethod = Actions::isMethod(method) ? method : "message";
    // Copies of the callback share this flag, so a second answer to the same request is dropped.
    auto answered = std::make_shared<bool>(false);
    actions_->handle(method, data, [this, replyMethod, id, answered](Json result, bool ok) {
        if (*answered) return;
        *answered = true;
        send(replyMethod, id, std::move(result), ok);
    });
}

void CoreApp::send(const std::string& method, const Json& id, Json data, bool ok) {
    Json reply = Json::object();
    reply["method"] = method;
    reply["data"] = std::move(data);
    reply["id"] = id;
    reply["code"] = ok ? 0 : -1;
    link_.send(QByteArray::fromStdString(jsonText(reply)));
}

void CoreApp::sendEvent(const std::string& type, Json data) {
    if (fault_ == Fault::silent) return;
    send("message", "", Json{{"type", type}, {"data", std::move(data)}}, true);
}

void CoreApp::quitSoon(int code) {
    // The zero timer lets the running handler return first, so a reply it still sends comes before
    // the flush and the close.
    QTimer::singleShot(0, this, [this, code] {
        link_.flush();
        link_.close();
        QCoreApplication::exit(code);
    });
}

} // namespace core
