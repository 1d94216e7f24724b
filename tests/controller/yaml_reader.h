#pragma once

// Reads YAML back into JSON for the writer's round-trip checks, the way the core reads its configuration:
// quoted scalars are texts, plain ones are typed by the YAML 1.2 core schema, keys are texts.

#include <nlohmann/json.hpp>

#include <QString>

#include <string>

namespace qvtest {

nlohmann::ordered_json readYaml(const std::string& text);
nlohmann::ordered_json readYamlFile(const QString& path);

// Reads YAML back as a YAML 1.1 reader does: libyaml's parser, and plain scalars typed by the 1.1 types
// (the booleans yes/no/on/off, octal, binary, base 60 and "_" in numbers, floats with a dot, timestamps,
// "<<" and "="). Throws std::runtime_error for a text libyaml refuses and for a map key that such a reader
// takes for something other than a text.
nlohmann::ordered_json readYaml11(const std::string& text);

} // namespace qvtest
