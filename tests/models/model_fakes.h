#pragma once

// Fakes of the services that the profile, rule and script operations take from storage, the core link and
// the controller: counting ids, a recorded log, and a file layout in a private temporary home.

#include "models/model_services.h"
#include "models/profile_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace qvtest {

class FakeModelServices {
public:
    explicit FakeModelServices(qint64 firstId = 1000) : next_(std::make_shared<qint64>(firstId)) {
        auto lines = lines_;
        auto next = next_;
        qv::ModelServices s;
        s.newId = [next] { return (*next)++; };
        s.log = [lines](const QString& text, qv::LogLevel level) { lines->append({text, level}); };
        previous_ = qv::installModelServices(std::move(s));
    }
    ~FakeModelServices() { qv::installModelServices(std::move(previous_)); }
    FakeModelServices(const FakeModelServices&) = delete;
    FakeModelServices& operator=(const FakeModelServices&) = delete;

    const QList<std::pair<QString, qv::LogLevel>>& logs() const { return *lines_; }
    bool logged(const QString& part) const {
        for (const auto& [text, level] : *lines_)
            if (text.contains(part)) return true;
        return false;
    }

private:
    std::shared_ptr<qint64> next_;
    std::shared_ptr<QList<std::pair<QString, qv::LogLevel>>> lines_ =
        std::make_shared<QList<std::pair<QString, qv::LogLevel>>>();
    qv::ModelServices previous_;
};

// Profile and script files under a temporary home; a scripted download and a scripted core verdict.
struct FakeProfileWorld {
    struct State {
        QString home;
        qv::FileResponse response;
        std::optional<QString> fetchError;
        std::optional<QString> verdict = QString(); // empty: accepted; none: no answer
        int fetches = 0;
        QStringList validatedPaths;
        QList<QByteArray> validatedBytes;
        int temps = 0;
    };
    TempHome home;
    std::shared_ptr<State> state = std::make_shared<State>();

    FakeProfileWorld() { state->home = home.path(); }

    QString profilePath(qv::ProfileId id) const {
        return home.file(QStringLiteral("profiles/%1.yaml").arg(id.value()));
    }
    QString tempDir() const { return home.file(QStringLiteral("tmp")); }
    QStringList tempFiles() const { return QDir(tempDir()).entryList(QDir::Files | QDir::Hidden); }

    qv::ProfileServices services() const {
        auto s = state;
        qv::ProfileServices out;
        out.fetch = [s](QString) -> QCoro::Task<qv::FileResponse> {
            ++s->fetches;
            if (s->fetchError) throw std::runtime_error(s->fetchError->toStdString());
            qv::FileResponse copy = s->response; // a non-local co_return operand would be moved from
            co_return copy;
        };
        out.validateConfig = [s](QString path) -> QCoro::Task<std::optional<QString>> {
            s->validatedPaths.append(path);
            QFile f(path);
            s->validatedBytes.append(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>"));
            std::optional<QString> verdict = s->verdict;
            co_return verdict;
        };
        out.profilePath = [s](qv::ProfileId id) -> QCoro::Task<QString> {
            co_return QDir(s->home).filePath(QStringLiteral("profiles/%1.yaml").arg(id.value()));
        };
        out.scriptPath = [s](qv::ScriptId id) -> QCoro::Task<QString> {
            co_return QDir(s->home).filePath(QStringLiteral("scripts/%1.js").arg(id.value()));
        };
        out.tempFilePath = [s]() -> QCoro::Task<QString> {
            co_return QDir(s->home).filePath(QStringLiteral("tmp/temp%1").arg(++s->temps));
        };
        return out;
    }
};

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

} // namespace qvtest
