#pragma once

// The core hands the client a profile's YAML as a JSON-like map; tests that start from a YAML file make that
// map here. Plain scalars are typed as YAML 1.2's core schema types them; quoted ones stay texts.

#include "models/record_json.h"

#include <QFile>

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cstdlib>

namespace qvtest {

inline qv::Json yamlScalar(const YAML::Node& node) {
    const std::string& s = node.Scalar();
    if (node.Tag() == "!") return s; // quoted
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    long long i = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
    if (ec == std::errc() && end == s.data() + s.size()) return i;
    char* stop = nullptr;
    const double d = std::strtod(s.c_str(), &stop);
    if (stop && *stop == '\0' && s.find_first_of("0123456789") != std::string::npos &&
        s.find_first_not_of("0123456789+-.eE") == std::string::npos)
        return d;
    return s;
}

inline qv::Json yamlToJson(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        qv::Json out = qv::Json::object();
        for (const auto& kv : node)
            out[kv.first.as<std::string>()] = yamlToJson(kv.second);
        return out;
    }
    case YAML::NodeType::Sequence: {
        qv::Json out = qv::Json::array();
        for (const auto& e : node)
            out.push_back(yamlToJson(e));
        return out;
    }
    case YAML::NodeType::Scalar:
        return yamlScalar(node);
    default:
        return nullptr;
    }
}

inline qv::Json yamlFileToJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return yamlToJson(YAML::Load(f.readAll().toStdString()));
}

} // namespace qvtest
