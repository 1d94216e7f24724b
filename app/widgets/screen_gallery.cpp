/*
 * Keeps one shared gallery list, created on first call so that static registrations in other
 * sources can append safely during start-up.
 */
#include "widgets/screen_gallery.h"

#include "widgets/screen_registry.h"

namespace qv {

QList<ScreenEntry>& screenGalleries() {
    static QList<ScreenEntry> entries;
    return entries;
}

QWidget* ScreenFrame::screen(const QString& route, ViewContext* over) const {
    return screens ? screens->build(route, over ? *over : ctx, window) : nullptr;
}

} // namespace qv
