#include "redact/mask_spans.h"
#include "redact/redact.h"

#include <algorithm>

namespace qv::redact {

namespace {

// Where in the original text a position of its masked form stands, masks being the spans of the original
// that became kMask, in order: a start inside a mask stands at the mask's start, an end inside one at its
// end.
size_t originalAt(const std::vector<MaskSpan>& masks, size_t at, bool isEnd) {
    ptrdiff_t longer = 0; // how much longer the masked text is than the original up to here
    for (const MaskSpan& m : masks) {
        const size_t maskFrom = static_cast<size_t>(static_cast<ptrdiff_t>(m.from) + longer);
        const size_t maskTo = maskFrom + kMask.size();
        if (isEnd ? at <= maskFrom : at < maskFrom) break;
        if (isEnd ? at <= maskTo : at < maskTo) return isEnd ? m.to : m.from;
        longer += static_cast<ptrdiff_t>(kMask.size()) - static_cast<ptrdiff_t>(m.to - m.from);
    }
    return static_cast<size_t>(static_cast<ptrdiff_t>(at) - longer);
}

} // namespace

std::vector<MaskSpan> composedMasks(const std::vector<MaskSpan>& masks, const std::vector<MaskSpan>& walked) {
    std::vector<MaskSpan> all = masks;
    for (const MaskSpan& w : walked)
        all.push_back({originalAt(masks, w.from, false), originalAt(masks, w.to, true)});
    std::sort(all.begin(), all.end(), [](const MaskSpan& a, const MaskSpan& b) {
        return a.from != b.from ? a.from < b.from : a.to > b.to;
    });
    std::vector<MaskSpan> out;
    for (const MaskSpan& m : all) {
        if (!out.empty() && (m.from < out.back().to || m.from == out.back().from))
            out.back().to = std::max(out.back().to, m.to);
        else
            out.push_back(m);
    }
    return out;
}

std::string redactPart(std::string_view text, size_t from, size_t to) {
    to = std::min(to, text.size());
    if (from >= to) return {};
    std::vector<MaskSpan> masks;
    maskedText(text, &masks);
    std::string part;
    size_t at = from;
    for (const MaskSpan& m : masks) {
        // Masks that end before the range (one of nothing at its start stands in it).
        if (m.to < at || (m.to == at && m.from < m.to)) continue;
        if (m.from >= to) break;
        if (m.from > at) part.append(text.substr(at, m.from - at));
        part += kMask;
        at = std::max(at, m.to);
    }
    if (at < to) part.append(text.substr(at, to - at));
    return part;
}

} // namespace qv::redact
