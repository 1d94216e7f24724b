/*
 * Builds the form that edits one proxy group and keeps it in step with a shared draft. A field,
 * switch or dialog calls update(), which puts a changed copy into proxyGroupProvider; the binding
 * on that provider then calls apply(), which writes the draft back into the widgets. A second
 * binding keeps the profile's custom override data, against which applyMarks() checks the chosen
 * members and providers. Saving goes through saveProxyGroup, deleting straight to the overrides
 * port. The widgets must exist before the bindings are made, because apply() uses them unchecked.
 */
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "views/overrides/group_members_view.h"
#include "views/overrides/icon_edit_view.h"
#include "views/overrides/proxy_group_editor.h"
#include "views/overrides/proxy_groups_view.h"
#include "widgets/buttons.h"
#include "widgets/decorated_list_item.h"
#include "widgets/icons.h"
#include "widgets/info_message_button.h"
#include "widgets/list_item.h"
#include "widgets/sheet.h"
#include "widgets/switch_control.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// A count in a flat rounded card.
class GroupNumberCard : public QWidget {
public:
    GroupNumberCard(ViewContext& ctx, QWidget* parent = nullptr) : QWidget(parent), ctx_(ctx) {
        setObjectName(QStringLiteral("numberCard"));
    }
    void setNumber(int n) {
        // The width hint depends on the digits, so a new number needs a new layout pass as well as
        // a repaint.
        text_ = QString::number(n);
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        // The text gets 8 pixels on either side, but the card is at least 32 wide: a 10 pixel
        // digit would need 26 and gets 32, a 30 pixel number gets 46.
        const QFontMetrics fm(ctx_.theme().font(TextStyle::bodySmall));
        return {std::max(32, fm.horizontalAdvance(text_) + 16),
                int(std::ceil(ctx_.theme().lineHeight(TextStyle::bodySmall))) + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& t = ctx_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The card is filled without an outline. The pen has to be set again below, because
        // drawText draws with the pen and not the brush.
        p.setPen(Qt::NoPen);
        p.setBrush(t.color(SchemeRole::surfaceContainerHighest));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        p.setPen(t.color(SchemeRole::onSurface));
        p.setFont(t.font(TextStyle::bodySmall));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    ViewContext& ctx_;
    QString text_ = QStringLiteral("0");
};

// The label is returned without a parent; the layout it is added to takes it over. Font and colour
// are set once, here.
QLabel* groupIconLabel(ViewContext& ctx, char16_t glyph, qreal size, const QColor& color) {
    auto* l = new QLabel(icons::glyph(glyph));
    l->setFont(Theme::iconFont(ctx.theme().ap(size)));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// The green of "everything included", turned toward the scheme's primary.
QColor groupCheckColor(const Theme& t) {
    const QColor green(0x4c, 0xaf, 0x50), primary = t.color(SchemeRole::primary);
    // Hues are compared in degrees; this green lies at about 122.
    const qreal from = green.hsvHueF() * 360, to = primary.hsvHueF() * 360;
    // Qt reports a hue of -1 for a colour without one, such as grey, which gives -360 here. There
    // is nothing to turn toward then, so the green stays as it is.
    if (to < 0) return green;
    // The signed shorter way round the colour circle, from -180 up to 180. A primary at 350 is 228
    // ahead of 122; 228 + 540 is 768, the remainder is 48, and 48 - 180 gives -132, so the turn
    // goes backward. Adding 540 also keeps the operand of fmod positive.
    const qreal diff = std::fmod(to - from + 540.0, 360.0) - 180.0;
    // Half the way, but at most 15 degrees, so the mark stays green: a distance of 20 turns it by
    // 10, a distance of -132 by -15 to a hue of about 107.
    const qreal turn = std::clamp(diff * 0.5, -15.0, 15.0);
    return QColor::fromHsvF(std::fmod(from + turn + 360.0, 360.0) / 360.0, green.hsvSaturationF(),
                            green.valueF());
}

} // namespace

// The members or providers row's mark: the invalid mark, the check of "everything", or the count.
struct EditProxyGroupView::ListMark {
    // The layout on the box makes it the parent of the three marks, so the struct holds plain
    // pointers and deletes nothing.
    QWidget* box = nullptr;
    InfoMessageButton* invalid = nullptr;
    QLabel* all = nullptr;
    GroupNumberCard* count = nullptr;
    // isHidden() reads each mark's own flag. isVisible() would be false for all three while the
    // form itself is not on screen. The invalid mark is asked first, and with neither mark shown
    // the result is the number, such as "3".
    QString state() const {
        if (!invalid->isHidden()) return QStringLiteral("invalid");
        if (!all->isHidden()) return QStringLiteral("all");
        return count->text();
    }
};

EditProxyGroupView::EditProxyGroupView(ViewContext& ctx, ProfileId profileId, QString storedName,
                                       QWidget* parent)
    : QWidget(parent), ctx_(ctx), profileId_(profileId), storedName_(std::move(storedName)) {
    setObjectName(QStringLiteral("editProxyGroupView"));
    build();
    // The marks depend on the group and on the profile's data, so a change of either has to end in
    // applyMarks(). A provider that leaves the profile turns the mark invalid although the group
    // itself did not change.
    bindState(ctx, customOverwriteDateProvider(profileId.value()), this,
              [this](const CustomOverwriteDate& d) {
                  data_ = d;
                  applyMarks();
              });
    bindState(ctx, proxyGroupProvider, this, [this](const ProxyGroup& g) { apply(g); });
}

// Defined here and not in the class, because the unique_ptr members need the complete ListMark to
// delete it.
EditProxyGroupView::~EditProxyGroupView() = default;

// The key is both the object name and the index in items_, where applyMarks() finds the rows it
// warns on. It has to be unique, as a second insert under the same key would replace the first. An
// empty onTap leaves the row without a press handler.
DecorationListItem* EditProxyGroupView::makeItem(const QString& key, const QString& label, QWidget* trailing,
                                                 std::function<void()> onTap) {
    auto* item = new DecorationListItem(ctx_);
    item->setObjectName(key);
    item->row()->setTitle(label);
    if (trailing) item->row()->setTrailing(trailing);
    if (onTap) item->setOnPressed(std::move(onTap));
    items_.insert(key, item);
    return item;
}

// The object name gets the suffix "Field", while fields_ is indexed by the bare key, which is what
// apply() looks up.
QLineEdit* EditProxyGroupView::textField(const QString& key, bool number) {
    auto* edit = new QLineEdit;
    edit->setObjectName(key + QStringLiteral("Field"));
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setPlaceholderText(ctx_.l10n().optional());
    edit->setFont(ctx_.theme().font(TextStyle::bodyLarge));
    edit->setMinimumWidth(120);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ctx_.theme().color(SchemeRole::onSurface));
    edit->setPalette(pal);
    // Digits alone, so no sign can be typed, and the star lets the field be emptied. The length is
    // not limited, so a text can still be too large for a qint64; bindNumber deals with that.
    if (number)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    fields_.insert(key, edit);
    return edit;
}

// The pointer to member lets one function serve every flag of the group. An unset flag counts as
// off, so the first click stores true and the next stores false; the unset state does not come
// back this way.
QWidget* EditProxyGroupView::switchControl(const QString& key, std::optional<bool> ProxyGroup::*field) {
    auto* sw = new Switch(ctx_);
    sw->setObjectName(key + QStringLiteral("Switch"));
    switches_.insert(key, sw);
    // The switch and a tap on the row both write the opposite of what the row shows.
    connect(sw, &QAbstractButton::clicked, this,
            [this, field] { update([field](ProxyGroup& g) { g.*field = !(g.*field).value_or(false); }); });
    return sw;
}

void EditProxyGroupView::build() {
    const AppLocalizations& l = ctx_.l10n();
    // textEdited fires for the user's typing and not for setText(), so the text that apply()
    // writes back does not start another update.
    const auto bindText = [this](QLineEdit* edit, std::optional<QString> ProxyGroup::*field) {
        // An emptied field writes an empty text, not the unset value.
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            update([field, text](ProxyGroup& g) { g.*field = text; });
        });
    };
    // A text that does not read as a qint64 clears the value: "300" stores 300, while an empty
    // field or a run of thirty digits stores the unset value.
    const auto bindNumber = [this](QLineEdit* edit, std::optional<qint64> ProxyGroup::*field) {
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            bool ok = false;
            const qint64 n = text.toLongLong(&ok);
            update(
                [field, n, ok](ProxyGroup& g) { g.*field = ok ? std::optional<qint64>(n) : std::nullopt; });
        });
    };
    // The tap handler for a whole row. The returned closure holds this and the field by value,
    // since it is called long after build() has returned.
    const auto switchTap = [this](std::optional<bool> ProxyGroup::*field) {
        return [this, field] { update([field](ProxyGroup& g) { g.*field = !(g.*field).value_or(false); }); };
    };

    QLineEdit* name = textField(QStringLiteral("name"), false);
    name->setPlaceholderText(l.inputProxyGroupName());
    connect(name, &QLineEdit::textEdited, this,
            [this](const QString& text) { update([text](ProxyGroup& g) { g.name = text; }); });
    // Return in the name field does the same as the check button in the sheet's title bar.
    connect(name, &QLineEdit::returnPressed, this, [this] { save(); });
    // A name longer than its field scrolls in it; the tip reads it whole.
    connect(name, &QLineEdit::textChanged, name, [name](const QString& text) { name->setToolTip(text); });

    typeLabel_ = new QLabel;
    typeLabel_->setTextFormat(Qt::PlainText);
    // The icon is free text, so the plain format shows any markup in it as typed. The maximum
    // width of 180 is the same as the one apply() shortens the text to.
    iconLabel_ = new QLabel;
    iconLabel_->setTextFormat(Qt::PlainText);
    iconLabel_->setMaximumWidth(180);

    // Fills the given mark and returns its box as the row's trailing widget. All three marks are
    // made at once, and applyMarks() later decides which one shows, so changing the state never
    // rebuilds the row. The arrow at the end belongs to no state and stays visible.
    const auto listMark = [this](std::unique_ptr<ListMark>& mark, const QString& abnormal) {
        mark = std::make_unique<ListMark>();
        mark->box = new QWidget;
        auto* row = new QHBoxLayout(mark->box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        mark->invalid = new InfoMessageButton(ctx_, abnormal);
        mark->all = groupIconLabel(ctx_, icons::checkCircle, 20, groupCheckColor(ctx_.theme()));
        mark->all->setObjectName(QStringLiteral("allMark"));
        mark->count = new GroupNumberCard(ctx_);
        row->addWidget(mark->invalid);
        row->addWidget(mark->all);
        row->addWidget(mark->count);
        row->addWidget(groupIconLabel(ctx_, icons::arrowForward, 16,
                                      opacity60(ctx_.theme().color(SchemeRole::onSurface))));
        return mark->box;
    };

    QList<QWidget*> general{
        makeItem(QStringLiteral("name"), l.name(), name, {}),
        makeItem(QStringLiteral("proxyType"), l.proxyType(), typeLabel_, [this] { chooseType(); }),
        makeItem(QStringLiteral("icon"), l.icon(), iconLabel_, [this] { editIcon(); }),
        makeItem(QStringLiteral("hideFromList"), l.hideFromList(),
                 switchControl(QStringLiteral("hideFromList"), &ProxyGroup::hidden),
                 switchTap(&ProxyGroup::hidden)),
        makeItem(QStringLiteral("disableUDP"), l.disableUDP(),
                 switchControl(QStringLiteral("disableUDP"), &ProxyGroup::disableUDP),
                 switchTap(&ProxyGroup::disableUDP)),
    };
    // Four optional texts that are stored as typed; nothing here checks that a filter is a usable
    // pattern.
    QLineEdit* filter = textField(QStringLiteral("proxyFilter"), false);
    QLineEdit* exclude = textField(QStringLiteral("excludeProxyFilter"), false);
    QLineEdit* excludeType = textField(QStringLiteral("excludeType"), false);
    QLineEdit* status = textField(QStringLiteral("expectedStatus"), false);
    bindText(filter, &ProxyGroup::filter);
    bindText(exclude, &ProxyGroup::excludeFilter);
    bindText(excludeType, &ProxyGroup::excludeType);
    bindText(status, &ProxyGroup::expectedStatus);
    QList<QWidget*> routes{
        makeItem(QStringLiteral("selectProxies"), l.selectProxies(),
                 listMark(proxiesMark_, l.proxyDetectedAbnormal()), [this] { openMembers(); }),
        makeItem(QStringLiteral("selectProxyProviders"), l.selectProxyProviders(),
                 listMark(providersMark_, l.proxyProviderDetectedAbnormal()), [this] { openProviders(); }),
        makeItem(QStringLiteral("proxyFilter"), l.proxyFilter(), filter, {}),
        makeItem(QStringLiteral("excludeProxyFilter"), l.excludeProxyFilter(), exclude, {}),
        makeItem(QStringLiteral("excludeType"), l.excludeType(), excludeType, {}),
        makeItem(QStringLiteral("expectedStatus"), l.expectedStatus(), status, {}),
    };
    // The URL is a text, while the other two take digits and go through bindNumber, so that
    // clearing them unsets the value.
    QLineEdit* url = textField(QStringLiteral("testUrl"), false);
    QLineEdit* maxFailed = textField(QStringLiteral("maxFailedTimes"), true);
    QLineEdit* interval = textField(QStringLiteral("testInterval"), true);
    bindText(url, &ProxyGroup::url);
    bindNumber(maxFailed, &ProxyGroup::maxFailedTimes);
    bindNumber(interval, &ProxyGroup::interval);
    QList<QWidget*> other{
        makeItem(QStringLiteral("testUrl"), l.testUrl(), url, {}),
        makeItem(QStringLiteral("maxFailedTimes"), l.maxFailedTimes(), maxFailed, {}),
        makeItem(QStringLiteral("testWhenUsed"), l.testWhenUsed(),
                 switchControl(QStringLiteral("testWhenUsed"), &ProxyGroup::lazy),
                 switchTap(&ProxyGroup::lazy)),
        makeItem(QStringLiteral("testInterval"), l.testInterval(), interval, {}),
    };
    // The delete row sits in a section of its own, so that apply() can hide the whole section for
    // a group that is not stored yet.
    DecorationListItem* del =
        makeItem(QStringLiteral("delete"), l.delete_(), nullptr, [this] { deleteGroup(); });
    del->row()->setTitleRole(SchemeRole::error);

    column_ = new QWidget;
    auto* box = new QVBoxLayout(column_);
    box->setContentsMargins(16, sheetTopPadding(this), 16, 24);
    box->setSpacing(12);
    box->addWidget(generateSectionV3(ctx_, general, l.general()));
    box->addWidget(generateSectionV3(ctx_, routes, l.proxies()));
    box->addWidget(generateSectionV3(ctx_, other, l.other()));
    actionSection_ = generateSectionV3(ctx_, {del}, l.action());
    box->addWidget(actionSection_);
    // Takes up the spare height when the form is shorter than the sheet, so the sections keep
    // their own heights at the top.
    box->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("editProxyGroupScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the width of the viewport, which is why the horizontal scroll bar can be
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    column_->setAutoFillBackground(false);
    scroll->setWidget(column_);

    // The title is provisional; apply() chooses between adding and editing from the group's id.
    scaffold_ = new AdaptiveSheetScaffold(ctx_, l.addProxyGroup(), scroll);
    scaffold_->setActions({IconButtonData{icons::glyph(icons::check), [this] { save(); }}});
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold_);
}

// The change works on a copy, and the copy replaces the draft as a whole. Callers set just the
// members they mean to change, and the rest of the group is carried over.
void EditProxyGroupView::update(const std::function<void(ProxyGroup&)>& change) {
    ctx_.state().notifier(proxyGroupProvider).update([&change](const ProxyGroup& g) {
        ProxyGroup next = g;
        change(next);
        return next;
    });
}

// Shows the draft in the widgets. It also runs in answer to the user's own typing, which is why
// text and number fields are compared before they are written.
void EditProxyGroupView::apply(const ProxyGroup& g) {
    const AppLocalizations& l = ctx_.l10n();
    // An id of -1 marks a group that is not stored yet: it gets the title for adding and no delete
    // section.
    scaffold_->setTitle(g.id.value() == -1 ? l.addProxyGroup() : l.editProxyGroup());
    actionSection_->setVisible(g.id.value() != -1);
    const auto setText = [this](const QString& key, const QString& text) {
        QLineEdit* edit = fields_.value(key);
        // setText() moves the cursor to the end, so writing an equal text would throw it out of
        // place while the user types in the middle.
        if (edit && edit->text() != text) edit->setText(text);
    };
    setText(QStringLiteral("name"), g.name);
    setText(QStringLiteral("proxyFilter"), g.filter.value_or(QString()));
    setText(QStringLiteral("excludeProxyFilter"), g.excludeFilter.value_or(QString()));
    setText(QStringLiteral("excludeType"), g.excludeType.value_or(QString()));
    setText(QStringLiteral("expectedStatus"), g.expectedStatus.value_or(QString()));
    setText(QStringLiteral("testUrl"), g.url.value_or(QString()));
    // A number field keeps what is typed while it reads as the stored number.
    const auto setNumber = [this](const QString& key, std::optional<qint64> n) {
        QLineEdit* edit = fields_.value(key);
        bool ok = false;
        const qint64 shown = edit->text().toLongLong(&ok);
        // With 7 stored, "007" also reads as 7 and is left alone. An unreadable text stays while
        // the stored value is unset, so an overlong number is not wiped during typing. With 300
        // stored, "30" is replaced by "300".
        if (ok == n.has_value() && (!ok || shown == *n)) return;
        edit->setText(n ? QString::number(*n) : QString());
    };
    setNumber(QStringLiteral("maxFailedTimes"), g.maxFailedTimes);
    setNumber(QStringLiteral("testInterval"), g.interval);
    // The switches are looked up without a null check, so these keys must match the ones build()
    // passes to switchControl().
    switches_.value(QStringLiteral("hideFromList"))->setValue(g.hidden.value_or(false));
    switches_.value(QStringLiteral("disableUDP"))->setValue(g.disableUDP.value_or(false));
    switches_.value(QStringLiteral("testWhenUsed"))->setValue(g.lazy.value_or(false));
    typeLabel_->setText(groupTypeName(g.type));
    const QString icon = g.icon.value_or(QString());
    // Shortened with an ellipsis to the label's 180 pixels; the tooltip keeps the full text.
    const QFontMetrics fm(iconLabel_->font());
    iconLabel_->setText(icon.isEmpty() ? l.optional() : fm.elidedText(icon, Qt::ElideRight, 180));
    iconLabel_->setToolTip(icon);
    QPalette pal = iconLabel_->palette();
    pal.setColor(QPalette::WindowText,
                 ctx_.theme().color(g.icon ? SchemeRole::onSurface : SchemeRole::onSurfaceVariant));
    iconLabel_->setPalette(pal);
    applyMarks();
}

void EditProxyGroupView::applyMarks() {
    // The marks are made in build(); until then there is nothing to show.
    if (!proxiesMark_) return;
    // Read from the provider and not passed in, because the binding on the profile's data calls
    // this too and has no group at hand.
    const ProxyGroup& g = ctx_.state().read(proxyGroupProvider);
    // Exactly one mark shows, and an unknown name outranks "everything": a group that includes all
    // proxies but still lists one the profile lacks shows the invalid mark. The count is set even
    // while hidden.
    const auto show = [](ListMark& mark, bool valid, bool all, int count) {
        mark.invalid->setVisible(!valid);
        mark.all->setVisible(valid && all);
        mark.count->setVisible(valid && !all);
        mark.count->setNumber(count);
    };
    const QList<QString> proxies = g.proxies.value_or(QList<QString>{});
    const QList<QString> use = g.use.value_or(QList<QString>{});
    // An empty or missing list is valid, since the loops then have nothing to refuse. Proxies are
    // looked up among the rule targets, providers among the proxy providers.
    bool proxiesValid = true, useValid = true;
    for (const QString& name : proxies)
        proxiesValid = proxiesValid && data_.ruleTargets.contains(name);
    for (const QString& name : use)
        useValid = useValid && data_.proxyProviders.contains(name);
    show(*proxiesMark_, proxiesValid, g.includeAllProxies.value_or(false), int(proxies.size()));
    show(*providersMark_, useValid, g.includeAllProviders.value_or(false), int(use.size()));
    items_.value(QStringLiteral("selectProxies"))->setWarning(!proxiesValid);
    items_.value(QStringLiteral("selectProxyProviders"))->setWarning(!useValid);
}

QString EditProxyGroupView::markOf(const QString& key) const {
    // Every key other than "selectProxies" reads the providers mark, so callers should pass one of
    // the two row keys.
    const ListMark* mark = key == QLatin1String("selectProxies") ? proxiesMark_.get() : providersMark_.get();
    return mark ? mark->state() : QString();
}

void EditProxyGroupView::save() {
    QPointer<EditProxyGroupView> self(this);
    runForView<bool>(saveProxyGroup(ctx_, profileId_), this, [self](bool saved) {
        // The save finishes later, when the view may be gone, hence the guarded pointer. A result
        // of false leaves the sheet open with the draft as it was.
        if (!saved || !self) return;
        if (NestedSheet* sheet = NestedSheet::of(self)) sheet->close();
    });
}

void EditProxyGroupView::deleteGroup() {
    runForView(askDelete(), this, [] {});
}

QCoro::Task<void> EditProxyGroupView::askDelete() {
    QPointer<EditProxyGroupView> self(this);
    auto asking = ctx_.elements().showMessage(ctx_.l10n().confirmDeleteProxyGroup());
    const std::optional<bool> answer = co_await std::move(asking);
    // The view may have been destroyed during the wait, so self is tested before any member is
    // used. Comparing the optional with true also stops on an empty answer, not just on false.
    if (!self || answer != true) co_return;
    // The name as stored, whatever the Name field holds now; the pending edits go with the group.
    if (OverridesPort* port = ctx_.ports().overrides)
        runUnwaited(port->deleteProxyGroup(profileId_, storedName_),
                    QStringLiteral("deleting a proxy group"));
    // The sheet closes right away; the deletion started above is not awaited here.
    if (NestedSheet* sheet = NestedSheet::of(this)) sheet->close();
}

void EditProxyGroupView::chooseType() {
    runForView(askType(), this, [] {});
}

QCoro::Task<void> EditProxyGroupView::askType() {
    QPointer<EditProxyGroupView> self(this);
    QList<QVariant> options;
    // The types travel through the dialog as ints in variants and are cast back both for the label
    // and for the result.
    for (GroupType t : {GroupType::Selector, GroupType::URLTest, GroupType::Fallback, GroupType::LoadBalance,
                        GroupType::Relay})
        options.append(QVariant::fromValue(int(t)));
    const GroupType current = ctx_.state().read(proxyGroupProvider).type;
    auto choosing =
        showOptionsDialog(ctx_, ctx_.l10n().proxyType(), options, QVariant::fromValue(int(current)),
                          [](const QVariant& v) { return groupTypeName(GroupType(v.toInt())); });
    const std::optional<QVariant> chosen = co_await std::move(choosing);
    // Closing the dialog without a choice leaves the type alone. A choice changes the type and no
    // other member, so filters and test settings survive the switch.
    if (!self || !chosen || !chosen->isValid()) co_return;
    const GroupType type = GroupType(chosen->toInt());
    update([type](ProxyGroup& g) { g.type = type; });
}

void EditProxyGroupView::editIcon() {
    runForView(askIcon(), this, [] {});
}

QCoro::Task<void> EditProxyGroupView::askIcon() {
    QPointer<EditProxyGroupView> self(this);
    NestedSheet* sheet = NestedSheet::of(this);
    // The icon page is pushed onto the sheet that holds this form, so outside a sheet there is
    // nowhere to open it.
    if (!sheet) co_return;
    auto pushed = sheet->push(new IconEditView(ctx_, ctx_.state().read(proxyGroupProvider).icon));
    const std::optional<QVariant> text = co_await std::move(pushed);
    // Leaving the page without a text changes nothing, while an empty text is stored as a set but
    // empty icon.
    if (!self || !text || !text->canConvert<QString>()) co_return;
    const QString icon = text->toString();
    update([icon](ProxyGroup& g) { g.icon = icon; });
}

void EditProxyGroupView::openMembers() {
    // The page's own result is dropped. Whatever changes in the shared draft comes back through
    // the binding and apply(), which refreshes the mark on this row.
    if (NestedSheet* sheet = NestedSheet::of(this))
        runForView<std::optional<QVariant>>(sheet->push(new EditProxiesView(ctx_, profileId_)), this,
                                            [](std::optional<QVariant>) {});
}

void EditProxyGroupView::openProviders() {
    if (NestedSheet* sheet = NestedSheet::of(this))
        runForView<std::optional<QVariant>>(sheet->push(new EditProxyProvidersView(ctx_, profileId_)), this,
                                            [](std::optional<QVariant>) {});
}

} // namespace qv
