/*
 * Feeds literal request bodies to the decoders and checks which alternative of the returned
 * variant comes back. Accepted bodies are compared member by member with the decoded record,
 * refused ones by a fragment of the error message. The tables cover the object form, the array
 * form in member order, and the positions that errors report.
 */
#include "service/hub/request_body.h"

#include <gtest/gtest.h>

namespace {

using helper::DecodeError;

// Unknown members are skipped even when repeated, as with x, whereas a repeated path is refused in
// the next test.
TEST(RequestBody, AcceptedForms) {
    const struct {
        const char* body;
        const char* path;
        const char* arg;
    } cases[] = {
        {R"({"path":"p","arg":"a"})", "p", "a"},
        {" \t\r\n{\"arg\":\"a\",\"path\":\"p\"} \n", "p", "a"},
        {R"({"path":"p","x":[1,{"y":null}],"arg":"a","z":5})", "p", "a"},
        {R"({"path":"p","arg":"a","x":1,"x":2})", "p", "a"},
        {R"(["p","a"])", "p", "a"},
        {R"({"path":"\u00e9\n","arg":""})", "\xC3\xA9\n", ""},
    };
    for (const auto& c : cases) {
        auto r = helper::decodeStartParams(c.body);
        // The streamed std::get runs only when the assertion fails, so it does not throw on a body
        // that decoded.
        ASSERT_TRUE(std::holds_alternative<helper::StartParams>(r))
            << c.body << ": " << std::get<DecodeError>(r).message;
        EXPECT_EQ(std::get<helper::StartParams>(r).path, c.path);
        EXPECT_EQ(std::get<helper::StartParams>(r).arg, c.arg);
    }
}

TEST(RequestBody, MalformedBodiesNameTheFault) {
    const struct {
        const char* body;
        const char* fault; // a part of the description
    } cases[] = {
        {"", "unexpected end of input"},
        {R"({"path":"p"})", "missing field `arg` at line 1 column 12"},
        {"{\n\"path\":\"p\"\n}", "missing field `arg` at line 3 column 1"},
        {R"({"path":"p","arg":"a","path":"q"})", "duplicate field `path`"},
        {R"({"path":5,"arg":"a"})", "invalid type: integer `5`, expected a string"},
        {R"({"path":"p","arg":null})", "invalid type: null, expected a string"},
        {R"({"path":"p","arg":true})", "invalid type: boolean `true`"},
        {R"({"path":"p","arg":1.5})", "invalid type: floating point `1.5`"},
        {R"({"path":["p"],"arg":"a"})", "invalid type: sequence"},
        {R"({"path":{},"arg":"a"})", "invalid type: map"},
        {R"(["p"])", "invalid length 1, expected struct StartParams with 2 elements"},
        {R"(["p","a","b"])", "invalid length 3"},
        {R"(["p",5])", "invalid type: integer `5`"},
        {R"("p")", "expected struct StartParams"},
        {R"({"path":"p","arg":"a"} x)", "syntax error"},
        {R"({"path":"p","arg":"a"}{})", "syntax error"},
        {"\xEF\xBB\xBF{\"path\":\"p\",\"arg\":\"a\"}", "line 1 column 1"},
        {"{\"path\":\"\xFF\",\"arg\":\"a\"}", "syntax error"},
    };
    for (const auto& c : cases) {
        auto r = helper::decodeStartParams(c.body);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(r)) << c.body;
        // A substring match leaves the rest of the wording free to change.
        EXPECT_NE(std::get<DecodeError>(r).message.find(c.fault), std::string::npos)
            << c.body << " -> " << std::get<DecodeError>(r).message;
    }
}

TEST(RequestBody, SingleMemberRecords) {
    auto ping = helper::decodePingParams(R"(["abc"])");
    ASSERT_TRUE(std::holds_alternative<helper::PingParams>(ping));
    EXPECT_EQ(std::get<helper::PingParams>(ping).core_sha256, "abc");
    auto stop = helper::decodeStopParams(R"({"session_id":"s","other":{}})");
    ASSERT_TRUE(std::holds_alternative<helper::StopParams>(stop));
    EXPECT_EQ(std::get<helper::StopParams>(stop).session_id, "s");
    // An empty array is an error, not a record with an empty session_id.
    EXPECT_TRUE(std::holds_alternative<DecodeError>(helper::decodeStopParams("[]")));
}

} // namespace
