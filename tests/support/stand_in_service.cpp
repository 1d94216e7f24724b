/*
 * Runs a helper program as a child process and talks to it over two channels: a READY line of JSON
 * on its standard output, and small HTTP requests to a loopback port which that JSON names. A
 * successful start() fills ready_, from which the getters and the client environment are read, so
 * it has to come before control() and the calls built on it. control() leaves the HTTP status in
 * lastStatus_, which some of those callers check next. The child's standard error is passed on
 * while the waits run, and its tail is kept for the message of a failed start.
 */
#include "support/stand_in_service.h"

#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace qvtest {

StandInService::StandInService(QStringList args) : args_(std::move(args)) {}

// The child ends first, then the environment goes back to what applyClientEnv() found.
StandInService::~StandInService() {
    stop();
    for (auto it = savedEnv_.begin(); it != savedEnv_.end(); ++it) {
        if (it.value()) {
            qputenv(it.key().toLocal8Bit().constData(), *it.value());
        } else {
            // An empty optional means the variable was not set before; putting back an empty value
            // would leave it set.
            qunsetenv(it.key().toLocal8Bit().constData());
        }
    }
}

namespace {

// The last whole lines of a stream, at most this many bytes of them.
constexpr qsizetype kTailBytes = 4096;

// Cutting at a byte count usually lands inside a line, so the rest of that line goes too: of 5000
// bytes the last 4096 stay, less what precedes their first newline. Without a newline indexOf
// gives -1, remove() takes 0 bytes and the cut text stays whole.
void keepTail(QByteArray& tail, const QByteArray& more) {
    tail += more;
    if (tail.size() <= kTailBytes) return;
    tail = tail.right(kTailBytes);
    tail.remove(0, tail.indexOf('\n') + 1);
}

QString shownTail(const QByteArray& tail) {
    const QByteArray text = tail.trimmed();
    return text.isEmpty() ? QStringLiteral("(nothing)") : QString::fromUtf8(text);
}

// What a process that is still running is doing: its scheduler state and CPU time so far (a slow start
// on a loaded machine from a stuck one), and the programs it waits on.
QString processSnapshot(qint64 pid) {
    QFile statFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!statFile.open(QIODevice::ReadOnly)) return QStringLiteral("no /proc entry");
    // The command name may itself hold spaces or parentheses, so fields are counted from the last
    // closing one.
    const QByteArray stat = statFile.readAll();
    // After the command's closing parenthesis: state, then utime and stime as the 12th and 13th fields.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    // With the state at index 0, utime and stime sit at 11 and 12: 150 and 50 ticks at 100 a
    // second give 2.00 s. A line too short for both shows -1.
    const double cpuSeconds =
        fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) / ticks : -1;
    QString out = QStringLiteral("state %1, %2 s of CPU")
                      .arg(QString::fromLatin1(fields.value(0)))
                      .arg(cpuSeconds, 0, 'f', 2);
    // The kernel lists children per thread; the pid used as thread id picks the main thread's.
    QFile childrenFile(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QStringList children;
    if (childrenFile.open(QIODevice::ReadOnly))
        for (const QByteArray& child : childrenFile.readAll().split(' ')) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(child.trimmed())));
            // A separator at the end of the list yields an empty piece, and a child may have ended
            // since the list was read; both are passed over.
            if (child.trimmed().isEmpty() || !cmdline.open(QIODevice::ReadOnly)) continue;
            // Arguments in cmdline are separated by NUL bytes; the first three are enough to
            // recognise a program.
            const QList<QByteArray> argv = cmdline.readAll().split('\0');
            children << QString::fromLocal8Bit(argv.mid(0, 3).join(' '));
        }
    if (!children.isEmpty()) out += QStringLiteral("; running ") + children.join(QStringLiteral(", "));
    return out;
}

} // namespace

bool StandInService::start(int timeoutMs) {
    const QString program = QDir(binDir()).filePath(QStringLiteral("quorvel_stand_in_service"));
    QElapsedTimer clock;
    clock.start();
    process_.setProgram(program);
    process_.setArguments(QStringList{QStringLiteral("--watch-stdin")} + args_);
    // Its standard error still reaches the test's, and its last lines are at hand for a failed start.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // This fires inside the blocking waits below, so no running event loop is needed for errors to
    // appear.
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_, [this] { forwardErrors(); });
    process_.start();
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program, process_.errorString());
        return false;
    }
    QByteArray printed;
    for (;;) {
        // canReadLine() holds back a line until its newline is there, so a READY line that arrives
        // in pieces is not parsed early.
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine();
            if (!line.startsWith("READY ")) {
                keepTail(printed, line);
                continue;
            }
            // 6 is the length of "READY ". With exceptions off, bad JSON gives a discarded value,
            // which is not an object and falls through to the error.
            ready_ = Json::parse(line.mid(6).trimmed().toStdString(), nullptr, false);
            if (ready_.is_object()) return true;
            error_ = QStringLiteral("unreadable READY line: %1").arg(QString::fromUtf8(line.trimmed()));
            return false;
        }
        // The bound covers the whole start, not one read: with 20000 ms allowed and 3000 gone, the
        // next wait gets 17000.
        const qint64 left = timeoutMs - clock.elapsed();
        // A process that ended has handed over all it printed: the lines above were its last.
        if (process_.state() == QProcess::NotRunning || left <= 0) break;
        // The result is not needed: after data, a timeout or an exit, the loop looks at the buffer
        // and the state again.
        process_.waitForReadyRead(int(left));
    }
    // Adds a last piece that had no newline, which the loop could not take as a line.
    keepTail(printed, process_.readAllStandardOutput());
    forwardErrors();
    QString what;
    if (process_.state() != QProcess::NotRunning)
        what = QStringLiteral("still running after %1 ms (%2)")
                   .arg(clock.elapsed())
                   .arg(processSnapshot(process_.processId()));
    else if (process_.exitStatus() == QProcess::CrashExit)
        what = QStringLiteral("ended by signal %1 after %2 ms").arg(process_.exitCode()).arg(clock.elapsed());
    else
        what =
            QStringLiteral("exited with code %1 after %2 ms").arg(process_.exitCode()).arg(clock.elapsed());
    // The last three texts go in with one arg() call, so a "%1" in the child's output is not taken
    // for a placeholder.
    error_ = QStringLiteral("no READY line from the service within %1 ms: %2; its output: %3; its errors: %4")
                 .arg(timeoutMs)
                 .arg(what, shownTail(printed), shownTail(errorTail_));
    // Comes after the message is built, as stopping changes the state and exit status it
    // describes.
    stop();
    return false;
}

// Reading empties the buffer, so calls from the signal and from start() or stop() do not repeat
// output.
void StandInService::forwardErrors() {
    const QByteArray bytes = process_.readAllStandardError();
    if (bytes.isEmpty()) return;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    keepTail(errorTail_, bytes);
}

// Asks the child to end, kills it after 5 s, and can block for about 10 s. Does nothing once it
// has ended, so the destructor may follow a failed start() or an earlier stop().
void StandInService::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    forwardErrors();
}

bool StandInService::running() const {
    return process_.state() == QProcess::Running;
}

// A missing key, a value of another type or a ready_ still null gives an empty text instead of an
// exception.
static QString text(const nlohmann::ordered_json& j, const char* key) {
    return j.contains(key) && j.at(key).is_string() ? QString::fromStdString(j.at(key).get<std::string>())
                                                    : QString();
}

QStringList StandInService::origins() const {
    // Skipping empty parts makes an absent entry an empty list, not a list of one empty origin.
    return text(ready_, "origins").split(u',', Qt::SkipEmptyParts);
}
QString StandInService::httpOrigin() const {
    return text(ready_, "http_origin");
}
QString StandInService::caFile() const {
    return text(ready_, "ca_file");
}
QString StandInService::email() const {
    return ready_.contains("demo") ? text(ready_.at("demo"), "email") : QString();
}
QString StandInService::password() const {
    return ready_.contains("demo") ? text(ready_.at("demo"), "password") : QString();
}
quint16 StandInService::controlPort() const {
    // value() throws on JSON that is not an object, so ready_ must be filled; 0 stands for a
    // missing key.
    return ready_.value("control_port", quint16(0));
}

QMap<QString, QString> StandInService::clientEnv() const {
    QMap<QString, QString> out;
    if (!ready_.contains("client_env")) return out;
    for (auto it = ready_.at("client_env").begin(); it != ready_.at("client_env").end(); ++it)
        out.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    return out;
}

void StandInService::applyClientEnv() {
    const QMap<QString, QString> env = clientEnv();
    for (auto it = env.begin(); it != env.end(); ++it) {
        const QByteArray name = it.key().toLocal8Bit();
        // Keeps just the first value seen: a second call would otherwise save the client's setting
        // as the original.
        if (!savedEnv_.contains(it.key()))
            savedEnv_.insert(it.key(), qEnvironmentVariableIsSet(name.constData())
                                           ? std::optional<QByteArray>(qgetenv(name.constData()))
                                           : std::nullopt);
        qputenv(name.constData(), it.value().toLocal8Bit());
    }
}

StandInService::Json StandInService::control(const QByteArray& method, const QString& path,
                                             const Json& body) {
    // Stays 0 when no connection is made, so a caller does not see the previous request's status.
    lastStatus_ = 0;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), controlPort());
    if (!socket.waitForConnected(5000)) {
        ADD_FAILURE() << "the service's control port does not answer: " << socket.errorString().toStdString();
        return nullptr;
    }
    const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    // "Connection: close" makes the peer's disconnect mark the end of the reply, which the read
    // loop relies on.
    socket.write(method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 (payload.isEmpty() ? QByteArray() : "Content-Type: application/json\r\n") +
                 "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        reply += socket.readAll();
    // Picks up bytes that came in together with the disconnect, after which the loop no longer
    // runs.
    reply += socket.readAll();
    const qsizetype end = reply.indexOf("\r\n\r\n");
    // In "HTTP/1.1 200 OK" the status starts at offset 9; text that is not a number gives 0.
    lastStatus_ = reply.mid(9, 3).toInt();
    if (end < 0) {
        ADD_FAILURE() << method.toStdString() << ' ' << path.toStdString()
                      << ": no answer on the control port";
        return nullptr;
    }
    const Json answer = Json::parse(reply.mid(end + 4).toStdString(), nullptr, false);
    // An empty or non-JSON body becomes null, so callers test is_object() before looking inside.
    return answer.is_discarded() ? Json() : answer;
}

StandInService::Json StandInService::setFaults(const Json& faults) {
    Json answer = control("POST", QStringLiteral("/control/faults"), faults);
    // With no answer the status is not 200 either, so this failure follows the one control() has
    // added.
    if (lastStatus_ != 200)
        ADD_FAILURE() << "the service refused the switches " << faults.dump() << ": " << answer.dump();
    return answer;
}

StandInService::Json StandInService::requests(qint64 since) {
    const Json answer = control("GET", QStringLiteral("/control/requests?since=%1").arg(since));
    // Falls back to an empty array, so a test can count or loop over the result without checking
    // it.
    return answer.is_object() && answer.contains("requests") ? answer.at("requests") : Json::array();
}

void StandInService::clearRequests() {
    control("DELETE", QStringLiteral("/control/requests"));
}

QString StandInService::mailCode(const QString& email) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("email"), email);
    // Encoding keeps the request line intact: a space in the address becomes %20.
    const Json answer = control("GET", QStringLiteral("/control/mail?") + query.toString(QUrl::FullyEncoded));
    return lastStatus_ == 200 && answer.is_object() ? text(answer, "code") : QString();
}

QString StandInService::webLoginCode(const QString& email) {
    // Without an address the body is {} and not null, so control() still sends it as JSON.
    const Json body = email.isEmpty() ? Json::object() : Json{{"email", email.toStdString()}};
    const Json answer = control("POST", QStringLiteral("/control/web-login-code"), body);
    return answer.is_object() ? text(answer, "code") : QString();
}

} // namespace qvtest
