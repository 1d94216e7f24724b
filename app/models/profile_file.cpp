/*
 * Finds response headers by a linear scan and uses two of them to fill in a downloaded profile's
 * label and usage.
 */
#include "models/profile_file.h"

#include "models/utils.h"

namespace qv {

std::optional<QString> FileResponse::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
    return std::nullopt;
}

Profile withDownloadHeaders(Profile profile, const FileResponse& response) {
    const std::optional<QString> disposition = response.header("content-disposition");
    const std::optional<QString> userInfo = response.header("subscription-userinfo");
    profile.label =
        takeFirstValid(profile.label, {getFileNameForDisposition(disposition), profile.id.toString()});
    // Assigned unconditionally, so a response without the header still replaces the usage of an
    // earlier download.
    profile.subscriptionInfo = SubscriptionInfo::formHString(userInfo);
    return profile;
}

} // namespace qv
