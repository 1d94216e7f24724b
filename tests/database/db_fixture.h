#pragma once

// A real database file in a private temporary home, installed as the process-wide database while a test runs.

#include "database/database.h"
#include "models/record_text.h"
#include "support/test_support.h"

#include <QSemaphore>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

namespace qv {
// Records print in their text form in failure messages.
template <Record R> void PrintTo(const R& r, std::ostream* os) {
    *os << text::toText(r).toStdString();
}
} // namespace qv

namespace qvtest {

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qv::db::replaceDatabase(std::make_unique<qv::db::Database>(home.file("database.sqlite")));
        db = &qv::db::database();
    }
    void TearDown() override { qv::db::replaceDatabase(nullptr); }

    template <typename T> T await(QCoro::Task<T>&& task) { return qvtest::run(std::move(task)); }

    // The cells of every row a statement returns, each as text ("NULL" for a NULL).
    QList<QStringList> rows(const std::string& sql) {
        return await(db->connection().query<QList<QStringList>>([sql](SQLite::Database& d) {
            SQLite::Statement st(d, sql);
            QList<QStringList> out;
            while (st.executeStep()) {
                QStringList row;
                for (int i = 0; i < st.getColumnCount(); ++i) {
                    SQLite::Column c = st.getColumn(i);
                    row.append(c.isNull() ? QStringLiteral("NULL") : QString::fromStdString(c.getString()));
                }
                out.append(row);
            }
            return out;
        }));
    }
    // The first cell of the first row.
    QString cell(const std::string& sql) {
        const auto r = rows(sql);
        return r.isEmpty() || r.first().isEmpty() ? QString() : r.first().first();
    }
    void exec(const std::string& sql) {
        await(db->connection().exec([sql](SQLite::Database& d) { d.exec(sql); }));
    }

    // Keeps the connection's worker busy until releaseWorker(), so that a test sees what an operation does
    // before its write runs.
    void holdWorker() {
        gate_ = std::make_shared<QSemaphore>(0);
        held_.emplace(db->connection().exec([gate = gate_](SQLite::Database&) { gate->acquire(); }));
    }
    void releaseWorker() {
        gate_->release();
        await(std::move(*held_));
        held_.reset();
    }

    TempHome home;
    qv::db::Database* db = nullptr;

private:
    std::shared_ptr<QSemaphore> gate_;
    std::optional<QCoro::Task<void>> held_;
};

inline qv::Rule makeRule(qint64 id, const QString& content, const QString& target = QStringLiteral("DIRECT"),
                         std::optional<QString> order = std::nullopt) {
    qv::Rule r;
    r.id = qv::RuleId(id);
    r.ruleAction = qv::RuleAction::DOMAIN_SUFFIX;
    r.content = content;
    r.ruleTarget = target;
    r.order = std::move(order);
    return r;
}

inline qv::Profile makeProfile(qint64 id, const QString& label, std::optional<qint64> order = std::nullopt) {
    qv::Profile p;
    p.id = qv::ProfileId(id);
    p.label = label;
    p.order = order;
    return p;
}

inline qv::ProxyGroup makeGroup(qint64 id, const QString& name, QList<QString> proxies = {}) {
    qv::ProxyGroup g;
    g.id = qv::ProxyGroupId(id);
    g.name = name;
    g.proxies = std::move(proxies);
    return g;
}

} // namespace qvtest
