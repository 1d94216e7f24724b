/*
 * Edits the address of a group's icon, with an animated preview beside the field and a list of
 * recorded icons below. A text change waits for the debouncer, then realChange() asks the
 * overrides port for matching records and starts a file stream for the picture. The stream's file
 * goes to IconPreview, where one clock from 0 to 1 drives width, opacity and size. Answers to an
 * older text are kept out by a serial number for records and by deleting the stream for pictures.
 * The page ends by popping the text, typed or chosen, as its result.
 */
#include "views/overrides/icon_edit_view.h"

#include "base/throttle.h"
#include "corelink/file_cache.h"
#include "corelink/request.h"
#include "providers/ports/overrides_port.h"
#include "views/overrides/group_entry_list.h"
#include "widgets/card.h"
#include "widgets/empty_state.h"
#include "widgets/info_header.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/sheet.h"
#include "widgets/target_icon.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// The length of a full run from 0 to 1. The slot opens in the first 0.6 of it (360 ms) and the
// picture appears in the remaining 0.4 (240 ms); closing runs backwards.
constexpr int kPreviewRunMs = 600;
const char* const kIconSearchTag = "_IconEditDialogState_search";

} // namespace

// ---- IconPreview ---------------------------------------------------------------------------------------

IconPreview::IconPreview(ViewContext& ctx, int side, QWidget* parent)
    : QWidget(parent), ctx_(ctx), side_(side) {
    setObjectName(QStringLiteral("iconPreview"));
    // The clock itself runs evenly, because layoutFactor(), opacity() and scale() each put their
    // own curve on it.
    anim_.setEasingCurve(QEasingCurve::Linear);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        clock_ = v.toReal();
        // The size hint depends on the clock, so the layout has to be asked again at each step,
        // not just the painting.
        updateGeometry();
        update();
    });
    // Looks at the end value as well as the clock, so that only a finished closing run drops the
    // picture. Until then it is kept, since the closing run still paints it.
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // Hidden all the way: the file goes.
        if (clock_ <= 0 && anim_.endValue().toReal() <= 0) {
            file_.reset();
            image_ = {};
            renderer_.reset();
            update();
        }
    });
    // A running animation jumps to its end when the gate goes inactive. The final value and the
    // finished signal still come, and with them the clean-up after closing.
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (!active && anim_.state() == QAbstractAnimation::Running) anim_.setCurrentTime(anim_.duration());
    });
}

IconPreview::~IconPreview() = default;

// A file replaces the old picture at once and opens the slot; no value closes it and leaves the
// picture for the closing run. A file that cannot be opened, is too large or cannot be decoded
// leaves both image_ and renderer_ empty, and the placeholder is painted.
void IconPreview::setValue(std::optional<QString> file, bool svg) {
    if (file) {
        file_ = file;
        image_ = {};
        renderer_.reset();
        // The cache's own caps hold for the file; the decoder keeps to the icon pixel cap.
        QFile f(*file);
        // The size is checked before reading, so a file over the cap is not loaded into memory.
        if (f.open(QIODevice::ReadOnly) && f.size() <= kMaxIconBytes) {
            const QByteArray bytes = f.readAll();
            if (svg) {
                auto r = std::make_unique<QSvgRenderer>(bytes);
                if (r->isValid()) renderer_ = std::move(r);
            } else {
                // A text not ending in ".svg" is a raster image: SVG bytes under it are not drawn.
                image_ = decodeIcon(bytes, false);
            }
        }
        runTo(1);
    } else {
        runTo(0);
    }
}

// Starts from where the clock stands, so a change of direction does not jump, and takes time in
// proportion to the way left: from 0.25 to 1 it is 0.75 * 600 = 450 ms.
void IconPreview::runTo(qreal target) {
    anim_.stop();
    anim_.setStartValue(clock_);
    anim_.setEndValue(target);
    anim_.setDuration(int(std::lround(std::abs(target - clock_) * kPreviewRunMs)));
    // With no way to go or an inactive gate the target is taken at once. The animation is started
    // all the same, with no duration, so that its finished handler runs.
    if (anim_.duration() == 0 || !ctx_.render().active()) {
        clock_ = target;
        anim_.setDuration(0);
    }
    anim_.start();
}

// Reaches its end at clock 0.6: at 0.3 the curve is asked for 0.5, and from 0.6 on for 1.
qreal IconPreview::layoutFactor() const {
    return curves::easeInOut().valueForProgress(std::clamp(clock_ / 0.6, 0.0, 1.0));
}

// Stays 0 until the slot is open at 0.6. This curve runs past 1 before it settles, which an
// opacity may not, hence the outer clamp.
qreal IconPreview::opacity() const {
    return std::clamp(
        QEasingCurve(QEasingCurve::OutBack).valueForProgress(std::clamp((clock_ - 0.6) / 0.4, 0.0, 1.0)), 0.0,
        1.0);
}

// The same curve without the outer clamp, so the picture grows slightly too large and then
// settles.
qreal IconPreview::scale() const {
    return QEasingCurve(QEasingCurve::OutBack).valueForProgress(std::clamp((clock_ - 0.6) / 0.4, 0.0, 1.0));
}

QSize IconPreview::sizeHint() const {
    // The slot and the gap after it open with the layout factor.
    return {int(std::lround((side_ + 12) * layoutFactor())), side_};
}

void IconPreview::paintEvent(QPaintEvent*) {
    // The test is for the file, not for a decoded picture, so an undrawable file still gets its
    // card and placeholder.
    if (!file_ || clock_ <= 0) return;
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set before the transform, so the clip is in widget coordinates and does not scale with the
    // picture. It leaves out the 12 pixel gap that sizeHint() adds.
    p.setClipRect(QRect(0, 0, int(std::lround(side_ * layoutFactor())), side_));
    // Maps the scale 0 to 1 onto half to full size. The two translations around p.scale() keep the
    // centre in place; without them the picture would grow from the top left corner.
    const qreal s = 0.5 + 0.5 * scale();
    p.translate(side_ / 2.0, side_ / 2.0);
    p.scale(s, s);
    p.translate(-side_ / 2.0, -side_ / 2.0);
    p.setOpacity(opacity());
    const QRectF square(0, 0, side_, side_);
    p.setPen(Qt::NoPen);
    p.setBrush(t.color(SchemeRole::surfaceContainerHigh));
    p.drawRoundedRect(square, 20, 20);
    const QRectF inner = square.adjusted(8, 8, -8, -8);
    if (renderer_) {
        renderer_->render(&p, inner);
    } else if (!image_.isNull()) {
        // Fits the whole image and keeps its shape: 100 by 50 in a square of 40 becomes 40 by 20,
        // centred. Smaller images are enlarged.
        const QSizeF fit = QSizeF(image_.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(inner.center().x() - fit.width() / 2, inner.center().y() - fit.height() / 2,
                           fit.width(), fit.height()),
                    image_);
    } else {
        paintIconPlaceholder(p, inner, 20, t.color(SchemeRole::onSurfaceVariant));
    }
}

// ---- IconEditView --------------------------------------------------------------------------------------

IconEditView::IconEditView(ViewContext& ctx, std::optional<QString> icon, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("iconEditView"));
    const AppLocalizations& l = ctx.l10n();
    // Shared by the field's card and the square preview, so that they line up. A line height of 24
    // gives 52.
    const int rowHeight = int(std::ceil(ctx.theme().lineHeight(TextStyle::bodyLarge))) + 28;

    preview_ = new IconPreview(ctx, rowHeight);
    field_ = new QLineEdit(icon.value_or(QString()));
    field_->setObjectName(QStringLiteral("iconUrlField"));
    field_->setFrame(false);
    field_->setPlaceholderText(l.iconUrl());
    field_->setFont(ctx.theme().font(TextStyle::bodyLarge));
    field_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ctx.theme().color(SchemeRole::onSurface));
    field_->setPalette(pal);
    // Connected after the first text is set, so opening the page does not start a wait.
    connect(field_, &QLineEdit::textChanged, this, [this] { inputChanged(); });
    auto* card = new CommonCard(ctx, CommonCardType::filled);
    card->setRadius(20);
    card->setPadding(QMargins(16, 0, 16, 0));
    card->setChild(field_);
    card->setFixedHeight(rowHeight);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 0, 16, 0);
    top->setSpacing(0);
    top->addWidget(preview_);
    top->addWidget(card, 1);

    records_ = new GroupEntryListView(ctx, {GroupEntryListView::Lead::icon, GroupEntryListView::Trail::none});
    records_->setObjectName(QStringLiteral("iconRecordList"));
    connect(records_, &GroupEntryListView::tapped, this, [this](const QString& key, int) { choose(key); });
    auto* recordsBox = new QWidget;
    auto* rb = new QVBoxLayout(recordsBox);
    rb->setContentsMargins(0, 0, 0, 0);
    rb->setSpacing(0);
    auto* headerBox = new QHBoxLayout;
    headerBox->setContentsMargins(16, 0, 16, 0);
    headerBox->addWidget(new InfoHeader(ctx, Info{l.iconRecords(), {}}));
    rb->addLayout(headerBox);
    rb->addWidget(records_, 1);
    noRecords_ = new NullStatus(ctx, l.noRecords());
    noRecords_->setObjectName(QStringLiteral("noRecords"));
    auto* lower = new QWidget;
    stack_ = new QStackedLayout(lower);
    stack_->addWidget(recordsBox);
    stack_->addWidget(noRecords_);
    stack_->setCurrentWidget(noRecords_);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 16, 0, 20);
    column->setSpacing(8);
    column->addLayout(top);
    column->addWidget(lower, 1);

    auto* scaffold = new AdaptiveSheetScaffold(ctx, l.icon(), body);
    scaffold->setOnBack([this] { back(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    // The present icon at once, without the quiet time.
    realChange();
}

// The waiting search is dropped, and the stream is deleted while the page is still whole, since
// its file signal uses preview_.
IconEditView::~IconEditView() {
    debouncer().cancel(QString::fromLatin1(kIconSearchTag));
    delete stream_.data();
}

bool IconEditView::showsNoRecords() const {
    return stack_->currentWidget() == noRecords_;
}

// Returns the text as it stands, even if the quiet time has not passed or the field is empty.
void IconEditView::back() {
    if (Navigator* n = Navigator::of(this)) n->pop(QVariant(field_->text()));
}

// Setting the text also starts the wait for a new search; the destructor cancels it if the page
// goes first.
void IconEditView::choose(const QString& url) {
    field_->setText(url);
    if (Navigator* n = Navigator::of(this)) n->pop(QVariant(url));
}

void IconEditView::inputChanged() {
    QPointer<IconEditView> self(this);
    debouncer().call(
        QString::fromLatin1(kIconSearchTag),
        [self] {
            if (self) self->realChange();
        },
        kDefaultTimingWindowMs);
}

void IconEditView::realChange() {
    updateRecords();
    loadPreview();
}

// The address is key, title and icon of its row at once, so a tap hands choose() the address
// itself.
void IconEditView::setRecords(QList<QString> urls) {
    urls_ = std::move(urls);
    QList<GroupEntry> entries;
    entries.reserve(urls_.size());
    for (const QString& url : urls_)
        entries.append(GroupEntry{url, url, {}, url, false, {}});
    records_->setEntries(entries);
    stack_->setCurrentWidget(urls_.isEmpty() ? noRecords_ : stack_->widget(0));
}

void IconEditView::updateRecords() {
    // The old rows go before the query starts, so they do not stand under a new text. They also
    // stay away when there is no port or the query fails.
    setRecords({});
    OverridesPort* port = ctx_.ports().overrides;
    if (!port) return;
    // If query 1 answers after query 2 was sent, its serial 1 no longer equals query_, which is 2,
    // and the answer is dropped.
    const quint64 serial = ++query_;
    runForView<QList<QString>>(
        port->queryIconRecords(field_->text()), this,
        [this, serial](QList<QString> urls) {
            // Only the answer to the latest text.
            if (serial == query_) setRecords(std::move(urls));
        },
        [](QString) {});
}

void IconEditView::loadPreview() {
    // Deleting the old stream keeps a late file from reaching the preview. The pointer is null if
    // that stream has already deleted itself, and deleting null does nothing.
    delete stream_.data();
    // Begins to close the slot; a file that arrives midway opens it again from that point. An
    // empty text or one that is no web address leaves it closing.
    preview_->setValue(std::nullopt);
    const QString text = field_->text();
    if (text.isEmpty()) return;
    // Only web addresses are fetched; the cache keeps its size cap and time limit.
    if (!isWebUrl(QUrl(text))) return;
    // The page records nothing: a group's icon is recorded when the group is saved.
    FileStream* stream = FileCache::defaultInstance().getFileStreamV2(text, {}, this);
    stream_ = stream;
    connect(stream, &FileStream::file, this,
            [this, svg = isSvg(text)](const CachedFile& f) { preview_->setValue(f.path, svg); });
    connect(stream, &FileStream::closed, stream, &QObject::deleteLater);
    // Started only after both connections are made, so no signal sent during the start is missed.
    stream->start();
}

} // namespace qv
