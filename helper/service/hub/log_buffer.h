#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace helper {

// The last lines that cores wrote to their error output, oldest first, each stored with its "\n".
class LogBuffer {
public:
    static constexpr size_t kCapacity = 100;

    // Appends one line (without its line end), dropping the oldest entry when the buffer is full. Secrets in
    // the line are masked (by the rules the client uses too) before it is stored, since the buffer is handed
    // out over HTTP.
    void push(std::string_view line);
    std::vector<std::string> snapshot() const;
    // The entries joined with "\n" between consecutive ones, as the logs route answers them.
    std::string joined() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> entries_;
};

// Reads a core's error output line by line until it ends and pushes every line; closes fd at the end. Bytes
// that are not UTF-8 become U+FFFD and reading goes on, so the core never blocks on a full pipe.
void pumpCoreStderr(int fd, const std::shared_ptr<LogBuffer>& logs);

// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view bytes);

} // namespace helper
