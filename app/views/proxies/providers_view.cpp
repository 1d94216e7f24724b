#include "views/proxies/providers_view.h"

#include "l10n/app_localizations.h"
#include "models/utils.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_proxies.h"
#include "views/connection/connection_delegate.h"
#include "widgets/buttons.h"
#include "widgets/empty_state.h"
#include "widgets/list_section.h"
#include "widgets/progress.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/tick_builder.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr QChar kGlyphUpload(0xf09b);
constexpr QChar kGlyphSync(0xe627);
constexpr int kChipGap = 12;
constexpr int kLineGap = 6;
constexpr int kSpinnerSide = 30;
const QString kHttpVehicle = QStringLiteral("HTTP");

} // namespace

QString providerDesc(const ExternalProvider& provider, qint64 nowMicros, const AppLocalizations& l10n) {
    if (provider.updateAt.micros <= 0) return {};
    QString text = getLastUpdateTimeDesc(provider.updateAt, nowMicros, l10n);
    if (provider.count != 0)
        text += QStringLiteral("  ·  ") + QString::number(provider.count) + l10n.entries();
    return text;
}

// The subtitle column of a row: the update text, the quota and the line of chips, with fixed gaps.
class ProviderDetails : public QWidget {
public:
    ProviderDetails(ViewContext& ctx, QWidget* parent = nullptr) : QWidget(parent), ctx_(ctx) {
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        quota_ = new SubscriptionInfoView(ctx, std::nullopt, this);
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }
    void setDesc(const QString& desc) {
        desc_ = desc;
        updateGeometry();
        update();
    }
    const QString& desc() const { return desc_; }
    SubscriptionInfoView* quota() const { return quota_; }
    void setChips(QList<QWidget*> chips) {
        chips_ = std::move(chips);
        for (QWidget* c : chips_)
            c->setParent(this);
        updateGeometry();
    }
    // Widget visibility is not settled before the first show, so the line keeps its own record.
    void setChipShown(QWidget* chip, bool shown) {
        if (shown) {
            hidden_.remove(chip);
        } else {
            hidden_.insert(chip);
        }
        chip->setVisible(shown);
        updateGeometry();
        relayout();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        int h = 4 + descHeight() + 4;
        if (!quota_->isEmpty()) h += quota_->sizeHint().height();
        return h + 8 + chipRects(w).second + 4;
    }
    QSize sizeHint() const override { return {240, heightForWidth(width() > 0 ? width() : 240)}; }
    void relayout() {
        int y = 4 + descHeight() + 4;
        quota_->setVisible(!quota_->isEmpty());
        if (!quota_->isEmpty()) {
            const int qh = quota_->sizeHint().height();
            quota_->setGeometry(0, y, width(), qh);
            y += qh;
        }
        y += 8;
        const auto [rects, height] = chipRects(width());
        int i = 0;
        for (QWidget* c : chips_) {
            if (hidden_.contains(c)) continue;
            c->setGeometry(rects[i++].translated(0, y));
        }
        Q_UNUSED(height);
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void paintEvent(QPaintEvent*) override {
        if (desc_.isEmpty()) return;
        const Theme& t = ctx_.theme();
        QPainter p(this);
        const QFont f = t.font(TextStyle::bodyMedium);
        p.setFont(f);
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        p.drawText(QRectF(0, 4, width(), descHeight()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(f).elidedText(desc_, Qt::ElideRight, width()));
    }

private:
    int descHeight() const {
        return desc_.isEmpty() ? 0 : int(std::ceil(ctx_.theme().lineHeight(TextStyle::bodyMedium)));
    }
    // The shown chips in lines (each centred on its line's middle), and the height of all lines.
    std::pair<QList<QRect>, int> chipRects(int width) const {
        QList<QRect> rects;
        QList<int> lineOf, lineHeights;
        int x = 0, line = 0, lineH = 0;
        for (QWidget* c : chips_) {
            if (hidden_.contains(c)) continue;
            const QSize s = c->sizeHint();
            if (x > 0 && x + s.width() > width) {
                lineHeights.append(lineH);
                ++line;
                x = 0;
                lineH = 0;
            }
            rects.append(QRect(QPoint(x, 0), s));
            lineOf.append(line);
            x += s.width() + kChipGap;
            lineH = std::max(lineH, s.height());
        }
        if (rects.isEmpty()) return {rects, 0};
        lineHeights.append(lineH);
        QList<int> tops;
        int top = 0;
        for (int h : lineHeights) {
            tops.append(top);
            top += h + kLineGap;
        }
        for (int i = 0; i < rects.size(); ++i) {
            const int l = lineOf[i];
            rects[i].moveTop(tops[l] + (lineHeights[l] - rects[i].height()) / 2);
        }
        return {rects, top - kLineGap};
    }

    ViewContext& ctx_;
    QString desc_;
    SubscriptionInfoView* quota_;
    QList<QWidget*> chips_;
    QSet<QWidget*> hidden_;
};

// ---- Row --------------------------------------------------------------------------------------------

ProviderItem::ProviderItem(ViewContext& ctx, ExternalProvider provider, ProvidersControl* control,
                           ProvidersControl::PickBytes pick, QWidget* parent)
    : ListItem(ctx, parent), ctx_(ctx), provider_(std::move(provider)), control_(control),
      pick_(std::move(pick)) {
    setObjectName(QStringLiteral("providerItem"));
    setPadding(QMargins(16, 4, 16, 4));
    details_ = new ProviderDetails(ctx);
    upload_ = new CommonChip(ctx, ctx.l10n().upload());
    upload_->setObjectName(QStringLiteral("providerUpload"));
    upload_->setAvatar(QString(kGlyphUpload));
    upload_->setOnPressed([this] {
        if (control_) runForView(control_->sideLoadProvider(provider_, pick_), this, [] {});
    });
    QList<QWidget*> chips{upload_};
    if (provider_.vehicleType == kHttpVehicle) {
        sync_ = new CommonChip(ctx, ctx.l10n().sync());
        sync_->setObjectName(QStringLiteral("providerSync"));
        sync_->setAvatar(QString(kGlyphSync));
        sync_->setOnPressed([this] {
            if (control_) runForView(control_->updateProvider(provider_), this, [] {});
        });
        spinner_ = new CommonCircularProgress(ctx, kSpinnerSide, 2);
        spinner_->setObjectName(QStringLiteral("providerUpdating"));
        chips << sync_ << spinner_;
    }
    details_->setChips(chips);
    if (spinner_) details_->setChipShown(spinner_, false);
    setSubtitleWidget(details_);
    onRetranslate(ctx, this, [this] {
        upload_->setLabel(ctx_.l10n().upload());
        if (sync_) sync_->setLabel(ctx_.l10n().sync());
        refresh();
    });
    // "3 hours ago" moves on while the row is shown.
    new TickBuilder(ctx, this, [this](int) { refresh(); });
    if (sync_)
        bindState(ctx, isUpdatingProvider(provider_.updatingKey()), this,
                  [this](bool updating) { showUpdating(updating); });
}

void ProviderItem::setProvider(ExternalProvider provider) {
    provider_ = std::move(provider);
    refresh();
}

QString ProviderItem::descText() const {
    return details_->desc();
}

bool ProviderItem::hasQuota() const {
    return !details_->quota()->isEmpty();
}

void ProviderItem::refresh() {
    setTitle(provider_.name);
    details_->setDesc(providerDesc(provider_, ctx_.clock().nowMicros(), ctx_.l10n()));
    details_->quota()->setInfo(provider_.subscriptionInfo);
    details_->updateGeometry();
    details_->relayout();
    updateGeometry();
}

void ProviderItem::showUpdating(bool updating) {
    details_->setChipShown(sync_, !updating);
    details_->setChipShown(spinner_, updating);
    updateGeometry();
}

// ---- Sheet body -------------------------------------------------------------------------------------

ProvidersView::ProvidersView(ViewContext& ctx, ProvidersControl* control, ProvidersControl::PickBytes pick,
                             QWidget* parent)
    : QScrollArea(parent), ctx_(ctx), control_(control), pick_(std::move(pick)) {
    setObjectName(QStringLiteral("providersView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    bindState(ctx, providersProvider, this, [this](const QList<ExternalProvider>& p) { apply(p); });
    // Section headers carry catalogue texts: a new locale builds the rows again.
    connect(&ctx, &ViewContext::localeChanged, this, &ProvidersView::rebuild);
}

void ProvidersView::apply(const QList<ExternalProvider>& providers) {
    const bool sameRows =
        content_ && providers.size() == providers_.size() &&
        std::equal(providers.begin(), providers.end(), providers_.begin(),
                   [](const ExternalProvider& a, const ExternalProvider& b) {
                       return a.name == b.name && a.type == b.type && a.vehicleType == b.vehicleType;
                   });
    providers_ = providers;
    if (!sameRows) return rebuild();
    // Same rows: each takes its new figures in place.
    for (ProviderItem* item : items_)
        for (const ExternalProvider& p : providers_)
            if (p.name == item->provider().name && p.type == item->provider().type) item->setProvider(p);
}

void ProvidersView::rebuild() {
    items_.clear();
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    bool first = true;
    const std::pair<QString, QString> sections[] = {{QStringLiteral("Proxy"), ctx_.l10n().proxyProviders()},
                                                    {QStringLiteral("Rule"), ctx_.l10n().ruleProviders()}};
    for (const auto& [type, title] : sections) {
        QList<QWidget*> rows;
        for (const ExternalProvider& p : providers_) {
            if (p.type != type) continue;
            auto* item = new ProviderItem(ctx_, p, control_, pick_);
            items_.append(item);
            rows.append(item);
        }
        if (rows.isEmpty()) continue;
        for (QWidget* w : generateSection(ctx_, rows, first, true, title))
            column->addWidget(w);
        first = false;
    }
    column->addStretch(1);
    setWidget(content); // drops the previous content
    content_ = content;
}

void ProvidersView::updateProviders() {
    if (control_) runForView(control_->updateProviders(), this, [] {});
}

QWidget* buildProvidersSheet(ViewContext& ctx, ProvidersControl* control, ProvidersControl::PickBytes pick) {
    auto* view = new ProvidersView(ctx, control, std::move(pick));
    auto* sheet = new AdaptiveSheetScaffold(ctx, ctx.l10n().providers(), view);
    sheet->setObjectName(QStringLiteral("providersSheet"));
    QPointer<ProvidersView> guard(view);
    sheet->setActions({IconButtonData{QString(kGlyphSync), [guard] {
                                          if (guard) guard->updateProviders();
                                      }}});
    return sheet;
}

} // namespace qv
