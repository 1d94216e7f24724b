#pragma once

// The editors' carrier records: dialog inputs, listed files and icon buttons.

#include "models/view_common.h"

namespace qv {

namespace editor {
// One input of an edit dialog. (In its own namespace: the record machinery has a Field of its own.)
struct Field {
    static constexpr std::string_view kTypeName = "Field";
    QString label;
    QString value;
    // The error text for an input, or none when it is valid.
    std::optional<Callback<std::optional<QString>(const std::optional<QString>& input)>> validator;
    bool operator==(const Field&) const = default;
    static constexpr auto fields() {
        return std::tuple{qv::field("label", &Field::label), qv::field("value", &Field::value),
                          qv::field("validator", &Field::validator)};
    }
};
} // namespace editor

// A profile or geo data file as listed.
struct FileInfo {
    static constexpr std::string_view kTypeName = "FileInfo";
    qint64 size = 0;
    DateTime lastModified;
    bool operator==(const FileInfo&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("size", &FileInfo::size), field("lastModified", &FileInfo::lastModified)};
    }

    // "2KB  ·  3 days ago": the size, then the age that `lastUpdateDesc` gives for the modification time.
    QString getDesc(const std::function<QString(const DateTime&)>& lastUpdateDesc) const;
};

struct IconButtonData {
    static constexpr std::string_view kTypeName = "IconButtonData";
    QString icon; // the icon's resource name
    Callback<void()> onPressed;
    bool operator==(const IconButtonData&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("icon", &IconButtonData::icon),
                          field("onPressed", &IconButtonData::onPressed)};
    }
};

} // namespace qv
