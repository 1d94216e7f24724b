#pragma once

// The one YAML writer of the client. Every YAML text the client produces (the core's "config.yaml", the
// profile preview) has this form:
//  - block style, two blanks of indentation, entries in the map's own order;
//  - every text value in double quotes, texts with line breaks as literal blocks;
//  - keys bare unless a reader could take them for something other than the same text (YAML 1.1's
//    booleans, numbers and timestamps included), and in the explicit "? key" form when longer than 1024
//    bytes;
//  - "{}", "[]", "null", "true"/"false", numbers in decimal, reals with a dot ("1.0e+300"), so that a
//    YAML 1.1 reader reads what a 1.2 reader does; the text ends with a line break.
// The output is a pure function of the value, so equal values give byte-equal texts (the configuration
// digest relies on it).

#include <nlohmann/json_fwd.hpp>

#include <QCoroTask>
#include <QString>

#include <string>

namespace qv {

using Json = nlohmann::ordered_json;

class Yaml {
public:
    // The YAML text of the value, as UTF-8 bytes.
    std::string encodeUtf8(const Json& value) const;
    QString encode(const Json& value) const;
};

// The process-wide writer; it holds no state.
extern const Yaml yaml;

// encode() in a background worker, for large values.
QCoro::Task<QString> encodeYamlTask(Json value);

namespace yaml_detail {
// Whether a map key must be written in double quotes.
bool keyNeedsQuotes(std::string_view key);
} // namespace yaml_detail

} // namespace qv
