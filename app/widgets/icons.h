/*
 * Gives the 16-bit codes of the icon font readable names and turns a code into a string for
 * drawing as text. The string carries no font, so it shows the icon only when the icon font is set
 * where it is drawn.
 */
#pragma once

// Glyphs of the icon font ("Icons", Theme::iconFont) by their names in the font.

#include <QString>

namespace qv::icons {

// The code becomes a single UTF-16 unit, so a glyph above 0xFFFF could not be passed here.
inline QString glyph(char16_t code) {
    return QString(QChar(code));
}

inline constexpr char16_t add = 0xe145;
inline constexpr char16_t arrowBack = 0xe5c4;
inline constexpr char16_t arrowBackIosNew = 0xe2ea;
inline constexpr char16_t arrowForward = 0xe5c8;
inline constexpr char16_t cancel = 0xe5c9;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t chevronRight = 0xe5cc;
inline constexpr char16_t close = 0xe5cd;
// navigationIconGlyph maps content_copy to this same code in its own table, so a change of the
// font's code touches both places.
inline constexpr char16_t contentCopy = 0xe14d;
inline constexpr char16_t dashboardCustomize = 0xe99b;
inline constexpr char16_t cropSquare = 0xe3c6;
// The underscore is needed because delete is a C++ keyword.
inline constexpr char16_t delete_ = 0xe872;
inline constexpr char16_t dragHandle = 0xe25d;
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t expandMore = 0xe5cf;
inline constexpr char16_t filterNone = 0xe3e0;
inline constexpr char16_t info = 0xe88e;
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t openInNew = 0xe89e;
inline constexpr char16_t pushPin = 0xf10d;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t remove = 0xe15b;
inline constexpr char16_t replay = 0xe042;
inline constexpr char16_t rocket = 0xeba5;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t stars = 0xe8d0;
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t visibilityOff = 0xe8f5;

} // namespace qv::icons
