// The start-up error page with a long error and a trace (it keeps its plain light theme in both themes).

#include "pages/init_error_page.h"
#include "widgets/screen_gallery.h"

namespace init_error_gallery {

qv::ScreenRegistration initError(QStringLiteral("init_error"), [](qv::ScreenFrame& f) -> QWidget* {
    return new qv::InitErrorScreen(
        QStringLiteral("database: unable to open database file (code 14) at "
                       "/home/user/.local/share/quorvel/database.sqlite; subscription "
                       "https://sub.example/api?token=abc123 was not touched"),
        QStringLiteral("while opening the database\n#0 openDatabase\n#1 startUp\n#2 main"), f.window);
});

} // namespace init_error_gallery
