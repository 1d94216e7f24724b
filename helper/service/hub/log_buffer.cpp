/*
 * Carries a core's error output from a pipe into a bounded list of lines that other threads can
 * read. The pump loop reads raw chunks, has them cut into lines, repairs each line to valid UTF-8
 * and pushes it, and the push masks it before it is stored. Readers get copies made under the same
 * mutex that guards the push, so they can run while the pump is still going.
 */
#include "service/hub/log_buffer.h"

#include "redact/redact.h"

#include <cerrno>
#include <unistd.h>

namespace helper {

void LogBuffer::push(std::string_view line) {
    // Masking runs before the lock is taken, so a long line doesn't hold up readers.
    std::string entry = qv::redact::redactSecrets(line);
    entry += '\n';
    std::lock_guard lock(mutex_);
    // Dropping first keeps the size at or below kCapacity: the 101st push removes the 1st line.
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back(std::move(entry));
}

std::vector<std::string> LogBuffer::snapshot() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::string LogBuffer::joined() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Entries already end in "\n", so this leaves an empty line between them: "a\n" and "b\n"
        // give "a\n\nb\n".
        if (i > 0) out += '\n';
        out += entries_[i];
    }
    return out;
}

constexpr size_t kMaxStoredLine = 64 * 1024;

void pumpCoreStderr(int fd, const std::shared_ptr<LogBuffer>& logs) {
    // Whole lines are masked: a secret that arrives in two reads is still one line.
    qv::redact::LineAssembler lines(kMaxStoredLine);
    // The repair works on assembled lines, not raw reads, so a character split across two reads is
    // whole again when it is checked.
    const auto push = [&logs](std::string_view line) { logs->push(toValidUtf8(line)); };
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read with nothing lost; leaving here would close the pipe
        // under a running core.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of stream, a broken pipe, or a read failure
        lines.feed(std::string_view(buffer, static_cast<size_t>(n)), push);
    }
    lines.finish(push);
    ::close(fd);
}

std::string toValidUtf8(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        // The narrowed ranges below shut out overlong forms (after E0 and F0), surrogates (after
        // ED) and values above U+10FFFF (after F4). Lead bytes that match no branch keep len 0.
        unsigned lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c == 0xE0)
            len = 3, lo = 0xA0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            len = 3;
        else if (c == 0xED)
            len = 3, hi = 0x9F;
        else if (c == 0xF0)
            len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            len = 4;
        else if (c == 0xF4)
            len = 4, hi = 0x8F;
        // Counts the bytes that fit so far. E2 82 41 stops at 2, so one replacement covers E2 82
        // and the 41 is then read as "A".
        size_t good = len == 0 ? 0 : 1;
        while (good > 0 && good < len && i + good < s.size()) {
            const auto b = static_cast<unsigned char>(s[i + good]);
            const bool ok = good == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
            if (!ok) break;
            ++good;
        }
        if (len > 0 && good == len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // One replacement for the longest valid-looking start of a sequence, as decoders commonly do.
            out.append(kReplacement);
            // A byte that can't start a sequence has good 0; stepping at least 1 keeps the loop
            // moving.
            i += std::max<size_t>(good, 1);
        }
    }
    return out;
}

} // namespace helper
