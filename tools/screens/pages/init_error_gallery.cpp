// The start-up error page with a long error and a trace (it keeps its plain light theme in both themes).

#include "checks/screen_checks.h"
#include "pages/init_error_page.h"
#include "widgets/screen_gallery.h"

namespace init_error_gallery {

qv::ScreenRegistration initError(QStringLiteral("init_error"), [](qv::ScreenFrame& f) -> QWidget* {
    const QString error = QStringLiteral("database: unable to open database file (code 14) at "
                                         "/home/user/.local/share/quorvel/database.sqlite; subscription "
                                         "https://sub.example/api?token=abc123 was not touched");
    const QString trace = QStringLiteral("while opening the database\n#0 openDatabase\n#1 startUp\n#2 main");
    auto* screen = new qv::InitErrorScreen(error, trace, f.window);
    // The error and its trace are the failure's own words (the screen shows the token masked).
    qv::declareSampleData(
        screen, {error, QString(error).replace(QStringLiteral("abc123"), QStringLiteral("***")), trace});
    return screen;
});

} // namespace init_error_gallery
