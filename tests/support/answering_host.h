#pragma once

#include "providers/state/show_host.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <optional>

namespace qvtest {

// The dialogs answer from a queue (Confirm when it is empty); notices and dialogs are recorded.
struct AnsweringHost final : qv::ShowHost {
    QStringList notices;
    QList<qv::DialogRequest> dialogs;
    std::deque<std::optional<bool>> answers;
    void showNotifier(const QString& text, const std::optional<qv::MessageAction>&) override {
        notices << text;
    }
    QCoro::Task<std::optional<QVariant>> showDialog(qv::DialogRequest request) override {
        dialogs << request;
        std::optional<bool> answer = true;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (!answer) co_return std::nullopt;
        co_return QVariant(*answer);
    }
};

} // namespace qvtest
