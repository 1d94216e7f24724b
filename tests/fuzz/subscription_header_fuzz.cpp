// The headers of a subscription server's reply: "subscription-userinfo" never fails and reads what it
// writes; "content-disposition" gives a label whose export file name stays one plain name.

#include "fuzz_target.h"

// First: the record headers need the whole JSON type (the build's precompiled header has it).
#include <nlohmann/json.hpp>

#include "models/profile.h"
#include "models/utils.h"
#include "providers/ports/profiles_port.h"

namespace {

bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\')) return false;
    return true;
}

} // namespace

QV_FUZZ_TARGET(subscription_header, 37000,
               {"upload=",
                "download=",
                "total=",
                "expire=",
                "; ",
                "=",
                "attachment",
                "filename=",
                "filename*=UTF-8''",
                "\"",
                "\\\"",
                "%2F",
                "%2e%2e",
                "../",
                "..\\",
                "%00",
                "%C3%A9",
                "''",
                "9223372036854775807",
                "9223372036854775808",
                "-9223372036854775808",
                "+1",
                "1e3",
                "0x10"}) {
    // The first line is the "subscription-userinfo" value, the rest the "content-disposition" value.
    const std::string_view all = qvfuzz::textOf(data, size);
    const size_t cut = all.find('\n');
    const std::string_view first = all.substr(0, cut);
    const std::string_view second = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    const QString userInfo = QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size()));
    const QString disposition = QString::fromUtf8(second.data(), static_cast<qsizetype>(second.size()));

    const qv::SubscriptionInfo info = qv::SubscriptionInfo::formHString(userInfo);
    const QString written = QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                                .arg(info.upload)
                                .arg(info.download)
                                .arg(info.total)
                                .arg(info.expire);
    qvfuzz::check(qv::SubscriptionInfo::formHString(written) == info,
                  "the usage does not read back from " + written.toStdString());

    qv::Profile profile;
    profile.id = qv::ProfileId(42);
    profile.label =
        qv::takeFirstValid(QString(), {qv::getFileNameForDisposition(disposition), profile.id.toString()});
    const QString file = qv::profileExportFileName(profile);
    qvfuzz::check(isPlainFileName(file), "the label gives the export file name " + file.toStdString());
    return 0;
}
