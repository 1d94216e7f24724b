#pragma once

// Reads YAML back into JSON for the writer's round-trip checks, the way the core reads its configuration:
// quoted scalars are texts, plain ones are typed by the YAML 1.2 core schema, keys are texts.

#include <nlohmann/json.hpp>

#include <QString>

#include <string>

namespace qvtest {

nlohmann::ordered_json readYaml(const std::string& text);
nlohmann::ordered_json readYamlFile(const QString& path);

} // namespace qvtest
