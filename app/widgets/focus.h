#pragma once

// Focus is drawn only while the keyboard is in use: after a key press until the next click, tap or wheel
// turn. Focus that a click, a page change or a closed layer hands on shows nothing to a pointer user, who
// would read it as a stuck hover.

class QWidget;

namespace qv {

// Starts following the input; an element that paints a focused look calls it in its constructor.
void trackKeyboardFocus();
// w has the focus and the keyboard is in use.
bool showsKeyboardFocus(const QWidget* w);

} // namespace qv
