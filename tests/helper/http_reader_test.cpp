#include "service/hub/http_reader.h"

#include <gtest/gtest.h>

namespace {

using helper::RequestReader;
using Step = RequestReader::Step;

struct Outcome {
    Step step = Step::NeedMore;
    helper::HttpRequest request;
    helper::HttpReply failure;
    bool sawHeaders = false;
};

// Feeds the bytes in pieces of the given size and reads until the request is complete, failed or wants more.
Outcome readAll(const std::string& bytes, size_t piece = 1 << 20, size_t cap = 64) {
    RequestReader reader(512, cap);
    Outcome out;
    for (size_t at = 0; at <= bytes.size(); at += piece) {
        if (at < bytes.size()) reader.feed(std::string_view(bytes).substr(at, piece));
        for (;;) {
            out.step = reader.advance();
            if (out.step == Step::Headers) {
                out.sawHeaders = true;
                continue;
            }
            break;
        }
        if (out.step == Step::Complete || out.step == Step::Failed) break;
    }
    out.request = reader.request();
    out.failure = reader.failure();
    return out;
}

const std::string kHead = "POST /ping HTTP/1.1\r\nHost: 127.0.0.1:47893\r\n";

TEST(RequestReader, FramingsAndTheirRefusals) {
    const std::string limit = "Request body read error: length limit exceeded";
    const struct {
        std::string name;
        std::string bytes;
        Step step;
        std::string bodyOrFailure;
        int status = 0;
    } cases[] = {
        {"length", kHead + "Content-Length: 5\r\n\r\nhello", Step::Complete, "hello"},
        {"no body", "GET /logs HTTP/1.1\nHost: h\n\n", Step::Complete, ""},
        {"chunked", kHead + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n1\r\n!\r\n0\r\nT: v\r\n\r\n",
         Step::Complete, "hello!"},
        {"length over the cap", kHead + "Content-Length: 65\r\n\r\n", Step::Failed, limit, 400},
        // The cap counts decoded bytes, whatever the chunking.
        {"chunks over the cap",
         kHead + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'a') + "\r\n21\r\n" +
             std::string(33, 'b') + "\r\n0\r\n\r\n",
         Step::Failed, limit, 400},
        {"chunks at the cap",
         kHead + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'a') + "\r\n0\r\n\r\n",
         Step::Complete, std::string(64, 'a')},
        {"huge chunk size", kHead + "Transfer-Encoding: chunked\r\n\r\nffffffffff\r\n", Step::Failed,
         "Request body read error: malformed chunk", 400},
        {"compressed", kHead + "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\nxx", Step::Failed,
         "The request's content-type is not supported", 415},
        {"both framings", kHead + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", Step::Failed,
         "both Content-Length and Transfer-Encoding", 400},
        {"other coding", kHead + "Transfer-Encoding: gzip, chunked\r\n\r\n", Step::Failed,
         "Request body read error: unsupported transfer coding", 400},
        {"two lengths", kHead + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", Step::Failed,
         "conflicting Content-Length", 400},
        {"folded header", kHead + "X-A: 1\r\n  2\r\n\r\n", Step::Failed, "folded header line", 400},
        {"header too large", kHead + "X-A: " + std::string(600, 'a') + "\r\n\r\n", Step::Failed,
         "request header too large", 431},
        {"bad request line", "POST /ping\r\n\r\n", Step::Failed, "malformed request line", 400},
        {"half a request", kHead + "Content-Length: 5\r\n\r\nhel", Step::NeedMore, ""},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t(1), size_t(7), size_t(1 << 20)}) {
            const Outcome out = readAll(c.bytes, piece);
            EXPECT_EQ(out.step, c.step) << c.name << " in pieces of " << piece;
            if (c.step == Step::Failed) {
                EXPECT_EQ(out.failure.status, c.status) << c.name;
                EXPECT_EQ(out.failure.body, c.bodyOrFailure) << c.name;
            } else if (c.step == Step::Complete) {
                EXPECT_TRUE(out.sawHeaders) << c.name;
                EXPECT_EQ(out.request.body, c.bodyOrFailure) << c.name;
            }
        }
    }
}

TEST(RequestReader, HeadersAreReportedBeforeTheBody) {
    RequestReader reader(512, 64);
    reader.feed("POST /start?x=1 HTTP/1.1\r\nHost: h\r\nOrigin:\r\nExpect: 100-continue\r\nContent-Length: "
                "2\r\n\r\n");
    ASSERT_EQ(reader.advance(), Step::Headers);
    EXPECT_EQ(reader.request().method, "POST");
    EXPECT_EQ(reader.request().target, "/start?x=1");
    EXPECT_TRUE(reader.expectsContinue());
    // An empty header value is kept: an empty Origin is still an Origin.
    EXPECT_EQ(reader.request().header("origin"), std::optional<std::string>(""));
    EXPECT_EQ(reader.advance(), Step::NeedMore);
    reader.feed("{}");
    EXPECT_EQ(reader.advance(), Step::Complete);
    EXPECT_EQ(reader.request().body, "{}");
}

TEST(RequestReader, KeptAliveConnectionsReadRequestsInTurn) {
    RequestReader reader(512, 64);
    reader.feed("GET /logs HTTP/1.1\r\nHost: h\r\n\r\nPOST /ping HTTP/1.1\r\nConnection: close\r\n"
                "Content-Length: 1\r\n\r\nx");
    ASSERT_EQ(reader.advance(), Step::Headers);
    ASSERT_EQ(reader.advance(), Step::Complete);
    EXPECT_TRUE(reader.keepAlive());
    reader.next();
    EXPECT_TRUE(reader.started());
    ASSERT_EQ(reader.advance(), Step::Headers);
    ASSERT_EQ(reader.advance(), Step::Complete);
    EXPECT_EQ(reader.request().target, "/ping");
    EXPECT_EQ(reader.request().body, "x");
    EXPECT_FALSE(reader.keepAlive());
    reader.next();
    EXPECT_FALSE(reader.started());

    RequestReader old(512, 64);
    old.feed("GET /logs HTTP/1.0\r\n\r\n");
    ASSERT_EQ(old.advance(), Step::Headers);
    EXPECT_FALSE(old.keepAlive());
}

} // namespace
