#pragma once

// A real database file that refuses writes to some tables while this lives, as a full disk or a locked file
// would (a trigger that aborts), and the log's lines meanwhile.

#include "models/core_payloads.h"
#include "models/print.h"

#include <SQLiteCpp/Database.h>

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace qvtest {

class RefusedWrites {
public:
    // Refuses every insert, update and delete of each table in tables.
    RefusedWrites(const QString& databaseFile, const std::vector<std::string>& tables)
        : raw_(databaseFile.toStdString(), SQLite::OPEN_READWRITE) {
        raw_.setBusyTimeout(5000);
        for (const std::string& table : tables)
            for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
                const std::string name = "refuse_" + table + "_" + op;
                raw_.exec("CREATE TRIGGER \"" + name + "\" BEFORE " + op + " ON \"" + table +
                          "\" BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
                triggers_.push_back(name);
            }
        qv::commonPrint().attach([this](const qv::Log& entry) { lines_ << entry.payload; });
    }
    ~RefusedWrites() {
        qv::commonPrint().detach();
        lift();
    }
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;

    // Writes go through again.
    void lift() {
        for (const std::string& name : triggers_)
            raw_.exec("DROP TRIGGER IF EXISTS \"" + name + "\"");
        triggers_.clear();
    }
    // The log's lines that hold text.
    QStringList linesWith(const QString& text) const { return lines_.filter(text); }

private:
    SQLite::Database raw_;
    std::vector<std::string> triggers_;
    QStringList lines_;
};

} // namespace qvtest
