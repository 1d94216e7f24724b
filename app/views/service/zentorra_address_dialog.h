#pragma once

// What a page that a browser should have opened offers instead: the failure in words and the page's address
// in a read-only field with Copy, which puts it on the clipboard and says so.

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace qv {

class ViewContext;

// Opens the dialog (object name "addressDialog") over the window; it ends when the user closes it.
QCoro::Task<void> showZentorraAddressDialog(ViewContext& ctx, QString title, QString message, QUrl address);

} // namespace qv
