/*
 * Parses HTTP/1.x requests step by step from bytes that arrive in pieces of any size. feed appends
 * to buffer_, and advance consumes complete lines and body bytes from pos_ on, returning NeedMore
 * when the data runs out. It reports Headers once, before it reads the body, and Complete on a
 * later call, even for a request without a body. A failure lasts until next, which drops the
 * consumed bytes and keeps those already received for a following request. All progress lives in
 * members, so a call resumes where the last one stopped.
 */
#include "service/hub/http_reader.h"

#include <algorithm>

namespace helper {
namespace {

constexpr size_t kMaxChunkLine = 1024;
// Bounds the number of stored fields separately from their bytes, since many tiny headers could
// fit in the byte limit.
constexpr size_t kMaxHeaders = 100;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
bool hasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters. They are accepted here.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7f;
    });
}
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

const std::string kPlainUtf8Type(kPlainUtf8);
const std::string kLimitExceeded = "Request body read error: length limit exceeded";

} // namespace

RequestReader::RequestReader(size_t maxHeaderBytes, size_t maxBodyBytes)
    : maxHeaderBytes_(maxHeaderBytes), maxBodyBytes_(maxBodyBytes) {}

void RequestReader::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    started_ = true;
    // Appending may move the buffer, so no view from takeLine may be kept across this call.
    // Consumed bytes also stay in the buffer until next.
    buffer_.append(bytes);
}

void RequestReader::next() {
    // With 150 bytes buffered and 120 consumed, the remaining 30 move to the front and count as
    // the start of the next request.
    buffer_.erase(0, pos_);
    pos_ = 0;
    headBytes_ = 0;
    phase_ = Phase::RequestLine;
    chunkPhase_ = ChunkPhase::Size;
    remaining_ = 0;
    headersReported_ = false;
    expectContinue_ = false;
    keepAlive_ = true;
    started_ = !buffer_.empty();
    request_ = {};
    failure_ = {};
}

RequestReader::Step RequestReader::fail(int status, std::string body) {
    phase_ = Phase::Failed;
    failure_ = {status, kPlainUtf8Type, std::move(body)};
    return Step::Failed;
}

// The next line without its end ("\r\n" or "\n"), or nothing when it is not complete; tooLong when more
// than limit bytes came without an end.
std::optional<std::string_view> RequestReader::takeLine(size_t limit, bool& tooLong) {
    tooLong = false;
    const size_t nl = buffer_.find('\n', pos_);
    if (nl == std::string::npos) {
        // An unfinished line is refused as soon as it passes the limit, so a sender that leaves
        // out the line feed cannot make the buffer grow without end. Nothing is consumed in that
        // case.
        tooLong = buffer_.size() - pos_ > limit;
        return std::nullopt;
    }
    // The limit counts a carriage return but not the line feed.
    if (nl - pos_ > limit) {
        tooLong = true;
        return std::nullopt;
    }
    std::string_view line(buffer_.data() + pos_, nl - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = nl + 1;
    return line;
}

RequestReader::Step RequestReader::advance() {
    if (phase_ == Phase::Failed) return Step::Failed;
    if (phase_ == Phase::Done) return Step::Complete;
    if (phase_ == Phase::RequestLine || phase_ == Phase::Headers) {
        const Step head = parseHead();
        if (head != Step::Complete) return head;
        if (!headersReported_) {
            headersReported_ = true;
            return Step::Headers;
        }
    }
    return parseBody();
}

// Consumes whole lines only. On NeedMore the request line and headers already taken stay in
// request_, and the next call goes on with the following line.
RequestReader::Step RequestReader::parseHead() {
    while (phase_ == Phase::RequestLine || phase_ == Phase::Headers) {
        const size_t before = pos_;
        bool tooLong = false;
        // One budget covers all lines of the head, including their ends. It can be overrun by the
        // line feed that takeLine leaves uncounted: with a maximum of 100 and 90 used, a 10-byte
        // line and its line feed make 101. The comparison keeps the subtraction from wrapping.
        const size_t room = maxHeaderBytes_ > headBytes_ ? maxHeaderBytes_ - headBytes_ : 0;
        const auto line = takeLine(room, tooLong);
        if (tooLong) return fail(431, "request header too large");
        if (!line) return Step::NeedMore;
        headBytes_ += pos_ - before;
        if (phase_ == Phase::RequestLine) {
            if (line->empty()) continue; // empty lines before a request are allowed
            const size_t sp1 = line->find(' ');
            // Exactly two spaces are required. In "GET /a HTTP/1.1" they stand at 3 and 6, so the
            // target is the 2 bytes from 4 on.
            const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line->find(' ', sp1 + 1);
            if (sp2 == std::string_view::npos || line->find(' ', sp2 + 1) != std::string_view::npos)
                return fail(400, "malformed request line");
            const std::string_view method = line->substr(0, sp1);
            const std::string_view target = line->substr(sp1 + 1, sp2 - sp1 - 1);
            const std::string_view version = line->substr(sp2 + 1);
            if (method.empty() || !std::all_of(method.begin(), method.end(), isTokenChar) || target.empty() ||
                hasControl(target) || (version != "HTTP/1.1" && version != "HTTP/1.0"))
                return fail(400, "malformed request line");
            request_.method = std::string(method);
            request_.target = std::string(target);
            // HTTP/1.0 starts without keep-alive, and no header below turns it on.
            keepAlive_ = version == "HTTP/1.1";
            phase_ = Phase::Headers;
            continue;
        }
        // The empty line ends the head. phase_ is still Headers here, and the framing below moves
        // it on.
        if (line->empty()) break;
        if (line->front() == ' ' || line->front() == '\t') return fail(400, "folded header line");
        const size_t colon = line->find(':');
        if (colon == std::string_view::npos || colon == 0) return fail(400, "malformed header line");
        const std::string_view name = line->substr(0, colon);
        const std::string_view value = trimBlanks(line->substr(colon + 1));
        // A blank is not a token character, so a name with a space before its colon is refused
        // too.
        if (!std::all_of(name.begin(), name.end(), isTokenChar) || hasControl(value))
            return fail(400, "malformed header line");
        if (request_.headers.size() >= kMaxHeaders) return fail(431, "request header too large");
        request_.headers.emplace_back(std::string(name), std::string(value));
    }

    // Framing of the body, decided once the headers are in.
    std::optional<size_t> length;
    bool chunked = false;
    for (const auto& [name, value] : request_.headers) {
        if (equalsNoCase(name, "Content-Length")) {
            // Eighteen digits stay below 2^64, so stoull can neither overflow nor meet a character
            // it cannot convert.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return fail(400, "malformed Content-Length");
            const size_t n = std::stoull(value);
            // A repeated header with the same number is accepted; a different number would leave
            // the end of the body unclear.
            if (length && *length != n) return fail(400, "conflicting Content-Length");
            length = n;
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            // The whole value must be the one word, so "gzip, chunked" and a second
            // Transfer-Encoding header are both refused.
            if (chunked || !equalsNoCase(value, "chunked"))
                return fail(400, "Request body read error: unsupported transfer coding");
            chunked = true;
        } else if (equalsNoCase(name, "Content-Encoding")) {
            if (!equalsNoCase(value, "identity"))
                return fail(415, "The request's content-type is not supported");
        } else if (equalsNoCase(name, "Connection")) {
            if (equalsNoCase(value, "close")) keepAlive_ = false;
        } else if (equalsNoCase(name, "Expect")) {
            if (!equalsNoCase(value, "100-continue")) return fail(417, "expectation not supported");
            expectContinue_ = true;
        }
    }
    // Two framings could place the end of the body at different bytes, and the rest would be
    // misread as another request.
    if (chunked && length) return fail(400, "both Content-Length and Transfer-Encoding");
    // An announced length over the limit fails before any of the body is taken.
    if (length && *length > maxBodyBytes_) return fail(400, kLimitExceeded);
    if (chunked) {
        phase_ = Phase::Chunks;
    } else {
        // Without either header the body is empty, and takeRemaining succeeds at once.
        remaining_ = length.value_or(0);
        phase_ = Phase::Body;
    }
    return Step::Complete;
}

// Moves what has arrived and tells whether the piece is complete. With 10 bytes due and 4 buffered
// it takes 4, leaves 6 in remaining_ and returns false.
bool RequestReader::takeRemaining() {
    const size_t n = std::min(remaining_, buffer_.size() - pos_);
    request_.body.append(buffer_, pos_, n);
    pos_ += n;
    remaining_ -= n;
    return remaining_ == 0;
}

RequestReader::Step RequestReader::parseBody() {
    if (phase_ == Phase::Body) {
        if (!takeRemaining()) return Step::NeedMore;
        phase_ = Phase::Done;
        return Step::Complete;
    }
    // Each chunk goes through Size, Data and DataEnd, and a chunk of size 0 leads to Trailers
    // instead. chunkPhase_ keeps the place when more bytes are needed.
    while (phase_ == Phase::Chunks) {
        bool tooLong = false;
        switch (chunkPhase_) {
        case ChunkPhase::Size: {
            const auto line = takeLine(kMaxChunkLine, tooLong);
            if (tooLong) return fail(400, "Request body read error: malformed chunk");
            if (!line) return Step::NeedMore;
            // Anything after a semicolon is a chunk extension and is dropped. Without one, find
            // returns npos and the whole line is used.
            const std::string_view size = trimBlanks(line->substr(0, line->find(';')));
            // Eight hexadecimal digits are at most 0xFFFFFFFF, which keeps the sum below from
            // wrapping where size_t has 64 bits. "1a" gives 1 * 16 + 10 = 26.
            if (size.empty() || size.size() > 8) return fail(400, "Request body read error: malformed chunk");
            size_t n = 0;
            for (char c : size) {
                const int d = hexDigit(c);
                if (d < 0) return fail(400, "Request body read error: malformed chunk");
                n = n * 16 + static_cast<size_t>(d);
            }
            // Every chunk is checked before its data is added, so the body never exceeds the
            // maximum and the subtraction cannot wrap. With a maximum of 100 and 90 bytes held, a
            // chunk of 16 is refused.
            if (n > maxBodyBytes_ - request_.body.size()) return fail(400, kLimitExceeded);
            remaining_ = n;
            chunkPhase_ = n == 0 ? ChunkPhase::Trailers : ChunkPhase::Data;
            break;
        }
        case ChunkPhase::Data: {
            if (!takeRemaining()) return Step::NeedMore;
            chunkPhase_ = ChunkPhase::DataEnd;
            break;
        }
        case ChunkPhase::DataEnd: {
            // Only a line end may follow the data. The small limit rejects stray bytes without
            // waiting for a line feed.
            const auto line = takeLine(2, tooLong);
            if (tooLong || (line && !line->empty()))
                return fail(400, "Request body read error: malformed chunk");
            if (!line) return Step::NeedMore;
            chunkPhase_ = ChunkPhase::Size;
            break;
        }
        case ChunkPhase::Trailers: {
            const size_t before = pos_;
            // Trailers draw on what the head left of its byte budget, so they cannot add an
            // unbounded amount after the body.
            const size_t room = maxHeaderBytes_ > headBytes_ ? maxHeaderBytes_ - headBytes_ : 0;
            const auto line = takeLine(room, tooLong);
            if (tooLong) return fail(431, "request header too large");
            if (!line) return Step::NeedMore;
            headBytes_ += pos_ - before;
            if (line->empty()) phase_ = Phase::Done; // trailer fields are read and ignored
            break;
        }
        }
    }
    return Step::Complete;
}

} // namespace helper
