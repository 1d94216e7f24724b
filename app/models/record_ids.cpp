/*
 * Routes ids through the qint64 codec, so record_ids.h needs no record_json.h.
 */
#include "models/record_ids.h"

#include "models/record_json.h"

namespace qv::json {

qint64 readIdValue(const Json& j, std::string_view key) {
    return Codec<qint64>::read(j, key);
}
Json writeIdValue(qint64 value) {
    return value;
}

} // namespace qv::json
