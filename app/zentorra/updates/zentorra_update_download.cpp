/*
 * Downloads an installer into "<savePath>.part" and renames it to savePath once it is verified.
 * downloadVerifiedUpdate walks the candidate addresses, downloadVerifiedUpdateOnce gives each one
 * several attempts, and an attempt is one GET by updateExchange followed by verifyUpdateFile.
 * UpdateAddressState carries the ETag and the expected length between attempts so that a short
 * file can be resumed. Attempts used up end in UpdateDownloadException, which alone leads on to a
 * mirror; cancellation and file errors leave at once.
 */
#include "zentorra/updates/zentorra_update_download.h"

#include "base/clock.h"
#include "corelink/request.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/updates/zentorra_update_check.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslError>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <memory>

namespace qv {

namespace {

// Counted per candidate: an address with one mirror can lead to six GETs.
constexpr int kUpdateAttempts = 3;
// Safe bounds the routine adds: no installer is this large, and a transfer silent this long has stalled.
constexpr qint64 kUpdateMaxBytes = 1024LL * 1024 * 1024;
constexpr int kUpdateStallMs = 60'000;

// Must spell origins exactly as zentorraDownloadOrigins does, lower case and with a port only when
// one is written, because updateDownloadCandidates compares the two as text.
QString updateDownloadOrigin(const QUrl& url) {
    if (url.host().isEmpty()) return {};
    QString origin = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower();
    if (url.port() != -1) origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

QString updateOptionalText(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

// A missing file counts as 0 bytes, which makes the next request a plain GET without a range.
qint64 updatePartialSize(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// What one address keeps across its attempts.
struct UpdateAddressState {
    // Sent back as If-Range when resuming; a reply without an ETag leaves the earlier one in
    // place.
    std::optional<QByteArray> etag;
    // Full length of the file, not of one reply: the total of a Content-Range or the
    // Content-Length of a 200. None means unknown, and then the length check is skipped.
    std::optional<qint64> expected;
    // A network failure clears this and fills lastError, while a failed verification does the
    // opposite.
    std::optional<UpdateVerifyStatus> lastFailure;
    std::optional<QString> lastError;
};

// A failed request or transfer of one attempt: retried.
struct UpdateNetworkFailure {
    QString text;
};

// verify means the partial file is ready to be checked; restart means the server's range did not
// fit and the partial file has been removed.
enum class UpdateResponseEnd { verify, restart };

HttpError updateCancelled(const QString& url) {
    return HttpError(HttpError::Kind::cancelled, QStringLiteral("CancelledError"),
                     QStringLiteral("the download of ") + url + QStringLiteral(" was cancelled"));
}

// The one header of a response; a header sent more than once (joined by the network layer) is a failure.
std::optional<QByteArray> updateSingleHeader(QNetworkReply* reply, const QByteArray& name, bool* repeated) {
    // The flag is only ever raised, never lowered, so one flag can gather the result of several
    // calls. ETag is left out of the comma test because a comma may be part of its value.
    std::optional<QByteArray> found;
    for (const auto& [key, value] : reply->rawHeaderPairs()) {
        if (key.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (found) *repeated = true;
        found = value;
    }
    // Repeated headers arrive joined with ", "; none of these carries a comma of its own.
    if (found && name != "etag" && found->contains(',')) *repeated = true;
    return found;
}

// One GET of the candidate, streamed into the partial file. Throws UpdateNetworkFailure, the cancellation
// error, or a file-system error.
QCoro::Task<UpdateResponseEnd> updateExchange(QNetworkAccessManager& http, QString candidate, QString part,
                                              qint64 have, UpdateAddressState* state, int attempt,
                                              UpdateDownload* d) {
    QNetworkRequest request{QUrl(candidate)};
    // Byte offsets and lengths have to refer to the file itself. Setting this header by hand also
    // stops Qt from asking for compression and unpacking the body on its own.
    request.setRawHeader("Accept-Encoding", "identity");
    if (have > 0) {
        // With 5000 bytes on disk this sends "bytes=5000-", everything after the first 5000.
        // If-Range lets a server whose file has changed answer 200 with the whole new file,
        // instead of a tail that would not fit the old start.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(have) + '-');
        if (state->etag) request.setRawHeader("If-Range", *state->etag);
    }
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The cache is neither read nor written, and cookies are neither sent nor kept.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Measures silence, not total time, so a slow but steady download is not cut. When it strikes,
    // the reply ends with an error and the attempt is retried.
    request.setTransferTimeout(kUpdateStallMs);
    trustZentorraAuthorities(request);

    // Set by decide, obeyed by drain: write appends the body to the file, discard reads it and
    // drops it, and undecided or refused leave it unread.
    enum class Mode { undecided, write, discard, refused };
    struct Stream {
        Mode mode = Mode::undecided;
        int status = 0;
        QFile file;
        // Size of the whole file so far, including the bytes of earlier attempts when a range is
        // resumed.
        qint64 counter = 0;
        bool rangeRefused = false; // 416 or a 206 that does not fit: start over
        QString refusal;           // why, for the log
        std::optional<QString> fileError;
        bool tooLarge = false;
        bool repeatedHeader = false;
    };
    // Shared, because the lambdas connected to the reply hold it too, and the reply is destroyed
    // only later through deleteLater.
    auto st = std::make_shared<Stream>();
    st->file.setFileName(part);
    QNetworkReply* raw = http.get(request);
    // Releases the reply on each way out, thrown errors included. deleteLater is used because this
    // coroutine may resume from inside one of the reply's own signals.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        raw, [](QNetworkReply* r) { r->deleteLater(); });
    // Turns null once the reply is destroyed, so a late cancellation does nothing instead of
    // touching a dead object.
    QPointer<QNetworkReply> guard(raw);
    const quint64 listener = d->token.onCancel([guard] {
        if (guard) guard->abort();
    });

    // Settles once what to do with the body. It is called on each header change, before each read
    // and again after the end, so it must do nothing when the mode is already set or no final
    // status has arrived.
    const auto decide = [st, raw, have, state, attempt] {
        if (st->mode != Mode::undecided) return;
        const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid()) return;
        const int status = code.toInt();
        if (status >= 300 && status < 400) return; // a redirect being followed
        st->status = status;
        bool repeated = false;
        const std::optional<QByteArray> etag = updateSingleHeader(raw, "etag", &repeated);
        const std::optional<QByteArray> range = updateSingleHeader(raw, "content-range", &repeated);
        const std::optional<QByteArray> length = updateSingleHeader(raw, "content-length", &repeated);
        const std::optional<QByteArray> encoding = updateSingleHeader(raw, "content-encoding", &repeated);
        if (repeated) {
            st->repeatedHeader = true;
            st->mode = Mode::refused;
            raw->abort();
            return;
        }
        if (etag && !etag->isEmpty()) state->etag = *etag;
        const std::optional<QString> rangeText =
            range ? std::optional<QString>(QString::fromLatin1(*range)) : std::nullopt;
        if (status == 416) {
            const std::optional<UpdateContentRange> r = parseUpdateContentRange(rangeText);
            st->mode = Mode::discard;
            if (!r || !r->total || *r->total != have) {
                st->rangeRefused = true;
                st->refusal =
                    QStringLiteral("[update] attempt %1: 416 with have=%2, restart").arg(attempt).arg(have);
            } else {
                state->expected = r->total;
            }
            return;
        }
        if (status == 206) {
            const std::optional<UpdateContentRange> r = parseUpdateContentRange(rangeText);
            // The part must begin exactly where the file ends. With 5000 bytes on disk "bytes
            // 5000-9999/10000" fits; any other start would leave a gap or repeat bytes when
            // appended.
            if (!r || r->first != have) {
                st->mode = Mode::discard;
                st->rangeRefused = true;
                st->refusal = QStringLiteral("[update] attempt %1: bad content-range %2")
                                  .arg(attempt)
                                  .arg(rangeText.value_or(QStringLiteral("null")));
                return;
            }
            // A total of "*" leaves the length known from an earlier attempt untouched.
            if (r->total) state->expected = r->total;
            if (!st->file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                st->fileError = st->file.errorString();
                raw->abort();
                return;
            }
            st->counter = have;
            st->mode = Mode::write;
            return;
        }
        // The server sent the whole file, even if a range was asked for, so the partial file is
        // emptied and the count starts at 0.
        if (status == 200) {
            bool ok = false;
            const qint64 announced = length ? length->trimmed().toLongLong(&ok) : 0;
            const QByteArray enc = encoding ? encoding->trimmed().toLower() : QByteArray();
            // The length counts only when it is at least 1 and the body is not encoded, since an
            // encoded length would not match the file. Otherwise a length from an earlier attempt
            // is forgotten as well.
            state->expected = ok && announced >= 1 && (enc.isEmpty() || enc == "identity")
                                  ? std::optional<qint64>(announced)
                                  : std::nullopt;
            if (!st->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                st->fileError = st->file.errorString();
                raw->abort();
                return;
            }
            st->counter = 0;
            st->mode = Mode::write;
            return;
        }
        // Any other final status, such as 404 or 503, ends this attempt and is reported below as
        // "status 404".
        st->mode = Mode::refused;
        raw->abort();
    };
    const auto drain = [st, raw, state, d] {
        if (st->mode == Mode::discard) {
            raw->readAll();
            return;
        }
        if (st->mode != Mode::write) return;
        const QByteArray chunk = raw->readAll();
        if (chunk.isEmpty()) return;
        // A short write, for example on a full disk, becomes a file error, which is not retried.
        if (st->file.write(chunk) != chunk.size()) {
            st->fileError = st->file.errorString();
            raw->abort();
            return;
        }
        st->counter += chunk.size();
        // Checked after writing, so the file may pass the limit by one chunk before the transfer
        // is stopped.
        if (st->counter > kUpdateMaxBytes) {
            st->tooLarge = true;
            raw->abort();
            return;
        }
        // Reports the size of the whole file: a download resumed at 5000 bytes goes on from there,
        // not from 0. An unknown total is given as -1.
        if (d->onProgress) d->onProgress(st->counter, state->expected.value_or(-1));
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, decide);
    // The order matters: until decide has set the mode, drain would leave the bytes unread.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [decide, drain] {
        decide();
        drain();
    });
    auto finishing = replyFinished(raw);
    co_await std::move(finishing);
    d->token.removeListener(listener);
    // Both run once more for a reply that ended without a last readyRead, such as one with an
    // empty body, and for bytes still in the buffer.
    decide();
    drain();
    // The caller measures, hashes and renames this file next, so its bytes must have reached the
    // disk and the handle must be released.
    if (st->file.isOpen()) {
        st->file.flush();
        st->file.close();
    }

    // The causes are told apart in this order because cancellation, a file error and the size
    // limit all abort the reply, and would otherwise look like a plain network error and be
    // retried.
    if (d->token.isCancelled()) throw updateCancelled(candidate);
    if (st->fileError)
        throw AppError(ErrorKind::io,
                       QStringLiteral("writing ") + part + QStringLiteral(": ") + *st->fileError);
    if (st->tooLarge) {
        // Removed, because resuming a file already over the limit could only fail again.
        QFile::remove(part);
        throw UpdateNetworkFailure{QStringLiteral("the download passed its size limit")};
    }
    if (st->repeatedHeader) throw UpdateNetworkFailure{QStringLiteral("a header came more than once")};
    if (st->mode == Mode::refused || st->mode == Mode::undecided) {
        // When a status arrived it is the better reason, since an aborted reply would only tell of
        // the abort.
        if (st->status > 0)
            throw UpdateNetworkFailure{QStringLiteral("status ") + QString::number(st->status)};
        throw UpdateNetworkFailure{errorName(raw->error()) + QStringLiteral(": ") + raw->errorString()};
    }
    // A 416 carries an error of the content level; the status decided what it means.
    if (raw->error() != QNetworkReply::NoError && st->status != 416)
        throw UpdateNetworkFailure{errorName(raw->error()) + QStringLiteral(": ") + raw->errorString()};
    if (st->rangeRefused) {
        if (d->log) d->log(st->refusal);
        QFile::remove(part);
        co_return UpdateResponseEnd::restart;
    }
    co_return UpdateResponseEnd::verify;
}

QCoro::Task<QString> downloadVerifiedUpdateOnce(UpdateDownload* d, QNetworkAccessManager& http,
                                                QString candidate) {
    const QString save = d->savePath;
    const QString part = save + QStringLiteral(".part");
    // Both files go first, so resuming happens only within this call and never with bytes of an
    // earlier run or another mirror. An installer already at savePath is lost even if this
    // download fails.
    QFile::remove(save);
    QFile::remove(part);
    // A digest that is not 64 hexadecimal digits counts as none, and then only the length is
    // checked.
    const std::optional<QString> digest =
        d->sha256 ? normalizeSha256(Json(d->sha256->toStdString())) : std::nullopt;
    Clock& clock = d->clock ? *d->clock : Clock::instance();
    UpdateAddressState state;
    const auto log = [d](const QString& line) {
        if (d->log) d->log(line);
    };
    for (int attempt = 1; attempt <= kUpdateAttempts; ++attempt) {
        // Waits 1 second before the second attempt and 2 before the third. A cancellation during
        // the wait is noticed when it ends.
        if (attempt > 1) co_await sleepFor(qint64(attempt - 1) * 1000, clock);
        if (d->token.isCancelled()) throw updateCancelled(candidate);
        // Measured afresh from the disk, since the last attempt may have extended, emptied or
        // removed the file.
        const qint64 have = updatePartialSize(part);
        try {
            auto exchanging = updateExchange(http, candidate, part, have, &state, attempt, d);
            const UpdateResponseEnd end = co_await std::move(exchanging);
            if (end == UpdateResponseEnd::restart) {
                state.lastFailure = UpdateVerifyStatus::lengthMismatch;
                continue;
            }
        } catch (const UpdateNetworkFailure& failure) {
            // The partial file is kept on this path unless the size limit removed it, so the next
            // attempt asks only for the rest.
            log(QStringLiteral("[update] attempt %1/%2 network error after %3 bytes: %4")
                    .arg(attempt)
                    .arg(kUpdateAttempts)
                    .arg(updatePartialSize(part))
                    .arg(failure.text));
            state.lastError = failure.text;
            state.lastFailure = std::nullopt;
            continue;
        }
        // Without this, a missing file would go on to verification and be measured as 0 bytes.
        if (!QFile::exists(part)) {
            state.lastFailure = UpdateVerifyStatus::lengthMismatch;
            continue;
        }
        const UpdateVerifyResult result = verifyUpdateFile(part, state.expected, digest, d->minLength);
        if (result.status == UpdateVerifyStatus::ok) {
            // QFile::rename does not overwrite, so a file that has appeared at savePath meanwhile
            // has to go first.
            QFile::remove(save);
            if (!QFile::rename(part, save))
                throw AppError(ErrorKind::io, QStringLiteral("renaming ") + part + QStringLiteral(" failed"));
            log(QStringLiteral("[update] verified ok: %1 bytes%2 after %3 attempt(s)")
                    .arg(result.length)
                    .arg(digest ? QStringLiteral(", sha256 ok")
                                : QStringLiteral(" (no sha256 in manifest, length only)"))
                    .arg(attempt));
            co_return save;
        }
        QString line = QStringLiteral("[update] attempt %1/%2 verify failed: %3 length=%4 expected=%5")
                           .arg(attempt)
                           .arg(kUpdateAttempts)
                           .arg(updateVerifyStatusName(result.status))
                           .arg(result.length)
                           .arg(state.expected ? QString::number(*state.expected) : QStringLiteral("?"));
        if (result.sha256) line += QStringLiteral(" sha256=") + *result.sha256;
        log(line);
        // A short file stays so that the next attempt resumes it.
        const bool resumable = result.status == UpdateVerifyStatus::lengthMismatch && state.expected &&
                               result.length < *state.expected;
        // With 10000 bytes expected, a file of 6000 stays and the rest is fetched. One of 12000,
        // or one with the wrong digest, cannot be mended by appending and is fetched anew.
        if (!resumable) QFile::remove(part);
        state.lastFailure = result.status;
        state.lastError = std::nullopt;
    }
    // Even a resumable remainder goes, as the next candidate starts from nothing.
    QFile::remove(part);
    throw UpdateDownloadException(kUpdateAttempts, state.lastFailure, state.lastError);
}

} // namespace

QString updateVerifyStatusName(UpdateVerifyStatus status) {
    switch (status) {
    case UpdateVerifyStatus::ok:
        return QStringLiteral("ok");
    case UpdateVerifyStatus::lengthMismatch:
        return QStringLiteral("lengthMismatch");
    case UpdateVerifyStatus::tooSmall:
        return QStringLiteral("tooSmall");
    case UpdateVerifyStatus::sha256Mismatch:
        return QStringLiteral("sha256Mismatch");
    }
    return {};
}

// The base class is initialised before the members, so the message is built from lastError before
// that is moved into its field.
UpdateDownloadException::UpdateDownloadException(int attempts, std::optional<UpdateVerifyStatus> lastFailure,
                                                 std::optional<QString> lastError)
    : AppError(ErrorKind::network,
               QStringLiteral("UpdateDownloadException(attempts: %1, lastFailure: %2, lastError: %3)")
                   .arg(attempts)
                   .arg(lastFailure
                            ? QStringLiteral("UpdateVerifyStatus.") + updateVerifyStatusName(*lastFailure)
                            : QStringLiteral("null"))
                   .arg(updateOptionalText(lastError))),
      attempts_(attempts), lastFailure_(lastFailure), lastError_(std::move(lastError)) {}

// The given address comes first and unchanged, followed by the same path and query on the other
// download origins. An address that is not on a download origin has no mirrors and stays alone.
QStringList updateDownloadCandidates(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QStringList origins = zentorraDownloadOrigins();
    if (!parsed.isValid() || !origins.contains(updateDownloadOrigin(parsed))) return {url};
    QStringList out{url};
    const QString own = updateDownloadOrigin(parsed);
    for (const QString& origin : origins) {
        if (origin == own) continue;
        const QUrl other(origin);
        QUrl mirror = parsed;
        mirror.setScheme(other.scheme());
        mirror.setHost(other.host());
        // Also clears the port: an origin without one gives -1, which removes the port copied from
        // the first address.
        mirror.setPort(other.port());
        out << mirror.toString(QUrl::FullyEncoded);
    }
    return out;
}

QString sha256OfFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty text, which equals no digest, so verification
    // reports a mismatch.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// The cheap checks come first, and the file is hashed only when its length is right. The length
// mismatch must be reported ahead of tooSmall, because only that status lets the caller keep a
// short file and resume it.
UpdateVerifyResult verifyUpdateFile(const QString& path, std::optional<qint64> expectedLength,
                                    const std::optional<QString>& expectedSha256,
                                    std::optional<qint64> minLength) {
    UpdateVerifyResult r;
    r.length = QFileInfo(path).size();
    // An expected length below 1 counts as unknown.
    if (expectedLength && *expectedLength >= 1 && *expectedLength != r.length) {
        r.status = UpdateVerifyStatus::lengthMismatch;
        return r;
    }
    if (minLength && r.length < *minLength) {
        r.status = UpdateVerifyStatus::tooSmall;
        return r;
    }
    const std::optional<QString> expected =
        expectedSha256 ? normalizeSha256(Json(expectedSha256->toStdString())) : std::nullopt;
    if (!expected) return r;
    // Filled only when a digest was compared, so the caller's log shows it only for a failed
    // comparison.
    r.sha256 = sha256OfFile(path);
    r.status = *r.sha256 == *expected ? UpdateVerifyStatus::ok : UpdateVerifyStatus::sha256Mismatch;
    return r;
}

std::optional<UpdateContentRange> parseUpdateContentRange(const std::optional<QString>& header) {
    if (!header) return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(?:(\\d+)-\\d+|\\*)/(\\d+|\\*)\\s*$"));
    const QRegularExpressionMatch m = form.match(*header);
    if (!m.hasMatch()) return std::nullopt;
    UpdateContentRange r;
    if (m.hasCaptured(1) && !m.captured(1).isEmpty()) r.first = m.captured(1).toLongLong();
    if (m.captured(2) != QLatin1String("*")) r.total = m.captured(2).toLongLong();
    return r;
}

// The argument is taken by value and so lives in the coroutine frame, which keeps the pointer
// handed to downloadVerifiedUpdateOnce valid across every suspension.
QCoro::Task<QString> downloadVerifiedUpdate(UpdateDownload download) {
    // A manager made here lives until the last candidate is done; one passed in stays the
    // caller's.
    std::unique_ptr<QNetworkAccessManager> own;
    if (!download.http) {
        own = std::make_unique<QNetworkAccessManager>();
        download.http = own.get();
    }
    const QStringList candidates = updateDownloadCandidates(download.url);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        try {
            auto fetching = downloadVerifiedUpdateOnce(&download, *download.http, candidates.at(i));
            co_return co_await std::move(fetching);
        } catch (const UpdateDownloadException& e) {
            // The last candidate's failure is the one the caller sees; failures before it are only
            // logged. A cancelled download does not go on to a mirror.
            if (i + 1 >= candidates.size() || download.token.isCancelled()) throw;
            if (download.log)
                download.log(QStringLiteral("[update] ") + QUrl(candidates.at(i)).host() +
                             QStringLiteral(" failed (") + e.text() + QStringLiteral("), try mirror ") +
                             QUrl(candidates.at(i + 1)).host());
        }
    }
    // Reached only with an empty list, which updateDownloadCandidates does not return, since it
    // holds at least the given address.
    throw UpdateDownloadException(kUpdateAttempts, std::nullopt, std::nullopt);
}

} // namespace qv
