#pragma once

// What the controller shows goes through this small interface, which the application shell implements with
// its message manager and its dialog route above the root navigator. Without a host nothing is shown.

#include "models/view_state.h"

#include <QCoroTask>
#include <QRect>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace qv {

// One button of a dialog frame and what the dialog closes with when it is pressed.
struct DialogAction {
    QString label;
    QVariant result;
    bool operator==(const DialogAction&) const = default;
};

// A dialog: the application's dialog frame (title, actions, and as its content either a message or a list
// of update outcomes), or an element the caller builds. `message` is plain text, line breaks kept, since
// most messages carry outside words (paths, the service's replies, error texts); only a message whose
// markup the client wrote itself, outside words escaped, sets richText. Labels and messages of
// `updatingMessages` are plain text.
struct DialogRequest {
    enum class Kind { message, updatingMessages, element };
    Kind kind = Kind::message;
    QString title;
    QList<DialogAction> actions;
    QString message;
    bool richText = false;
    QList<UpdatingMessage> updatingMessages;
    Callback<QWidget*(QWidget* parent)> element;
    bool filter = true; // blur the background behind the barrier
};

// The part of the screen, in global coordinates, that a message must leave in sight: the value the user has
// just changed, which the message tells of. Empty while that value is not shown.
using MessageClearance = std::function<QRect()>;

class ShowHost {
public:
    virtual ~ShowHost() = default;
    // Queues a message (3 s each, one at a time, in arrival order).
    virtual void showNotifier(const QString& text, const std::optional<MessageAction>& action) = 0;
    // The same, placed where it leaves clear in sight; a host that does not place its messages shows it as
    // any other.
    virtual void showNotifierClearOf(const QString& text, const MessageClearance& clear) {
        Q_UNUSED(clear);
        showNotifier(text, std::nullopt);
    }
    // Opens a modal dialog; the result is what it closes with, none when dismissed.
    virtual QCoro::Task<std::optional<QVariant>> showDialog(DialogRequest request) = 0;
};

} // namespace qv
