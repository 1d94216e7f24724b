#pragma once

// What the client's about page shows of the service, through the service's ports: its tagline and the ways
// to reach its people.

#include <QString>
#include <QUrl>

namespace qv {

class ViewContext;

// The remote configuration's tagline for the language, else the catalogue's.
QString zentorraAboutTagline(const ViewContext& ctx);
// The Telegram support channel and the official site; none without a support port.
QUrl zentorraTelegramLink(const ViewContext& ctx);
QUrl zentorraOfficialSiteLink(const ViewContext& ctx);

} // namespace qv
