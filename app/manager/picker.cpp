#include "manager/picker.h"

#include "common/file.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace qv {

std::optional<QString> PlatformFileDialogs::openFile(const QString& startDir) {
    const QString path = QFileDialog::getOpenFileName(parent_, {}, startDir);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> PlatformFileDialogs::saveFile(const QString& startDir, const QString& suggestedName) {
    const QString path =
        QFileDialog::getSaveFileName(parent_, {}, startDir + QLatin1Char('/') + suggestedName);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<PickedLocalFile> Picker::pickerFile(bool withData) {
    const std::optional<QString> path = dialogs_.openFile(startDir_);
    if (!path) return std::nullopt;
    PickedLocalFile picked{QFileInfo(*path).fileName(), *path, std::nullopt};
    if (withData) {
        QFile f(*path);
        if (!f.open(QIODevice::ReadOnly)) throw FileSystemError(*path, f.errorString());
        picked.bytes = f.readAll();
    }
    return picked;
}

std::optional<QString> Picker::saveFile(const QString& suggestedName, const QByteArray& bytes) {
    const std::optional<QString> path = dialogs_.saveFile(startDir_, suggestedName);
    if (path) safeWriteAsBytes(*path, bytes);
    return path;
}

std::optional<QString> Picker::saveFileWithPath(const QString& suggestedName, const QString& localPath) {
    struct Remove {
        QString path;
        ~Remove() {
            try {
                safeDelete(path);
            } catch (...) { // the save's own outcome is what the caller hears about
            }
        }
    } remove{localPath};
    if (!QFileInfo::exists(localPath)) safeWriteAsBytes(localPath, {});
    const std::optional<QString> path = dialogs_.saveFile(startDir_, suggestedName);
    if (path) safeCopy(localPath, *path);
    return path;
}

} // namespace qv
