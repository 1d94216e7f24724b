#pragma once

// The HTML pages the service shows in a browser or an embedded view.

#include <QByteArray>
#include <QString>

namespace standin {

// The captcha page: posts {"kind": "token", "value": token} to the embedding view once the check is done.
QByteArray captchaPage(const QString& token, bool dark);
// The payment page of an order: says whether the order is now paid.
QByteArray paymentPage(const QString& tradeNo, bool paid);

} // namespace standin
