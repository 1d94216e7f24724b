/*
 * Turns a program path into the text of an "Exec=" value and back, and reads and writes the key
 * lines of a desktop entry. Two layers of escaping are in play: quoting for the argument itself,
 * and string-value escapes around it. Writing applies the quoting first and the string escapes
 * second, so reading undoes them in the opposite order. Lookup and writing handle values as raw
 * text, which leaves the escaping to the caller.
 */
#include "storage/desktop_entry.h"

#include "storage/file.h"

#include <QFile>

#include <stdexcept>

namespace qv {

QString desktopExecArgument(const QString& argument) {
    // A plain path stays bare: the generic launcher of xdg-open takes the first word of "Exec=" as the
    // program without undoing quotes, so a quoted path opens nothing on a desktop without its own launcher.
    static const QString kReserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`%");
    // An empty argument is not plain: it has to come out as "" or it would vanish from the line.
    bool plain = !argument.isEmpty();
    for (const QChar c : argument)
        if (kReserved.contains(c) || c.unicode() < 0x20) plain = false;
    if (plain) return argument;
    QString quoted = QStringLiteral("\"");
    // First layer. Only these four characters get a backslash inside the quotes; blanks and the
    // other reserved ones need just the quotes.
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // Second layer, over the quoted text, so the backslashes added above are doubled too: a$b
    // becomes "a\$b" and then "a\\$b".
    QString out;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '%':
            out += QStringLiteral("%%");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QStringList desktopExecArguments(const QString& exec) {
    // String-value escapes first.
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            const QChar n = exec[++i];
            // An unknown escape yields the character after the backslash, which also covers the
            // doubled backslash. A lone backslash at the very end is kept.
            value += n == QLatin1Char('s')   ? QChar(u' ')
                     : n == QLatin1Char('n') ? QChar(u'\n')
                     : n == QLatin1Char('t') ? QChar(u'\t')
                     : n == QLatin1Char('r') ? QChar(u'\r')
                                             : n;
        } else {
            value += c;
        }
    }
    QStringList out;
    QString current;
    // Tells an empty quoted argument, which counts, from a run of blanks, which adds nothing.
    bool inArgument = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('"')) {
            inArgument = true;
            // Quoted text joins whatever precedes it in the same argument. A missing closing quote
            // takes the rest of the value.
            for (++i; i < value.size() && value[i] != QLatin1Char('"'); ++i) {
                if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
                    ++i;
                else if (value[i] == QLatin1Char('%') && i + 1 < value.size() &&
                         value[i + 1] == QLatin1Char('%'))
                    ++i;
                current += value[i];
            }
        } else if (c == QLatin1Char(' ')) {
            if (inArgument) out.append(current);
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('%') && i + 1 < value.size() && value[i + 1] == QLatin1Char('%')) {
            inArgument = true;
            current += QLatin1Char('%');
            ++i;
        } else {
            inArgument = true;
            current += c;
        }
    }
    if (inArgument) out.append(current);
    return out;
}

std::optional<QString> desktopEntryValue(const QString& text, const QString& key) {
    bool inGroup = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The first match wins. A key with nothing after '=' gives an empty string, not none.
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

std::optional<QString> readDesktopEntryValue(const QString& path, const QString& key) {
    QFile file(path);
    // An unreadable file looks the same to the caller as an absent key.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return desktopEntryValue(QString::fromUtf8(file.readAll()), key);
}

void writeDesktopEntry(const QString& path, const QList<std::pair<QString, QString>>& entries) {
    QString text = QStringLiteral("[Desktop Entry]\n");
    // Values go out verbatim, so a line break in one would start a new line of the file.
    for (const auto& [key, value] : entries)
        text += key + QLatin1Char('=') + value + QLatin1Char('\n');
    safeWriteAsString(path, text);
}

} // namespace qv
