#pragma once

#include "service/hub/routes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace helper {

// Reads one HTTP/1.x request at a time from the bytes of a connection. The body cap counts decoded bytes
// (a chunked body is measured after the chunk framing is removed) and no content coding is accepted, so the
// cap holds whatever framing the caller picks.
class RequestReader {
public:
    enum class Step {
        NeedMore, // feed more bytes
        Headers,  // the request line and headers are complete (reported once per request)
        Complete, // the whole request is read
        Failed,   // a malformed or over-long request: answer failure() and close
    };

    RequestReader(size_t maxHeaderBytes, size_t maxBodyBytes);

    void feed(std::string_view bytes);
    Step advance();

    // The request as far as it is read: method, target and headers once Headers was reported, the body
    // once Complete was.
    const HttpRequest& request() const { return request_; }
    bool expectsContinue() const { return expectContinue_; }
    bool keepAlive() const { return keepAlive_; }
    // Whether any byte of the current request has arrived.
    bool started() const { return started_; }
    // The answer to a failed request; the connection is closed after it.
    const HttpReply& failure() const { return failure_; }

    // Starts the next request on the same connection with the bytes that followed the last one.
    void next();

private:
    Step fail(int status, std::string body);
    std::optional<std::string_view> takeLine(size_t limit, bool& tooLong);
    Step parseHead();
    Step parseBody();
    // Moves what is buffered of the remaining body bytes into the body; true when none remain.
    bool takeRemaining();

    enum class Phase { RequestLine, Headers, Body, Chunks, Done, Failed };
    enum class ChunkPhase { Size, Data, DataEnd, Trailers };

    size_t maxHeaderBytes_;
    size_t maxBodyBytes_;
    std::string buffer_;
    size_t pos_ = 0;
    size_t headBytes_ = 0;
    Phase phase_ = Phase::RequestLine;
    ChunkPhase chunkPhase_ = ChunkPhase::Size;
    size_t remaining_ = 0; // of the body (Content-Length) or of the current chunk
    bool headersReported_ = false;
    bool expectContinue_ = false;
    bool keepAlive_ = true;
    bool started_ = false;
    HttpRequest request_;
    HttpReply failure_;
};

} // namespace helper
