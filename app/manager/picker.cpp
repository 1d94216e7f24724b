/*
 * Asks the user for a file through asynchronous dialogs and then reads, writes, copies or decodes
 * what was chosen. The PlatformFileDialogs methods set up a window-modal dialog and await
 * pickerAnswer, which turns the way the dialog ended into a path or none. Picker works on the
 * FileDialogs interface: it awaits the path, returns none when there is none, and does its file
 * work otherwise. Unreadable and refused files leave the awaited task as exceptions.
 */
#include "manager/picker.h"

#include "base/completion.h"
#include "corelink/request.h"
#include "l10n/app_localizations.h"
#include "models/error.h"
#include "models/utils.h"
#include "storage/file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <QUrl>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <stdexcept>

namespace qv {

static_assert(Picker::kMaxPickedBytes == RequestLimits{}.maxBytes, "a picked file has the download cap");

namespace {

// Opens the dialog window-modal with open(), never exec(): the caller's coroutine waits for its answer while
// the event loop goes on. The first selected file when accepted; none when rejected or destroyed unanswered.
QCoro::Task<std::optional<QString>> pickerAnswer(QFileDialog* dialog) {
    // Both handlers below hold a copy and both may complete it: after an ordinary answer, deleting
    // the dialog also fires destroyed. That later none does no harm, because chosen has been taken
    // by then.
    Completion<std::optional<QString>> answer;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) mutable {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            answer.complete(files.first());
        else
            answer.complete(std::nullopt);
    });
    // A dialog that goes with its window answers none, once the destruction is over.
    const auto gone = std::make_shared<bool>(false);
    QObject::connect(dialog, &QObject::destroyed, [answer, gone] {
        *gone = true;
        QTimer::singleShot(0, qApp, [answer]() mutable { answer.complete(std::nullopt); });
    });
    dialog->open();
    const std::optional<QString> chosen = co_await answer;
    // A dialog destroyed with its window must not be touched again. Otherwise the deletion is
    // deferred, as this may be running inside the dialog's own finished signal.
    if (!*gone) dialog->deleteLater();
    co_return chosen;
}

QFileDialog* pickerDialog(QWidget* parent, QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("pickerDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(mode);
    // A save may name a file that does not exist yet, while opening takes a single existing one.
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    return dialog;
}

} // namespace

QCoro::Task<std::optional<QString>> PlatformFileDialogs::openFile(QString startDir) {
    QFileDialog* dialog = pickerDialog(parent_, QFileDialog::AcceptOpen);
    if (!startDir.isEmpty()) dialog->setDirectory(startDir);
    auto answering = pickerAnswer(dialog);
    co_return co_await std::move(answering);
}

QCoro::Task<std::optional<QString>> PlatformFileDialogs::saveFile(QString startDir, QString suggestedName) {
    QFileDialog* dialog = pickerDialog(parent_, QFileDialog::AcceptSave);
    if (!startDir.isEmpty()) dialog->setDirectory(startDir);
    // Selected after the directory is set, so that the bare name stands for a file in that
    // directory.
    dialog->selectFile(suggestedName);
    auto answering = pickerAnswer(dialog);
    co_return co_await std::move(answering);
}

QCoro::Task<std::optional<QString>> PlatformFileDialogs::openImage() {
    QFileDialog* dialog = pickerDialog(parent_, QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    auto answering = pickerAnswer(dialog);
    co_return co_await std::move(answering);
}

std::optional<QString> decodeQrCode(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    // One byte per pixel is what the Lum format expects. The view does not copy the pixels, so
    // grey has to outlive the read. QImage pads its rows to four bytes, hence the explicit stride:
    // a picture 101 pixels wide has rows of 104 bytes.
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

QCoro::Task<std::optional<QString>> Picker::pickerConfigQRCode() {
    auto asking = dialogs_.openImage();
    const std::optional<QString> path = co_await std::move(asking);
    if (!path) co_return std::nullopt;
    // A file that is no readable picture loads as a null image and yields no text, so it ends in
    // the same refusal as a picture without a code.
    const std::optional<QString> text = decodeQrCode(QImage(*path));
    if (!text || !isUrl(*text))
        throw AppError(ErrorKind::refused, currentAppLocalizations().pleaseUploadValidQrcode());
    co_return text;
}

QString Picker::startDir() const {
    // The tests run in order: an empty setting is passed on as it is, an existing directory is
    // taken, and a missing one is created with its parents. The home directory is left for when
    // that creation fails.
    if (startDir_.isEmpty() || QFileInfo(startDir_).isDir() || QDir().mkpath(startDir_)) return startDir_;
    return QDir::homePath();
}

QCoro::Task<std::optional<PickedLocalFile>> Picker::pickerFile(bool withData) {
    auto asking = dialogs_.openFile(startDir());
    const std::optional<QString> path = co_await std::move(asking);
    if (!path) co_return std::nullopt;
    PickedLocalFile picked{QFileInfo(*path).fileName(), *path, std::nullopt};
    if (withData) {
        QFile f(*path);
        if (!f.open(QIODevice::ReadOnly)) throw FileSystemError(*path, f.errorString());
        // A pipe or device tells no size: it is read up to one byte past the cap.
        const auto tooLarge = [] {
            return AppError(ErrorKind::refused,
                            QStringLiteral("The file is larger than %1 bytes").arg(kMaxPickedBytes));
        };
        // The cap is 33554432 bytes, and a file of just that size passes. A regular file is
        // refused by its size before reading. A pipe is asked for 33554433 bytes, so getting that
        // many proves it too large; the check after the read also catches a file that grew
        // meanwhile.
        if (!f.isSequential() && f.size() > kMaxPickedBytes) throw tooLarge();
        QByteArray bytes = f.isSequential() ? f.read(kMaxPickedBytes + 1) : f.readAll();
        if (bytes.size() > kMaxPickedBytes) throw tooLarge();
        // A read that breaks off returns the bytes it has without throwing, so the error state has
        // to be asked for or a truncated file would pass as whole.
        if (f.error() != QFileDevice::NoError) throw FileSystemError(*path, f.errorString());
        picked.bytes = std::move(bytes);
    }
    co_return picked;
}

QCoro::Task<std::optional<QString>> Picker::saveFile(QString suggestedName, QByteArray bytes) {
    auto asking = dialogs_.saveFile(startDir(), suggestedName);
    const std::optional<QString> path = co_await std::move(asking);
    if (path) safeWriteAsBytes(*path, bytes);
    co_return path;
}

QCoro::Task<std::optional<QString>> Picker::saveFileWithPath(QString suggestedName, QString localPath) {
    // Deletes the local file when the coroutine's frame goes, be it by return or by exception. An
    // exception leaving a destructor would end the process, so a failed deletion is swallowed.
    struct Remove {
        QString path;
        ~Remove() {
            try {
                safeDelete(path);
            } catch (...) { // the save's own outcome is what the caller hears about
            }
        }
    } remove{localPath};
    // Comes after remove is in place, so that a file made here is deleted too when the dialog is
    // cancelled.
    if (!QFileInfo::exists(localPath)) safeWriteAsBytes(localPath, {});
    auto asking = dialogs_.saveFile(startDir(), suggestedName);
    const std::optional<QString> path = co_await std::move(asking);
    if (path) safeCopy(localPath, *path);
    co_return path;
}

} // namespace qv
