/*
 * Replaces the installed model services for the lifetime of one object and puts the previous ones
 * back when it is destroyed. Ids count up from the given first value, and log calls are collected
 * for the test to inspect. Instances that overlap must be destroyed in reverse order of creation,
 * or an outdated set is restored.
 */
#pragma once

// Fakes of the services that the records take from the layers above: counting ids and a recorded log.

#include "models/model_services.h"
#include "support/test_support.h"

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
        // The callbacks capture shared pointers and not this, so a copy of the services that
        // outlives the fake still has a valid counter and list.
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

} // namespace qvtest
