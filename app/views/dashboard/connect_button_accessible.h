#pragma once

// The connect button as assistive technology (and the tests) read it: installed as an accessibility
// factory by the button.

class QAccessibleInterface;
class QObject;
class QString;

namespace qv {

QAccessibleInterface* connectButtonAccessible(const QString& key, QObject* object);

} // namespace qv
