#include "zentorra/ui/zentorra_notice.h"

#include "common/preferences.h"
#include "common/preferences_store.h"
#include "l10n/app_localizations.h"
#include "providers/action_services.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/emoji_text.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_overlay.h"
#include "zentorra/ui/zentorra_port.h"
#include "zentorra/ui/zentorra_shop_parts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kNoticeCampaignGlyph = 0xef49;

PreferencesStore* noticeStore(StateContainer& c) {
    const auto& services = c.read(actionServicesProvider);
    Preferences* prefs = services && services->preferences ? services->preferences : nullptr;
    return prefs ? prefs->store() : nullptr;
}

qint64 noticeMaxId(const QList<ZentorraNotice>& notices) {
    qint64 top = 0;
    for (const ZentorraNotice& n : notices)
        top = std::max(top, n.id);
    return top;
}

// A tag: the label in the primary colour, semi-bold, on the primary colour at 12 %.
class NoticeTag : public QWidget {
public:
    NoticeTag(ViewContext& ctx, QString text) : ctx_(ctx), text_(std::move(text)) {
        setObjectName(QStringLiteral("noticeTag"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(&ctx.theme(), &Theme::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(tagFont());
        return {int(std::ceil(m.horizontalAdvance(text_))) + 16, int(std::ceil(m.height())) + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = ctx_.theme().color(SchemeRole::primary);
        QColor back = c;
        back.setAlphaF(0.12);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(box, back);
        p.setFont(tagFont());
        p.setPen(c);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QFont tagFont() const {
        QFont f = ctx_.theme().font(TextStyle::labelSmall);
        f.setWeight(QFont::DemiBold);
        return f;
    }
    ViewContext& ctx_;
    QString text_;
};

// One notice on its flat card.
class NoticeCard : public QWidget {
public:
    NoticeCard(ViewContext& ctx, const ZentorraNotice& n, bool expanded, std::function<void()> toggle)
        : ctx_(ctx) {
        setObjectName(QStringLiteral("noticeCard"));
        setProperty("noticeId", n.id);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(16, 16, 16, 16);
        col->setSpacing(0);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        auto* icon = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::primary,
                                       QString(QChar(kNoticeCampaignGlyph)));
        icon->setIconSize(20);
        head->addWidget(icon, 0, Qt::AlignTop);
        auto* title = new ZentorraLabel(ctx, TextStyle::titleSmall, SchemeRole::onSurface, n.title);
        title->setObjectName(QStringLiteral("noticeTitle"));
        title->setWeight(QFont::Bold);
        title->setWordWrap(true);
        head->addWidget(title, 1);
        col->addLayout(head);
        const QString date = zentorraNoticeDate(n.createdAt);
        if (!date.isEmpty()) {
            col->addSpacing(6);
            auto* d = new ZentorraLabel(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant, date);
            d->setObjectName(QStringLiteral("noticeDate"));
            d->setAlpha(0.7);
            col->addWidget(d);
        }
        if (!n.tags.isEmpty()) {
            col->addSpacing(8);
            auto* tags = new QHBoxLayout;
            tags->setSpacing(6);
            for (const QString& t : n.tags)
                tags->addWidget(new NoticeTag(ctx, t));
            tags->addStretch(1);
            col->addLayout(tags);
        }
        const QString text = zentorraHtmlToText(n.content);
        if (!text.isEmpty()) {
            col->addSpacing(10);
            // The text layout breaks lines at line separators, not at "\n".
            auto* body = new EmojiText(ctx, QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator),
                                       TextStyle::bodyMedium);
            body->setObjectName(QStringLiteral("noticeText"));
            body->setColorRole(SchemeRole::onSurfaceVariant);
            body->setMaxLines(expanded ? 0 : 4);
            body->setElideMode(expanded ? Qt::ElideNone : Qt::ElideRight);
            col->addWidget(body);
            if (text.size() > kZentorraNoticeShortText) {
                auto* more =
                    new CommonButton(ctx, CommonButton::Kind::text,
                                     expanded ? ctx.l10n().ztCollapse() : ctx.l10n().ztExpandFullText());
                more->setObjectName(QStringLiteral("noticeMore"));
                connect(more, &QAbstractButton::clicked, this, [toggle] { toggle(); });
                col->addWidget(more, 0, Qt::AlignLeft);
            }
        }
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(box, ctx_.theme().color(SchemeRole::surfaceContainerHighest));
    }

private:
    ViewContext& ctx_;
};

// The empty and signed-out face: a 120-pixel gap, a 44-pixel campaign icon and the text.
QWidget* noticeHint(ViewContext& ctx, const QString& text, const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(32, 120, 32, 0);
    col->setSpacing(12);
    auto* icon = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant,
                                   QString(QChar(kNoticeCampaignGlyph)));
    icon->setIconSize(44);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* line = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant, text);
    line->setObjectName(QStringLiteral("hintText"));
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    col->addWidget(line);
    col->addStretch(1);
    return w;
}

} // namespace

const NotifierProvider<ZentorraNoticeUnreadNotifier>
    zentorraNoticeUnreadProvider(QStringLiteral("zentorraNoticeUnreadProvider"), Lifetime::wholeRun);

QString zentorraHtmlToText(const QString& html) {
    static const QRegularExpression br(QStringLiteral(R"(<\s*br\s*/?\s*>)"),
                                       QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blockEnd(QStringLiteral(R"(</\s*(p|div|li|h[1-6]|tr)\s*>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression item(QStringLiteral(R"(<\s*li[^>]*>)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral(R"(<[^>]+>)"));
    static const QRegularExpression blankRuns(QStringLiteral("\n{3,}"));
    QString t = html;
    t.replace(br, QStringLiteral("\n"));
    t.replace(blockEnd, QStringLiteral("\n"));
    t.replace(item, QStringLiteral("• "));
    t.replace(tag, QString());
    t.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    t.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    t.replace(blankRuns, QStringLiteral("\n\n"));
    return t.trimmed();
}

QString zentorraNoticeDate(std::optional<qint64> seconds) {
    if (!seconds || *seconds == 0) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(*seconds * 1000).toLocalTime();
    return QString::number(t.date().year()) + t.toString(QStringLiteral("-MM-dd"));
}

// ---- the unread flag --------------------------------------------------------------------------------------

bool ZentorraNoticeUnreadNotifier::build() {
    StateRef& r = ref();
    if (!timer_) timer_ = std::make_unique<Timer>(Clock::instance());
    std::shared_ptr<bool> alive = alive_;
    r.onDispose([this, alive] {
        *alive = false;
        timer_->stop();
    });
    const auto signedInToken = [](const ZentorraSessionView& s) -> std::optional<QString> {
        return s.signedIn() ? s.token : std::nullopt;
    };
    r.listen(zentorraSessionViewProvider, [this, signedInToken](const ZentorraSessionView& s) {
        const std::optional<QString> token = signedInToken(s);
        if (token == token_) return;
        setValue(false);
        restart(token);
    });
    restart(signedInToken(r.read(zentorraSessionViewProvider)));
    return false;
}

void ZentorraNoticeUnreadNotifier::restart(const std::optional<QString>& token) {
    token_ = token;
    timer_->stop();
    if (!token || token->isEmpty()) return;
    const QString t = *token;
    std::shared_ptr<bool> alive = alive_;
    const auto run = [this, alive, t] {
        if (*alive) runForView(check(t), qApp, std::function<void()>{});
    };
    Clock::instance().schedule(0, run);
    timer_->start(kCheckMs, run, true);
}

QCoro::Task<void> ZentorraNoticeUnreadNotifier::check(QString token) {
    std::shared_ptr<bool> alive = alive_;
    StateContainer& c = ref().container();
    ZentorraPort* port = zentorraPort(c);
    if (!port) co_return;
    auto fetching = port->fetchNotices(token);
    const QList<ZentorraNotice> notices = co_await std::move(fetching);
    // A check of an earlier session tells nothing about this one.
    if (!*alive || token_ != token || notices.isEmpty()) co_return;
    PreferencesStore* store = noticeStore(c);
    if (!store) co_return;
    const QString key = QString::fromLatin1(kZentorraNoticeSeenKey);
    std::optional<qint64> seen = store->getInt(key);
    if (!seen) {
        const qint64 cutoff = Clock::instance().nowMillis() / 1000 - kSeenAgeSecs;
        qint64 old = 0;
        for (const ZentorraNotice& n : notices)
            if (!n.createdAt || *n.createdAt < cutoff) old = std::max(old, n.id);
        seen = old;
        store->setInt(key, old);
    }
    setValue(*seen < noticeMaxId(notices));
}

void ZentorraNoticeUnreadNotifier::markSeen(const QList<ZentorraNotice>& notices) {
    setValue(false);
    if (notices.isEmpty()) return;
    PreferencesStore* store = noticeStore(ref().container());
    if (!store) return;
    const QString key = QString::fromLatin1(kZentorraNoticeSeenKey);
    const qint64 top = noticeMaxId(notices);
    if (store->getInt(key).value_or(0) < top) store->setInt(key, top);
}

// ---- ZentorraNoticePage -----------------------------------------------------------------------------------

ZentorraNoticePage::ZentorraNoticePage(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("zentorraNoticePage"));
    const ZoxLoadingPage frame = zoxLoadingPage(
        ctx, this, QStringLiteral("noticesRefresh"), [this] { return ctx_.l10n().ztAnnouncements(); },
        [this] { runForView(load(), this, std::function<void()>{}); });
    bar_ = frame.bar;
    refresh_ = frame.refresh;
    bodyBox_ = frame.bodyBox;
    onRetranslate(ctx, this, [this] { render(); });
    runForView(load(), this, std::function<void()>{});
}

void ZentorraNoticePage::open(ViewContext& ctx, QWidget* from) {
    auto pushing = pushPage(ctx, from, new ZentorraNoticePage(ctx));
    Q_UNUSED(pushing);
}

void ZentorraNoticePage::toggle(qint64 id) {
    if (!expanded_.remove(id)) expanded_.insert(id);
    render();
}

QCoro::Task<void> ZentorraNoticePage::load() {
    QPointer<ZentorraNoticePage> self(this);
    loading_ = true;
    error_.reset();
    render();
    const ZentorraSessionView session = ctx_.state().read(zentorraSessionViewProvider);
    ZentorraPort* port = zentorraPort(ctx_.state());
    if (!session.token || session.token->isEmpty() || !port) {
        loading_ = false;
        error_ = ctx_.l10n().ztNotSignedIn();
        render();
        co_return;
    }
    auto fetching = port->fetchNotices(*session.token);
    QList<ZentorraNotice> list = co_await std::move(fetching);
    if (!self) co_return;
    notices_ = std::move(list);
    loading_ = false;
    render();
    ctx_.state().notifier(zentorraNoticeUnreadProvider).markSeen(notices_);
}

void ZentorraNoticePage::render() {
    refresh_->setEnabled(!loading_);
    while (QLayoutItem* item = bodyBox_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (loading_) {
        auto* ring = new CommonCircleLoading(ctx_);
        ring->setObjectName(QStringLiteral("noticesLoading"));
        ring->setFixedSize(32, 32);
        bodyBox_->addStretch(1);
        bodyBox_->addWidget(ring, 0, Qt::AlignCenter);
        bodyBox_->addStretch(1);
        return;
    }
    if (notices_.isEmpty()) {
        bodyBox_->addWidget(
            noticeHint(ctx_, error_.value_or(ctx_.l10n().ztNoAnnouncements()),
                       error_ ? QStringLiteral("noticesError") : QStringLiteral("noticesEmpty")));
        return;
    }
    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(16, 16, 16, 16);
    cards->setSpacing(10);
    QPointer<ZentorraNoticePage> self(this);
    for (const ZentorraNotice& n : notices_) {
        const qint64 id = n.id;
        cards->addWidget(new NoticeCard(ctx_, n, expanded_.contains(id), [self, id] {
            // After the press has been handled: the card goes with the list.
            QMetaObject::invokeMethod(
                self,
                [self, id] {
                    if (self) self->toggle(id);
                },
                Qt::QueuedConnection);
        }));
    }
    cards->addStretch(1);
    auto* scroll = new ZentorraFitScroll(list);
    scroll->setObjectName(QStringLiteral("noticesList"));
    bodyBox_->addWidget(scroll);
}

void ZentorraNoticePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

} // namespace qv
