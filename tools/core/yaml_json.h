#pragma once

// Configuration files are YAML; everything inside the core works on JSON values with their key order kept.

#include <nlohmann/json.hpp>

#include <QString>

#include <stdexcept>
#include <string>

namespace core {

using Json = nlohmann::ordered_json;

// A YAML text that cannot be read, with the reason as the core reports it ("yaml: line N: ...").
class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The document as JSON: maps keep their key order, plain scalars are typed by the YAML 1.2 core schema
// (null, booleans, integers, floats), quoted scalars stay texts, anchors are resolved and merge keys ("<<")
// applied. An empty document is null.
Json yamlToJson(const std::string& text);

// Reads a file and converts it; an unreadable file is a YamlError too.
Json yamlFileToJson(const QString& path);

} // namespace core
