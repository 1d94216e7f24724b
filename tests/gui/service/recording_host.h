/*
 * Keeps what the code under test asks a host to show in two lists that a test reads afterwards.
 */
#pragma once

#include "providers/state/show_host.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <optional>

// The messages and dialogs shown; every dialog is dismissed.
struct RecordingHost : qv::ShowHost {
    QStringList messages;
    QList<qv::DialogRequest> dialogs;
    // The action is ignored, so a test can check the text alone.
    void showNotifier(const QString& text, const std::optional<qv::MessageAction>&) override {
        messages << text;
    }
    QCoro::Task<std::optional<QVariant>> showDialog(qv::DialogRequest request) override {
        dialogs << request;
        co_return std::nullopt;
    }
};
