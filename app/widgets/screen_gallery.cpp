#include "widgets/screen_gallery.h"

namespace qv {

QList<ScreenEntry>& screenRegistry() {
    static QList<ScreenEntry> entries;
    return entries;
}

} // namespace qv
