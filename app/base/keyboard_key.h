#pragma once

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

// The physical key of a toolkit key event: its Qt::Key (a shifted character counts as its key on a US
// layout), the right-hand modifier told apart by the X11 key code when the event has one. 0 for a key
// without a usage here.
quint32 usageOfQtKey(int qtKey, quint32 nativeScanCode = 0);

} // namespace qv::KeyboardKeyExt
