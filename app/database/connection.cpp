#include "database/connection.h"

#include "base/work_in_flight.h"
#include "models/error.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <mutex>

namespace qv::db {

struct Connection::Worker {
    QThreadPool pool; // one thread: requests run one at a time, in order of arrival
    QString path;
    Prepare prepare;
    std::unique_ptr<SQLite::Database> db;
    std::exception_ptr openError;
    bool closed = false;

    SQLite::Database& ensureOpen() {
        if (openError) std::rethrow_exception(openError);
        if (closed) throw AppError(ErrorKind::internal, "the database is closed");
        if (!db) {
            try {
                QDir().mkpath(QFileInfo(path).absolutePath());
                // Only the worker thread uses the connection, so SQLite's own locking is not needed.
                auto opened = std::make_unique<SQLite::Database>(
                    path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
                if (prepare) prepare(*opened);
                db = std::move(opened);
            } catch (...) {
                openError = std::current_exception();
                throw;
            }
        }
        return *db;
    }
};

Connection::Connection(QString path, Prepare prepare, QObject* parent)
    : QObject(parent), path_(std::move(path)), worker_(std::make_shared<Worker>()) {
    worker_->pool.setMaxThreadCount(1);
    worker_->pool.setExpiryTimeout(-1);
    worker_->path = path_;
    worker_->prepare = std::move(prepare);
}

Connection::~Connection() {
    // Pending work holds the worker alive; wait so that no statement runs after the owner is gone.
    worker_->pool.waitForDone();
    worker_->db.reset();
}

QCoro::Task<void> Connection::exec(Work work) {
    auto worker = worker_;
    QFuture<std::exception_ptr> f =
        QtConcurrent::run(&worker->pool, [worker, work = std::move(work)]() -> std::exception_ptr {
            try {
                work(worker->ensureOpen());
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
    const WorkInFlight waiting;
    std::exception_ptr error = co_await f;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> Connection::batch(Work work, QSet<QString> writes) {
    Work inTransaction = [work = std::move(work)](SQLite::Database& db) {
        SQLite::Transaction tx(db);
        work(db);
        tx.commit();
    };
    // The task is made in its own statement: GCC 12 destroys closures held by temporaries of a co_await
    // expression twice.
    auto running = write(std::move(inTransaction), std::move(writes));
    co_await std::move(running);
}

QCoro::Task<void> Connection::write(Work work, QSet<QString> writes) {
    // A write nobody awaits may outlive the connection: its destructor waits for the statement, but this
    // coroutine resumes later, when only the guard tells whether the connection is still there.
    const QPointer<Connection> self(this);
    std::exception_ptr error;
    try {
        auto running = exec(std::move(work));
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    if (self && !writes.isEmpty()) emit self->tablesChanged(writes);
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> Connection::close() {
    auto worker = worker_;
    auto shut = [worker] {
        worker->db.reset();
        worker->closed = true;
    };
    auto future = QtConcurrent::run(&worker->pool, std::move(shut));
    co_await future;
}

} // namespace qv::db
