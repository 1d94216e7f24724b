#pragma once

// The provider actions that the providers view calls: an update of one provider or of all of them from
// their sources, and the replacement of one provider's content with a file the user picks. Each reports its
// own failures and reloads the proxy groups after the quiet time, whatever the outcome.

#include "models/core_payloads.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace qv {

class ProvidersControl {
public:
    // Opens the file dialog: the picked bytes, none when cancelled; may throw when the file cannot be read.
    using PickBytes = std::function<QCoro::Task<std::optional<QByteArray>>()>;

    virtual ~ProvidersControl() = default;
    // Updates a provider that is downloaded from a URL (any other: nothing); a failure shows as a dialog.
    virtual QCoro::Task<void> updateProvider(ExternalProvider provider) = 0;
    // Updates every provider at once; the failures are listed together in one dialog at the end.
    virtual QCoro::Task<void> updateProviders() = 0;
    // Replaces the provider's content with the bytes that pick gives; a failure shows as a message.
    virtual QCoro::Task<void> sideLoadProvider(ExternalProvider provider, PickBytes pick) = 0;
};

} // namespace qv
