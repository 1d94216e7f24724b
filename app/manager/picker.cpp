#include "manager/picker.h"

#include "common/file.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <stdexcept>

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

std::optional<QString> PlatformFileDialogs::openImage() {
    const QString path = QFileDialog::getOpenFileName(
        parent_, {}, {}, QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> decodeQrCode(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    return QString::fromStdString(result.text());
}

std::optional<QString> Picker::pickerConfigQRCode() {
    const std::optional<QString> path = dialogs_.openImage();
    if (!path) return std::nullopt;
    const std::optional<QString> text = decodeQrCode(QImage(*path));
    if (!text || !isUrl(*text))
        throw std::runtime_error(currentAppLocalizations().pleaseUploadValidQrcode().toStdString());
    return text;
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
