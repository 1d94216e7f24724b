// Log lines as the client and the helper mask them: masking is idempotent, so a line masked twice (an entry
// copied into another's text, a log read back and logged again) reads as one masked once.

#include "fuzz_target.h"

#include "redact/redact.h"

QV_FUZZ_TARGET(log_mask, 19000,
               {"://",
                "//",
                "@",
                ":",
                "=",
                " ",
                "\"",
                "'",
                "(",
                "[",
                ",",
                "/",
                "?",
                "#",
                "&",
                "|",
                "\n",
                "%",
                "%3A%2F%2F",
                "%3D",
                "%25",
                "%40",
                "token",
                "password",
                "secret",
                "key",
                "Bearer ",
                "/s/",
                "Authorization: ",
                "x-ob-device: ",
                "v1;",
                "***",
                "host.example",
                ":443",
                "0123456789abcdef"}) {
    const std::string_view text = qvfuzz::textOf(data, size);
    const std::string once = qv::redact::redactSecrets(text);
    const std::string twice = qv::redact::redactSecrets(once);
    if (twice != once) qvfuzz::fail("masked again it changes: " + once + "\nthen: " + twice);
    // A text without any trigger character cannot hold a secret and passes unchanged.
    if (text.find_first_of(qv::redact::kTriggerChars) == std::string_view::npos)
        qvfuzz::check(once == text, "a text without triggers was changed");
    return 0;
}
