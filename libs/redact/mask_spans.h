#pragma once

// The masker's own parts shared by its files: where the masks of a text stand, so that a part of a text can
// be masked as the masked whole masks it (redactPart).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::redact {

inline constexpr std::string_view kMask = "***";

// Where a walk put a mask: the span [from, to) of the text it walked became one kMask.
struct MaskSpan {
    size_t from;
    size_t to;
};

// The masked text (as redactSecrets gives it); with spans, also where in text its masks stand, in order.
std::string maskedText(std::string_view text, std::vector<MaskSpan>* spans);

// The masks of the original once a walk over its masked text put its own (walked: spans of the masked text):
// a walked span takes in the earlier masks it covers.
std::vector<MaskSpan> composedMasks(const std::vector<MaskSpan>& masks, const std::vector<MaskSpan>& walked);

} // namespace qv::redact
