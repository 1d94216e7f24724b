/*
 * Builds the detection page and keeps it in step with its `DetectionRun`, which holds the results.
 * Buttons and the first show start the run's coroutines; the run answers with `changed`, and
 * `rebuild()` then makes the cards' content and the unlock tiles again from the whole state. The
 * page itself keeps only widgets and measured widths. `rebuild()` measures the new content before
 * it picks column counts, and a resize compares against those measurements to choose between a
 * full rebuild and a mere `relayout()`. Language and theme changes also end in `rebuild()`,
 * because the content takes texts and colours when it is made.
 */
#include "views/diagnostics/zentorra_detection_view.h"

#include "views/diagnostics/zentorra_detection_cards.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/circle_loading.h"
#include "widgets/element_host.h"
#include "widgets/icons.h"
#include "widgets/scaffold.h"
#include "widgets/scroll_bar.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/diagnostics/zentorra_detection_port.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

// The label is made without text: the page's retranslate callback fills it, so a new heading needs
// a line there as well.
QLabel* detectHeading(ViewContext& ctx, const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(ctx.theme().font(TextStyle::titleMedium));
    return label;
}

// The colour is written into the label's own palette, which does not follow the theme by itself;
// the page calls this again for each hint when the theme changes.
void detectHintColor(ViewContext& ctx, QLabel* label) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ctx.theme().color(SchemeRole::onSurfaceVariant));
    label->setPalette(pal);
}

QLabel* detectHint(ViewContext& ctx, const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ctx.theme().font(TextStyle::bodySmall));
    detectHintColor(ctx, label);
    return label;
}

// The card's content replaced; the old one is hidden at once and goes when the event loop comes back, since
// the press that led here may be one of its buttons.
void detectReplace(QWidget* card, QWidget* content) {
    // The page holds its cards as plain `QWidget` pointers; the cast is unchecked, so only what
    // `detectCard()` made may be passed.
    auto* c = static_cast<CommonCard*>(card);
    if (QWidget* old = c->child()) {
        old->hide();
        // Without a parent the old content is no longer freed with the card, so the
        // `deleteLater()` below is what releases it.
        old->setParent(nullptr);
        old->deleteLater();
    }
    c->setChild(content);
}

CommonCard* detectCard(ViewContext& ctx, const char* name) {
    auto* card = new CommonCard(ctx, CommonCardType::plain);
    card->setObjectName(QString::fromLatin1(name));
    card->setPadding(QMargins(16, 14, 16, 14));
    return card;
}

// The catalogue texts that the probes and the page put into results. A result keeps the text of the language
// it was found in, so a language change maps each such text back to its key and on to the new language.
constexpr const char* kDetectResultKeys[] = {"ztCheckFailed",
                                             "ztRegionNotSupported",
                                             "ztRegionRestricted",
                                             "ztRegionBlocked",
                                             "ztOriginalsOnly",
                                             "ztBiliHkNaNote",
                                             "ztBiliMainland",
                                             "ztBiliHkMoTw",
                                             "ztCheckItem",
                                             "ztSplitGeneralSites",
                                             "ztBilibili",
                                             "ztBaidu",
                                             "ztTaobao",
                                             "ztWeChat",
                                             "ztDouyin"};

// Entry i belongs to key i of the table, in any language: two such lists can be matched by index,
// which `detectRetranslate()` relies on.
QStringList detectResultTexts(const AppLocalizations& l) {
    QStringList texts;
    for (const char* key : kDetectResultKeys)
        texts << l.text(QString::fromLatin1(key));
    return texts;
}

// Only a text that equals an entry as a whole is replaced, by the one at the same index; any
// other, such as a brand name, stays. Where two keys share one text in the old language, the first
// key in the table wins.
void detectRetranslate(QString& text, const QStringList& before, const QStringList& now) {
    if (const qsizetype i = before.indexOf(text); i >= 0) text = now[i];
}

} // namespace

// Seven names are the same in every language, the last two follow the current one. Being static,
// it reads the current localizations and not a page's context.
QStringList ZentorraDetectionView::unlockNames() {
    const AppLocalizations& l = currentAppLocalizations();
    return {QStringLiteral("YouTube Premium"), QStringLiteral("Netflix"), QStringLiteral("Disney+"),
            QStringLiteral("ChatGPT"),         QStringLiteral("Claude"),  QStringLiteral("Spotify"),
            QStringLiteral("TikTok"),          l.ztBiliMainland(),        l.ztBiliHkMoTw()};
}

// The limits themselves belong to the smaller count: 600 gives 2 columns, 601 gives 3, 900 still 3
// and 901 gives 4. `fitColumns()` may lower the result.
int ZentorraDetectionView::unlockColumns(int width) {
    return width > 900 ? 4 : width > 600 ? 3 : 2;
}

// A width of 640 still stacks the groups, 641 lets them stand side by side if `relayout()` finds
// that both fit.
bool ZentorraDetectionView::latencySideBySide(int width) {
    return width > 640;
}

// Builds the fixed frame once; the cards stay for the page's life and only their content is
// exchanged later. The run is fetched first, since the callbacks and the closing `rebuild()` read
// its state.
ZentorraDetectionView::ZentorraDetectionView(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), run_(DetectionRun::of(ctx)) {
    setObjectName(QStringLiteral("detectionView"));
    run_->attach(this);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detectionContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(10);

    // Local environment.
    auto* envHead = new QHBoxLayout;
    envHead->setSpacing(8);
    QLabel* envTitle = detectHeading(ctx, "detectEnvTitle");
    envHead->addWidget(envTitle);
    diagSpin_ = new CommonCircleLoading(ctx);
    diagSpin_->setFixedSize(16, 16);
    envHead->addWidget(diagSpin_);
    envHead->addStretch(1);
    recheck_ = new CommonButton(ctx, CommonButton::Kind::text);
    recheck_->setObjectName(QStringLiteral("detectRecheck"));
    recheck_->setIconGlyph(icons::glyph(icons::refresh));
    envHead->addWidget(recheck_);
    column->addLayout(envHead);
    QLabel* envHint = detectHint(ctx, "detectEnvHint");
    column->addWidget(envHint);
    diagCard_ = detectCard(ctx, "detectDiagCard");
    column->addWidget(diagCard_);

    // Streaming unlock.
    column->addSpacing(8);
    QLabel* unlockTitle = detectHeading(ctx, "detectUnlockTitle");
    column->addWidget(unlockTitle);
    unlockGrid_ = new QWidget;
    unlockGrid_->setObjectName(QStringLiteral("detectUnlockGrid"));
    auto* grid = new QGridLayout(unlockGrid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    column->addWidget(unlockGrid_);

    // Latency.
    column->addSpacing(8);
    QLabel* latencyTitle = detectHeading(ctx, "detectLatencyTitle");
    column->addWidget(latencyTitle);
    QLabel* latencyHint = detectHint(ctx, "detectLatencyHint");
    column->addWidget(latencyHint);
    latencyBox_ = new QBoxLayout(QBoxLayout::TopToBottom);
    latencyBox_->setSpacing(10);
    domesticCard_ = detectCard(ctx, "detectDomesticCard");
    internationalCard_ = detectCard(ctx, "detectInternationalCard");
    // Equal stretch shares the width evenly when the box runs left to right; the top alignment
    // lets each card keep its own height when one group has more rows than the other.
    latencyBox_->addWidget(domesticCard_, 1, Qt::AlignTop);
    latencyBox_->addWidget(internationalCard_, 1, Qt::AlignTop);
    column->addLayout(latencyBox_);

    // Split routing.
    column->addSpacing(8);
    QLabel* splitTitle = detectHeading(ctx, "detectSplitTitle");
    column->addWidget(splitTitle);
    QLabel* splitHint = detectHint(ctx, "detectSplitHint");
    column->addWidget(splitHint);
    ipCard_ = detectCard(ctx, "detectIpCard");
    column->addWidget(ipCard_);
    splitCard_ = detectCard(ctx, "detectSplitCard");
    column->addWidget(splitCard_);
    // Takes up the spare height when the window is taller than the content, so the sections stay
    // together at the top.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("detectionScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // There is no scrolling sideways, so content wider than the page would be cut off:
    // `fitColumns()`, `ipPerLine()` and `relayout()` choose arrangements by the width for this
    // reason.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    CommonScrollBar::attach(scroll, ctx.theme());
    keepScrollPosition(ctx.elements(), QStringLiteral("detection"), scroll->verticalScrollBar(), this);

    checkAll_ = new CommonButton(ctx, CommonButton::Kind::tonal);
    checkAll_->setObjectName(QStringLiteral("detectCheckAll"));
    checkAll_->setIconGlyph(icons::glyph(icons::refresh));
    checkAllSpin_ = new CommonCircleLoading(ctx);
    checkAllSpin_->setFixedSize(18, 18);
    auto* action = new QWidget;
    auto* actionBox = new QHBoxLayout(action);
    actionBox->setContentsMargins(0, 0, 8, 0);
    actionBox->setSpacing(6);
    actionBox->addWidget(checkAllSpin_);
    actionBox->addWidget(checkAll_);
    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().ztCheck(), {action}, scroll, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    QPointer<ZentorraDetectionView> self(this);
    // Nothing is left to do when the task ends, hence the empty callback: results and the busy
    // flags reach the page through the run's `changed`.
    connect(checkAll_, &QAbstractButton::clicked, this, [self] {
        if (self) runForView(self->runAll(), self, [] {});
    });
    connect(recheck_, &QAbstractButton::clicked, this, [self] {
        if (self) runForView(self->runDiag(), self, [] {});
    });

    // Sets all fixed texts, then carries the stored results over to the new language, then makes
    // the cards again.
    onRetranslate(
        ctx, this,
        [this, scaffold, envTitle, envHint, unlockTitle, latencyTitle, latencyHint, splitTitle, splitHint] {
            const AppLocalizations& l = ctx_.l10n();
            scaffold->setTitle(l.ztCheck());
            checkAll_->setText(l.ztCheckAll());
            envTitle->setText(l.ztLocalEnvironment());
            recheck_->setText(l.ztRecheck());
            envHint->setText(l.ztLocalEnvHint());
            unlockTitle->setText(l.ztUnlockCheck());
            latencyTitle->setText(l.ztLatencyTest());
            latencyHint->setText(l.ztLatencyHint());
            splitTitle->setText(l.ztSplitRouteTest());
            splitHint->setText(l.ztSplitRouteHint());
            const QStringList now = detectResultTexts(l);
            // The list lives in the run, so the comparison is with the language the shared results
            // were last put into, even if another page did that. On a fresh run it is empty:
            // nothing matches, and only the new list is stored.
            if (now != run_->resultTexts) {
                const QStringList before = std::exchange(run_->resultTexts, now);
                run_->change([&](DetectionPageState& s) {
                    for (UnlockResult& r : s.unlockResults) {
                        detectRetranslate(r.name, before, now);
                        detectRetranslate(r.note, before, now);
                    }
                    for (SplitRouteResult& r : s.splitResults)
                        detectRetranslate(r.name, before, now);
                    for (QList<LatencyResult>* group : {&s.domesticLatency, &s.internationalLatency})
                        for (LatencyResult& r : *group)
                            detectRetranslate(r.name, before, now);
                });
                // The diagnosis speaks in the language it was made in, its rows with the facts they name:
                // it is made again in the new one (the shown one stays until then).
                if (run_->state().diagnosis && firstShown_) runForView(run_->runDiag(), this, [] {});
            }
            // Needed even when no result changed, as `changed` is then not emitted while the card
            // titles still have to be read in the new language.
            rebuild();
        });

    // The cards take their colours when they are made: a theme change makes them again.
    connect(&ctx.theme(), &Theme::changed, this, [this, envHint, latencyHint, splitHint] {
        for (QLabel* hint : {envHint, latencyHint, splitHint})
            detectHintColor(ctx_, hint);
        rebuild();
    });

    // The run can outlive the page; with the page as receiver, Qt drops the connection when the
    // page is destroyed.
    connect(run_.get(), &DetectionRun::changed, this, &ZentorraDetectionView::rebuild);
    // The run may already hold results from an earlier page, so they are shown at once without
    // waiting for a change.
    rebuild();
}

ZentorraDetectionView::~ZentorraDetectionView() = default;

// Refers to the run's live state: what is read through it changes as the checks go on.
const DetectionPageState& ZentorraDetectionView::pageState() const {
    return run_->state();
}

// Replaces the state of the shared run, not just of this page.
void ZentorraDetectionView::setPageState(DetectionPageState state) {
    run_->setState(std::move(state));
}

QCoro::Task<void> ZentorraDetectionView::runAll() {
    return run_->runAll();
}

QCoro::Task<void> ZentorraDetectionView::runDiag() {
    return run_->runDiag();
}

QCoro::Task<void> ZentorraDetectionView::resetOwnSystemProxy() {
    return run_->resetOwnSystemProxy();
}

// Show events come again whenever the page reappears; only the first asks for the run. The flag
// also keeps a language change from starting a diagnosis before the page was ever shown.
void ZentorraDetectionView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (firstShown_) return;
    firstShown_ = true;
    // After the first frame, while the page still lives; a page built again finds its run done or under way.
    QPointer<ZentorraDetectionView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->run_->runOnce();
    });
}

// Makes all content again from the run's state. The order matters: measure, choose the columns,
// place the tiles, and call `relayout()` last, as it reads the size hints of the new latency
// cards.
void ZentorraDetectionView::rebuild() {
    const DetectionPageState& state = run_->state();
    // Disabled while a run is under way, so the button cannot start a second one; the diagnosis
    // has its own flag and button.
    checkAll_->setEnabled(!state.running);
    checkAllSpin_->setVisible(state.running);
    recheck_->setEnabled(!state.diagRunning);
    diagSpin_->setVisible(state.diagRunning);

    QPointer<ZentorraDetectionView> self(this);
    detectReplace(diagCard_, detectionDiagContent(ctx_, state, [self] {
                      if (self) runForView(self->resetOwnSystemProxy(), self, [] {});
                  }));
    const AppLocalizations& l = ctx_.l10n();
    detectReplace(domesticCard_,
                  detectionLatencyContent(ctx_, l.ztDomestic(), detectColors::green, state.domesticLatency));
    detectReplace(internationalCard_, detectionLatencyContent(ctx_, l.ztInternational(), detectColors::amber,
                                                              state.internationalLatency));
    // Four pairs on a line where they fit, else two.
    QWidget* ip = detectionIpContent(ctx_, state, 4);
    // The width is measured on the four-pair form even if two pairs end up shown, so a later
    // resize can tell when four would fit again.
    ipWideNeed_ = ip->minimumSizeHint().width();
    ipPerLine_ = ipPerLine(width());
    if (ipPerLine_ != 4) {
        // This widget was never placed in the card or shown, so it can be deleted directly, unlike
        // the content that `detectReplace()` takes out.
        delete ip;
        ip = detectionIpContent(ctx_, state, ipPerLine_);
    }
    detectReplace(ipCard_, ip);
    splitCard_->setVisible(!state.splitResults.isEmpty());
    if (!state.splitResults.isEmpty())
        detectReplace(splitCard_, detectionSplitContent(ctx_, state.splitResults));

    auto* grid = static_cast<QGridLayout*>(unlockGrid_->layout());
    while (QLayoutItem* item = grid->takeAt(0)) {
        // `takeAt()` hands over the layout item only; deleting it does not delete the tile, which
        // needs its own delete.
        delete item->widget();
        delete item;
    }
    QList<QWidget*> tiles;
    // Starts from zero each time, so a wide tile of earlier results does not hold the column count
    // down.
    tileMinWidth_ = 0;
    for (const UnlockResult& r : state.unlockResults) {
        tiles << detectionUnlockTile(ctx_, r);
        tileMinWidth_ = std::max(tileMinWidth_, tiles.last()->minimumSizeHint().width());
    }
    columns_ = fitColumns(width());
    // All four columns are set, not just those in use: after a change from 4 to 2, columns 2 and 3
    // would otherwise keep their stretch and take up width while empty.
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, c < columns_ ? 1 : 0);
    // Filled row by row: with 3 columns, tile 5 goes to row 1, column 2.
    for (int i = 0; i < tiles.size(); ++i)
        grid->addWidget(tiles[i], i / columns_, i % columns_);
    relayout();
}

// The page's and the card's margins around the pairs.
int ZentorraDetectionView::ipPerLine(int width) const {
    // With pairs that need 500, a page 564 wide leaves exactly 500 and shows four; at 563 it shows
    // two.
    return width - 32 - 32 >= ipWideNeed_ ? 4 : 2;
}

// The columns the width asks for, fewer when the widest tile would not fit them.
int ZentorraDetectionView::fitColumns(int width) const {
    constexpr int kSpacing = 10, kMargins = 32;
    // n tiles need n widths and n - 1 gaps, so one gap is added to the room before dividing by
    // width plus gap. At width 1000 with tiles of 250 this is 978 / 260 = 3, though
    // `unlockColumns()` asks for 4. The result is at least 1, which `rebuild()` needs since it
    // divides by it.
    const int fit = std::max(1, (width - kMargins + kSpacing) / std::max(1, tileMinWidth_ + kSpacing));
    return std::min(unlockColumns(width), fit);
}

// Only turns the existing box, without making widgets. With cards that need 300 and 320, `beside`
// is 300 + 320 + 10 + 32 = 662, so a page 650 wide stacks them although it is over 640.
void ZentorraDetectionView::relayout() {
    // Side by side only where both cards fit beside each other.
    const int beside = domesticCard_->minimumSizeHint().width() +
                       internationalCard_->minimumSizeHint().width() + latencyBox_->spacing() + 32;
    const bool side = latencySideBySide(width()) && width() >= beside;
    latencyBox_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void ZentorraDetectionView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Content is made again only when a count differs from the one last built, which spares most
    // steps of a drag a full rebuild. `rebuild()` ends in `relayout()` itself, so one of the two
    // is enough.
    if (fitColumns(width()) != columns_ || ipPerLine(width()) != ipPerLine_)
        rebuild();
    else
        relayout();
}

} // namespace qv
