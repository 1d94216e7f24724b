// What reaches the helper over its port: the HTTP reader takes the bytes in pieces of any size and ends every
// request (read whole, or failed) without reading past its limits; the body decoders give a record or a
// DecodeError, never an exception, and agree with a plain JSON reading of the same body.

#include "fuzz_target.h"

#include "service/hub/http_reader.h"
#include "service/hub/request_body.h"

#include <nlohmann/json.hpp>

namespace {

constexpr size_t kHeaderLimit = 1024;
constexpr size_t kBodyLimit = 512;

// The two-member record against nlohmann's own reading: a decoded record is what the JSON holds, and a body
// that is plainly such a record decodes.
void startParamsAgree(std::string_view body) {
    const auto decoded = helper::decodeStartParams(body);
    const auto* ok = std::get_if<helper::StartParams>(&decoded);
    size_t topKeys = 0;
    const nlohmann::json j = nlohmann::json::parse(
        body.begin(), body.end(),
        [&topKeys](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if (depth == 1 && event == nlohmann::json::parse_event_t::key) ++topKeys;
            return true;
        },
        false);
    if (ok) {
        qvfuzz::check(!j.is_discarded(), "a decoded body is no JSON");
        if (j.is_object()) {
            qvfuzz::check(j.at("path") == ok->path && j.at("arg") == ok->arg, "decoded members differ");
        } else {
            qvfuzz::check(j.is_array() && j.size() == 2 && j[0] == ok->path && j[1] == ok->arg,
                          "decoded elements differ");
        }
        return;
    }
    if (j.is_discarded() || body.starts_with("\xEF\xBB\xBF")) return;
    const bool plainArray = j.is_array() && j.size() == 2 && j[0].is_string() && j[1].is_string();
    const bool plainObject = j.is_object() && topKeys == j.size() && j.contains("path") &&
                             j.contains("arg") && j["path"].is_string() && j["arg"].is_string();
    if (plainArray || plainObject)
        qvfuzz::fail("a plain record is refused: " + std::get<helper::DecodeError>(decoded).message);
}

void decodes(std::string_view body) {
    (void)helper::decodePingParams(body);
    (void)helper::decodeStopParams(body);
    startParamsAgree(body);
}

} // namespace

QV_FUZZ_TARGET(helper_request, 19000,
               {"POST /start HTTP/1.1\r\n",
                "GET /ping HTTP/1.1\r\n",
                "\r\n",
                "\r\n\r\n",
                "Host: 127.0.0.1:47893\r\n",
                "Content-Type: application/json\r\n",
                "Content-Length: ",
                "Transfer-Encoding: chunked\r\n",
                "Expect: 100-continue\r\n",
                "Connection: close\r\n",
                "0\r\n\r\n",
                "ffffffffffffffff",
                "{\"path\":\"",
                "\",\"arg\":\"",
                "\"}",
                "[\"",
                "\",\"",
                "\"]",
                "\\u00e9",
                "\\ud800",
                "\xEF\xBB\xBF"}) {
    const std::string_view bytes = qvfuzz::textOf(data, size);
    decodes(bytes);

    // The first byte picks the size of the pieces the connection delivers.
    const size_t piece = size ? 1 + data[0] % 61 : 1;
    helper::RequestReader reader(kHeaderLimit, kBodyLimit);
    size_t fed = 0;
    for (int steps = 0;; ++steps) {
        qvfuzz::check(steps < 100000, "the reader does not come to an end");
        const auto step = reader.advance();
        if (step == helper::RequestReader::Step::Failed) break;
        if (step == helper::RequestReader::Step::Complete) {
            qvfuzz::check(reader.request().body.size() <= kBodyLimit, "a body beyond the limit was read");
            decodes(reader.request().body);
            reader.next();
            continue;
        }
        if (step == helper::RequestReader::Step::Headers) continue;
        if (fed == size) break;
        const size_t n = std::min(piece, size - fed);
        reader.feed(bytes.substr(fed, n));
        fed += n;
    }
    return 0;
}
