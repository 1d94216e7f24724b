#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace SQLite {
class Database;
}

namespace qv::db {

// The background connection to one SQLite file. Every request runs on the connection's own worker thread,
// one at a time in the order of arrival, and is awaited from the GUI thread. The file is opened (and created,
// and brought to the current schema by `prepare`) on the first request; a failed opening is remembered and
// fails every later request.
class Connection : public QObject {
    Q_OBJECT
public:
    // Runs once on the worker, on the freshly opened database, before the first request.
    using Prepare = std::function<void(SQLite::Database&)>;
    using Work = std::function<void(SQLite::Database&)>;

    Connection(QString path, Prepare prepare, QObject* parent = nullptr);
    ~Connection() override;

    const QString& path() const { return path_; }

    // Runs `work` on the worker. Exceptions thrown there are rethrown to the awaiting caller.
    QCoro::Task<void> exec(Work work);
    // Runs `work` in one transaction: all its writes commit together or none remain. Afterwards the tables
    // named in `writes` are announced as changed (also after a failure, which is harmless).
    QCoro::Task<void> batch(Work work, QSet<QString> writes);
    // A single write outside a transaction, announced like a batch.
    QCoro::Task<void> write(Work work, QSet<QString> writes);

    // Runs a query and returns its value.
    template <typename T> QCoro::Task<T> query(std::function<T(SQLite::Database&)> fn) {
        std::optional<T> out;
        auto running = exec([&out, &fn](SQLite::Database& db) { out.emplace(fn(db)); });
        co_await std::move(running);
        co_return std::move(*out);
    }

    // Closes the file once every pending request has run; later requests fail.
    QCoro::Task<void> close();

signals:
    // Emitted on the GUI thread after a write to these tables finished.
    void tablesChanged(const QSet<QString>& tables);

private:
    struct Worker;
    QString path_;
    std::shared_ptr<Worker> worker_;
};

// A query that publishes its result again whenever a table it reads changes. Results arrive on the GUI
// thread through `onResult`; a failing query goes to `onError`. The query may be destroyed from inside its
// own callbacks: a run keeps what it needs alive until it ends.
template <typename T> class WatchedQuery {
public:
    WatchedQuery(Connection& conn, QSet<QString> reads, std::function<T(SQLite::Database&)> fn,
                 std::function<void(const T&)> onResult, std::function<void(std::exception_ptr)> onError = {})
        : conn_(&conn), reads_(std::move(reads)),
          run_(std::make_shared<Run>(Run{std::move(fn), std::move(onResult), std::move(onError)})) {
        conn_watch_ =
            QObject::connect(conn_, &Connection::tablesChanged, conn_, [this](const QSet<QString>& t) {
                if (t.intersects(reads_)) refresh();
            });
        refresh();
    }
    ~WatchedQuery() {
        run_->alive = false;
        QObject::disconnect(conn_watch_);
    }
    WatchedQuery(const WatchedQuery&) = delete;
    WatchedQuery& operator=(const WatchedQuery&) = delete;

    void refresh() {
        // Coalesces changes that arrive while a run is pending: one more run after it covers them.
        if (run_->running) {
            run_->dirty = true;
            return;
        }
        runTask(conn_, run_);
    }

private:
    // Shared with the pending run, which outlives the query when a callback destroys it.
    struct Run {
        std::function<T(SQLite::Database&)> fn;
        std::function<void(const T&)> onResult;
        std::function<void(std::exception_ptr)> onError;
        bool alive = true;
        bool running = false;
        bool dirty = false;
    };

    static QCoro::Task<void> runTask(Connection* conn, std::shared_ptr<Run> run) {
        run->running = true;
        do {
            run->dirty = false;
            try {
                auto querying = conn->query<T>(run->fn);
                T value = co_await std::move(querying);
                if (!run->alive) co_return;
                run->onResult(value);
            } catch (...) {
                if (!run->alive) co_return;
                if (run->onError) run->onError(std::current_exception());
            }
        } while (run->alive && run->dirty);
        run->running = false;
    }

    Connection* conn_;
    QSet<QString> reads_;
    std::shared_ptr<Run> run_;
    QMetaObject::Connection conn_watch_;
};

} // namespace qv::db
