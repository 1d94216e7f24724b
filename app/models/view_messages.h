/*
 * Describes messages as values: a text, how long it lasts, and optionally one button with its
 * callback. CommonMessage::make is the way to get an id filled in; a message built directly starts
 * with an empty one. Equality covers the id and the callback too, not just the visible text.
 */
#pragma once

// In-app messages and the buttons offered beside them.

#include "models/view_common.h"

namespace qv {

// A button offered beside a message.
struct MessageAction {
    static constexpr std::string_view kTypeName = "MessageAction";
    QString label;
    Callback<void()> onPressed;
    bool operator==(const MessageAction&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("label", &MessageAction::label),
                          field("onPressed", &MessageAction::onPressed)};
    }
};

struct CommonMessage {
    static constexpr std::string_view kTypeName = "CommonMessage";
    // Keeps repeated messages apart, since equality includes it.
    QString id;
    QString text;
    // make() leaves this default in place; a caller wanting another length sets it on the returned
    // message.
    Duration duration{std::chrono::seconds(3)};
    // Absent when the message offers no button.
    std::optional<MessageAction> actionState;
    bool operator==(const CommonMessage&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("id", &CommonMessage::id), field("text", &CommonMessage::text),
                          field("duration", &CommonMessage::duration),
                          field("actionState", &CommonMessage::actionState)};
    }

    // A message with a fresh random id, shown for 3 seconds.
    static CommonMessage make(const QString& text, std::optional<MessageAction> action = std::nullopt);
};

struct UpdatingMessage {
    static constexpr std::string_view kTypeName = "UpdatingMessage";
    QString label;
    QString message;
    bool operator==(const UpdatingMessage&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("label", &UpdatingMessage::label),
                          field("message", &UpdatingMessage::message)};
    }
};

} // namespace qv
