#pragma once
// Layer: base.

// Names of physical keys for the hot-key settings. A key is its USB HID usage written as page and usage
// (0x70004 is the letter A on page 7, the keyboard page); the Fn key is 0x12.

#include <QList>
#include <QString>

#include <utility>

namespace qv::KeyboardKeyExt {

// The 83 keys with a name, in the order of the settings screen's table.
const QList<std::pair<quint32, QString>>& knownKeyLabels();

// The key's name, or "Unknown".
QString label(quint32 key);

} // namespace qv::KeyboardKeyExt
