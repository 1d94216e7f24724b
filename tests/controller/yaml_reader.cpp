#include "yaml_reader.h"

#include <yaml-cpp/yaml.h>

#include <QFile>
#include <QString>

#include <cmath>
#include <regex>
#include <stdexcept>

namespace qvtest {
namespace {

using Json = nlohmann::ordered_json;

Json plain(const std::string& s) {
    static const std::regex integer(R"([-+]?[0-9]+)");
    static const std::regex real(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    if (std::regex_match(s, integer)) {
        try {
            return std::stoll(s);
        } catch (const std::out_of_range&) {
            return std::stoull(s);
        }
    }
    if (std::regex_match(s, real)) return std::strtod(s.c_str(), nullptr);
    return s;
}

Json convert(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Scalar:
        return node.Tag() == "!" ? Json(node.Scalar()) : plain(node.Scalar());
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto& item : node)
            out.push_back(convert(item));
        return out;
    }
    case YAML::NodeType::Map: {
        Json out = Json::object();
        for (const auto& kv : node) {
            if (!kv.first.IsScalar()) throw std::runtime_error("non-scalar key");
            if (out.contains(kv.first.Scalar()))
                throw std::runtime_error("duplicate key " + kv.first.Scalar());
            out[kv.first.Scalar()] = convert(kv.second);
        }
        return out;
    }
    default:
        return nullptr;
    }
}

} // namespace

Json readYaml(const std::string& text) {
    return convert(YAML::Load(text));
}

Json readYamlFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString());
    return readYaml(file.readAll().toStdString());
}

} // namespace qvtest
