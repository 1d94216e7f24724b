/*
 * Runs the core as a child process and plays its client over a local socket, and offers small
 * loopback servers and external proxies as targets for traffic. The harness listens first, then
 * starts the core and waits for it to connect back; init() and then setup() follow before most
 * configuration calls. Incoming frames are sorted by id into replies and events, which the request
 * and wait methods look up by polling. Sockets are served by signal handlers, so nothing arrives
 * unless the event loop runs, which the waits through qvtest::waitUntil provide for.
 */
#include "core_harness.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace coretest {

CoreHarness::CoreHarness(const QStringList& env) {
    // A random number below 2^30 in base 36 adds at most six characters, which keeps the name
    // short and makes a clash between harnesses running side by side unlikely.
    pipeName_ = QString::fromLatin1(qv::pipe::kPipePrefix) +
                QString::number(QRandomGenerator::global()->bounded(1u << 30), 36);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : env) {
        // Splits at the first '=' only, so a value may contain more of them: "A=b=c" sets A to
        // "b=c".
        const qsizetype eq = entry.indexOf('=');
        environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

// Some tests leave the core running on purpose, so it is killed here. Waiting for its end keeps
// QProcess from being destroyed while the child still runs.
CoreHarness::~CoreHarness() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    server_.close();
}

// The server must listen before the process starts, or the core could try to connect to a socket
// that is not there yet. After a timeout the result is false but the process keeps running.
bool CoreHarness::start(int timeoutMs) {
    if (!qv::pipe::ensurePipeRunDir(pipeName_)) return false;
    const QString path = qv::pipe::pipeNameToLocalPath(pipeName_);
    // On Unix a socket file left by a crashed run would make listen() fail, so it is removed
    // first.
    QLocalServer::removeServer(path);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path)) return false;
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
        peer_ = server_.nextPendingConnection();
        QObject::connect(peer_, &QLocalSocket::readyRead, peer_, [this] { readFrames(); });
        // Bytes may have arrived before readyRead was connected, and no signal would report them
        // again, so they are read at once.
        readFrames();
    });
    process_.start(qvtest::binDir() + "/QuorvelCore", {pipeName_});
    return qvtest::waitUntil([this] { return peer_ != nullptr; }, timeoutMs);
}

void CoreHarness::closePeer() {
    if (peer_) peer_->disconnectFromServer();
}

// One read can end in the middle of a frame or hold several, so the reader is fed whatever came
// and then drained until it has no further frame.
void CoreHarness::readFrames() {
    reader_.feed(peer_->readAll());
    while (auto frame = reader_.next()) {
        // With exceptions turned off, bad JSON gives a discarded value, which is not an object and
        // is skipped by the next line.
        Json message = Json::parse(frame->payload.toStdString(), nullptr, false);
        if (!message.is_object()) continue;
        // An empty id marks an event, and any other text id marks a reply. A message without a
        // text id is dropped.
        if (message.value("id", Json()) == "") {
            events_.push_back(message.value("data", Json()));
        } else if (message.contains("id") && message.at("id").is_string()) {
            replies_[message.at("id").get<std::string>()] = message;
        }
    }
}

// The counter makes each id unique, so two calls of the same method cannot take each other's
// reply. peer_ must be set, which request() checks beforehand.
std::string CoreHarness::send(const std::string& method, const Json& data) {
    const std::string id = method + "#" + std::to_string(++counter_);
    const Json action = {{"method", method}, {"data", data}, {"id", id}};
    peer_->write(qv::pipe::encodeFrame(qv::pipe::FrameType::data, QByteArray::fromStdString(action.dump())));
    return id;
}

Json CoreHarness::waitReply(const std::string& id, int timeoutMs) {
    if (!qvtest::waitUntil([&] { return replies_.count(id) > 0; }, timeoutMs)) return nullptr;
    return replies_.at(id);
}

Json CoreHarness::request(const std::string& method, const Json& data, int timeoutMs) {
    if (!peer_) return nullptr;
    return waitReply(send(method, data), timeoutMs);
}

// Null can mean no connection, a timeout or a reply without data. A test that has to tell these
// apart, or needs the code, uses request().
Json CoreHarness::call(const std::string& method, const Json& data, int timeoutMs) {
    const Json reply = request(method, data, timeoutMs);
    return reply.is_object() ? reply.value("data", Json()) : Json();
}

// Events are not removed when found and the search starts at the oldest, so waiting twice for the
// same type gives the same event unless pred tells them apart. Null means none came in time.
Json CoreHarness::waitEvent(const std::string& type, const std::function<bool(const Json&)>& pred,
                            int timeoutMs) {
    Json found;
    qvtest::waitUntil(
        [&] {
            for (const auto& e : events_) {
                if (e.value("type", "") == type && (!pred || pred(e.value("data", Json())))) {
                    found = e.value("data", Json());
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool CoreHarness::init() {
    const Json params = {{"home-dir", home().toStdString()}, {"version", 1}};
    return call("initClash", params.dump()) == true;
}

// Returns the core's complaint, or an empty text on success. The file is closed before the request
// so that the core reads all of it. The parameters travel as JSON text inside data, hence the
// dump().
std::string CoreHarness::setup(const std::string& yaml, const Json& selected) {
    QFile file(homeFile("config.yaml"));
    if (!file.open(QIODevice::WriteOnly)) return "cannot write config.yaml";
    file.write(QByteArray::fromStdString(yaml));
    file.close();
    const Json params = {{"selected-map", selected}, {"test-url", "http://127.0.0.1:9/"}};
    const Json reply = call("setupConfig", params.dump());
    return reply.is_string() ? reply.get<std::string>() : "no reply";
}

HttpTarget::HttpTarget(QByteArray body, QByteArray headers)
    : body_(std::move(body)), headers_(std::move(headers)) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            // A request may arrive in pieces, so each connection gathers its own in a buffer that
            // lives as long as its handler. The answer waits for the blank line that ends the
            // headers.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                buffer->append(s->readAll());
                if (!buffer->contains("\r\n\r\n")) return;
                requests_.push_back(*buffer);
                s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_.size()) + "\r\n" +
                         headers_ + "Connection: close\r\n\r\n" + body_);
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

QString HttpTarget::url(const QString& path) const {
    // The path is filled in last, so a percent sign in it is not taken for a placeholder.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

EchoTarget::EchoTarget() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            ++accepted_;
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

// Can return more than n bytes, or fewer after a timeout, so the caller has to check the size.
QByteArray readAtLeast(QTcpSocket& socket, qsizetype n, int timeoutMs) {
    QByteArray out;
    qvtest::waitUntil(
        [&] {
            out.append(socket.readAll());
            return out.size() >= n;
        },
        timeoutMs);
    return out;
}

} // namespace coretest

namespace coretest {

CountingSink::CountingSink() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            // The address is copied now because a socket no longer reports its peer once it has
            // disconnected, and both counts are kept under it.
            const QString from = s->peerAddress().toString();
            ++accepted_[from];
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, from] {
                const QByteArray data = s->readAll();
                received_[from] += data.size();
                s->write(data);
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

// Looks the address up without inserting it, so one that never connected gives 0.
qint64 CountingSink::received(const QString& from) const {
    auto it = received_.find(from);
    return it == received_.end() ? 0 : it->second;
}

int CountingSink::accepted(const QString& from) const {
    auto it = accepted_.find(from);
    return it == accepted_.end() ? 0 : it->second;
}

int CountingSink::acceptedTotal() const {
    int n = 0;
    for (const auto& [from, count] : accepted_)
        n += count;
    return n;
}

ThirdPartyProxy::ThirdPartyProxy(Kind kind, QString outgoing, QString user, QString password)
    : kind_(kind), outgoing_(std::move(outgoing)), user_(std::move(user)), password_(std::move(password)) {}

ThirdPartyProxy::~ThirdPartyProxy() {
    kill();
}

bool ThirdPartyProxy::available(Kind kind) {
    return !QStandardPaths::findExecutable(kind == Kind::socks5 ? "microsocks" : "tinyproxy").isEmpty();
}

bool ThirdPartyProxy::start() {
    port_ = freePort();
    QStringList args;
    QString program;
    if (kind_ == Kind::socks5) {
        program = QStringLiteral("microsocks");
        args << "-i"
             << "127.0.0.1"
             << "-p" << QString::number(port_) << "-b" << outgoing_;
        if (!user_.isEmpty()) args << "-u" << user_ << "-P" << password_;
    } else {
        program = QStringLiteral("tinyproxy");
        QFile conf(dir_.file("tinyproxy.conf"));
        if (!conf.open(QIODevice::WriteOnly)) return false;
        QByteArray text = "Port " + QByteArray::number(port_) + "\nListen 127.0.0.1\nBind " +
                          outgoing_.toUtf8() +
                          "\nTimeout 600\nMaxClients 400\nAllow 127.0.0.1\nLogLevel Connect\nLogFile \"" +
                          dir_.file("tinyproxy.log").toUtf8() + "\"\nDisableViaHeader Yes\n";
        if (!user_.isEmpty()) text += "BasicAuth " + user_.toUtf8() + " " + password_.toUtf8() + "\n";
        conf.write(text);
        conf.close();
        // -d keeps tinyproxy in the foreground. Otherwise it would detach, and kill() would no
        // longer reach it.
        args << "-d"
             << "-c" << conf.fileName();
    }
    process_.setStandardOutputFile(QProcess::nullDevice()); // a line per connection
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(program, args);
    if (!process_.waitForStarted(5000)) return false;
    // A started process may not be listening yet, so connections are tried until one succeeds or
    // five seconds have passed.
    return qvtest::waitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            return probe.waitForConnected(200);
        },
        5000);
}

void ThirdPartyProxy::kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

std::string ThirdPartyProxy::yaml(const std::string& name, const std::optional<std::string>& password) const {
    std::string line = "{name: " + name + ", type: " + (kind_ == Kind::socks5 ? "socks5" : "http") +
                       ", server: 127.0.0.1, port: " + std::to_string(port_);
    if (!user_.isEmpty()) {
        line += ", username: " + user_.toStdString() +
                ", password: " + password.value_or(password_.toStdString());
    }
    return line + "}";
}

} // namespace coretest
