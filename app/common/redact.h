#pragma once
// Layer: base.

#include <QString>

namespace qv {

// Masks the secrets that URLs, headers and log texts can carry, keeping the part before each secret and
// putting "***" in place of the secret: subscription ids in "/s/" paths, the values of token, verify,
// auth_data, auth, key, secret and password query parameters, Bearer credentials, the user information of
// URLs, Authorization headers and the service's device header. A text without secrets comes back unchanged.
// Pure and thread-safe.
QString redactSecrets(const QString& text);

} // namespace qv
