/*
 * Builds the pages that edit a group's member or provider list and the pages that add to it, all
 * working on the one ProxyGroup behind proxyGroupProvider. A click puts a key or name into a
 * PendingNames set, whose changed signal makes the page redraw without that row. Later the set
 * hands its names to the page's apply callback, which writes them to the group through
 * updateWorkingCopy(). The new group comes back through the page's binding, so rows are rebuilt
 * from the stored state and not edited in place. Each constructor makes its widgets first, then
 * binds its sources, then sets built_, since refresh() does nothing before that.
 */
#include "views/overrides/group_members_view.h"

#include "base/throttle.h"
#include "providers/config/overwrite_state.h"
#include "providers/state/global_services.h"
#include "views/overrides/group_entry_list.h"
#include "views/overrides/proxy_groups_view.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/info_header.h"
#include "widgets/list_item.h"
#include "widgets/nested_sheet.h"
#include "widgets/sheet.h"
#include "widgets/switch_control.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr qint64 kRemoveQuietMs = 450;
constexpr qint64 kAddQuietMs = 350;

// Hands the notifier an edited copy, so that the stored group is replaced in one step and no
// listener meets a half-made change. The change is captured by reference and its temporary ends
// with the call, so it has to run before update() returns.
void updateWorkingCopy(ViewContext& ctx, const std::function<void(ProxyGroup&)>& change) {
    ctx.state().notifier(proxyGroupProvider).update([&change](const ProxyGroup& g) {
        ProxyGroup next = g;
        change(next);
        return next;
    });
}

// The subtitle of a member: its type in the profile's configuration, else the lower-case name of DIRECT and
// REJECT, else none.
QString memberSubtitle(const OrderedMap<QString, QString>& types, const QString& name) {
    // The map is asked first, so a configuration entry that is itself named DIRECT shows its own
    // type. The comparison below it minds case: DIRECT gives "direct", while a member written
    // "direct" gets no subtitle.
    if (const QString* type = types.find(name)) return *type;
    if (name == QLatin1String("DIRECT") || name == QLatin1String("REJECT")) return name.toLower();
    return {};
}

// The switch card at the top of a list page: its title, a small info button with the tip, the switch.
QWidget* includeAllCard(ViewContext& ctx, const QString& title, const QString& tip, Switch* sw,
                        std::function<void()> toggle, QObject* owner) {
    auto* card = new CommonCard(ctx, CommonCardType::filled);
    card->setObjectName(QStringLiteral("includeAllCard"));
    auto* row = new ListItem(ctx);
    auto* titleBox = new QWidget;
    auto* titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ctx.theme().font(TextStyle::bodyLarge));
    auto* info = new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::info));
    info->setObjectName(QStringLiteral("includeAllInfo"));
    info->setCompact(true);
    info->setGlyphOutlined(true);
    info->setIconPixelSize(ctx.theme().ap(16));
    info->setIconColor(ctx.theme().color(SchemeRole::onSurfaceVariant));
    // The tip is captured by value because the click comes long after this function has returned.
    // With the owner as context the connection ends with the page.
    QObject::connect(info, &QAbstractButton::clicked, owner, [&ctx, tip, owner] {
        GlobalServices* services = ctx.services();
        if (!services) return;
        MessageOptions options;
        options.cancelable = false;
        runForView<std::optional<bool>>(services->showMessage(tip, options), owner,
                                        [](std::optional<bool>) {});
    });
    titleRow->addWidget(label);
    titleRow->addWidget(info);
    titleRow->addStretch(1);
    row->setTitleWidget(titleBox);
    row->setTrailing(sw);
    // A tap on the row and a click on the switch run the same toggle. It flips the flag stored in
    // the group and does not read the switch; refresh() then sets the switch from the group, so
    // the group decides what is shown.
    row->setOnTap(toggle);
    QObject::connect(sw, &QAbstractButton::clicked, owner, [toggle] { toggle(); });
    card->setChild(row);
    return card;
}

} // namespace

// ---- PendingNames --------------------------------------------------------------------------------------

PendingNames::PendingNames(QString tag, qint64 quietMs, Apply apply, QObject* parent)
    : QObject(parent), tag_(std::move(tag)), quietMs_(quietMs), apply_(std::move(apply)) {}

// As a child object the set is destroyed after its page's own members, when apply_ could no longer
// use them. The pages therefore flush in their own destructors, and this call then finds the set
// empty.
PendingNames::~PendingNames() {
    // A page closed within the quiet time keeps what it marked: its rows have already gone.
    flush();
}

// A name that is already marked changes nothing: no second signal and no new wait. For a new one,
// changed() goes out before the wait begins, so the row leaves at once and the group follows
// later.
void PendingNames::add(const QString& name) {
    if (!names_.insert(name)) return;
    emit changed();
    // The debouncer may still hold the callback when this object is gone; the guarded pointer is
    // null by then and the call does nothing.
    QPointer<PendingNames> self(this);
    debouncer().call(
        tag_,
        [self] {
            if (self) self->flush();
        },
        quietMs_);
}

// Applies the marks now. The waiting call is cancelled first, so that it does not come a second
// time for names already handled; with nothing marked, neither apply_ nor changed() runs.
void PendingNames::flush() {
    debouncer().cancel(tag_);
    if (names_.isEmpty()) return;
    // The set is emptied before apply_ runs, because the changed group makes the page redraw and
    // its new keys must not meet the old marks. With A listed twice and the first one removed, the
    // remaining A takes over the plain key "A"; a mark left in the set would hide it too.
    const QList<QString> names = names_.values();
    names_ = {};
    if (apply_) apply_(names);
    emit changed();
}

// ---- GroupListEditView ---------------------------------------------------------------------------------

GroupListEditView::GroupListEditView(ViewContext& ctx, ProfileId profileId, GroupListKind kind,
                                     QWidget* parent)
    : QWidget(parent), ctx_(ctx), profileId_(profileId), kind_(kind) {
    const bool proxies = kind == GroupListKind::proxies;
    setObjectName(proxies ? QStringLiteral("editProxiesView") : QStringLiteral("editProxyProvidersView"));
    const AppLocalizations& l = ctx.l10n();

    // The marks of this page are row keys, not names, so that one of two equal names can be
    // removed by itself.
    pending_ = new PendingNames(
        proxies ? QStringLiteral("EditProxiesViewState_handleRealRemove")
                : QStringLiteral("EditProxyProvidersViewState_handleRealRemove"),
        kRemoveQuietMs,
        [this, proxies](const QList<QString>& keys) {
            const OrderedSet<QString> gone(keys);
            updateWorkingCopy(ctx_, [&](ProxyGroup& g) {
                const QList<QString> names = namesOf(g);
                // Keys are worked out again from the group as it is when the marks are applied,
                // then matched position by position. For the names A, B, A with the last row
                // marked, the third key is the only one in the set, and A, B is kept.
                const QList<QString> rowKeys = groupEntryKeys(names);
                // When every row is removed, the group gets an empty list and not a missing one;
                // namesOf() reads both the same way.
                QList<QString> kept;
                for (int i = 0; i < names.size(); ++i)
                    if (!gone.contains(rowKeys[i])) kept.append(names[i]);
                (proxies ? g.proxies : g.use) = kept;
            });
        },
        this);
    // This fires twice for a removal: on marking, when the row is left out, and after the apply,
    // when the set is empty and the group itself lacks the name.
    connect(pending_, &PendingNames::changed, this, &GroupListEditView::refresh);

    switch_ = new Switch(ctx);
    switch_->setObjectName(QStringLiteral("includeAllSwitch"));
    QWidget* card = includeAllCard(
        ctx, proxies ? l.includeAllProxies() : l.includeAllProxyProviders(),
        proxies ? l.includeAllProxiesTip() : l.includeAllProxyProvidersTip(), switch_,
        [this] { toggleIncludeAll(); }, this);

    add_ = new CommonButton(ctx, CommonButton::Kind::tonal, l.add());
    add_->setObjectName(QStringLiteral("addEntries"));
    add_->setCompact(true);
    connect(add_, &QAbstractButton::clicked, this, [this] { openAdd(); });
    auto* header = new InfoHeader(ctx, Info{proxies ? l.proxies() : l.proxyProviders(), {}}, {add_});

    list_ =
        new GroupEntryListView(ctx, {GroupEntryListView::Lead::remove, GroupEntryListView::Trail::handle});
    list_->setObjectName(QStringLiteral("memberList"));
    list_->setListPadding(0, 16);
    // The view only reports the drop. The order changes in the group, and the rows follow when
    // refresh() builds them again.
    list_->entryModel()->onReorder = [this](int from, int to) { reorder(from, to); };
    connect(list_, &GroupEntryListView::leadPressed, this, [this](const QString& key, int) { remove(key); });
    empty_ = new NullStatus(ctx, proxies ? l.proxiesEmpty() : l.proxyProvidersEmpty());
    empty_->setObjectName(QStringLiteral("entriesEmpty"));
    auto* lower = new QWidget;
    stack_ = new QStackedLayout(lower);
    stack_->addWidget(list_);
    stack_->addWidget(empty_);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, sheetTopPadding(this) + 8, 0, 0);
    column->setSpacing(0);
    auto* cardBox = new QHBoxLayout;
    cardBox->setContentsMargins(16, 0, 16, 0);
    cardBox->addWidget(card);
    column->addLayout(cardBox);
    column->addSpacing(8);
    auto* headerBox = new QHBoxLayout;
    headerBox->setContentsMargins(16, 0, 16, 0);
    headerBox->addWidget(header);
    column->addLayout(headerBox);
    column->addWidget(lower, 1);

    auto* scaffold = new AdaptiveSheetScaffold(ctx, l.editProxy(), body);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    // The snapshot is stored before the redraw, since refresh() checks each name against data_ to
    // decide whether its row is invalid.
    bindState(ctx, customOverwriteDateProvider(profileId.value()), this,
              [this](const CustomOverwriteDate& d) {
                  data_ = d;
                  refresh();
              });
    // Only member rows have a type as subtitle, so the provider page does not follow the
    // configuration.
    if (proxies)
        bindState(ctx, clashConfigProvider(profileId.value()), this,
                  [this](const AsyncValue<ClashConfig>& c) {
                      // The last map stays while the configuration loads again or fails.
                      if (const ClashConfig* config = c.valueOrNull()) {
                          types_ = config->proxyTypeMap;
                          refresh();
                      }
                  });
    bindState(ctx, proxyGroupProvider, this, [this](const ProxyGroup&) { refresh(); });
    // Each binding above reads its source at once; the rows are made from all of them, once.
    built_ = true;
    refresh();
}

// Flushing also emits changed(), which runs refresh() on this page. That works here because the
// child widgets are deleted only later, in the base class destructor.
GroupListEditView::~GroupListEditView() {
    // Applied while the page is whole: the apply reads it.
    pending_->flush();
}

// A group that has no list stored is treated like one with an empty list, so callers need not tell
// the two apart.
QList<QString> GroupListEditView::namesOf(const ProxyGroup& g) const {
    return (kind_ == GroupListKind::proxies ? g.proxies : g.use).value_or(QList<QString>{});
}

bool GroupListEditView::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

// Builds the switch and all rows anew from the group, data_, types_ and the pending set. Whatever
// changes one of these has to end in a call of this method, or the page shows old rows.
void GroupListEditView::refresh() {
    if (!built_) return;
    const ProxyGroup& g = ctx_.state().read(proxyGroupProvider);
    const bool proxies = kind_ == GroupListKind::proxies;
    // A flag that was never set counts as off.
    switch_->setValue((proxies ? g.includeAllProxies : g.includeAllProviders).value_or(false));
    const QList<QString> names = namesOf(g);
    // Keys are made from the full list, before marked rows are skipped. With A listed twice and
    // the first marked, the second keeps its own key and stays; numbering only the rows left over
    // would give it the marked key "A".
    const QList<QString> keys = groupEntryKeys(names);
    const AppLocalizations& l = ctx_.l10n();
    QList<GroupEntry> entries;
    entries.reserve(names.size());
    for (int i = 0; i < names.size(); ++i) {
        // A marked row leaves at once; the working copy follows after the quiet time.
        if (pending_->contains(keys[i])) continue;
        const QString& name = names[i];
        // Members are looked up among the rule targets, providers among the profile's providers. A
        // name found in neither place for its kind still gets a row, with a message, so the user
        // can see and remove it.
        const bool valid = proxies ? data_.ruleTargets.contains(name) : data_.proxyProviders.contains(name);
        entries.append(GroupEntry{keys[i], name, proxies ? memberSubtitle(types_, name) : QString(),
                                  std::nullopt, !valid,
                                  valid     ? QString()
                                  : proxies ? l.invalidProxy(name)
                                            : l.invalidProxyProvider(name)});
    }
    list_->setEntries(entries);
    // The choice goes by the names in the group, not by the rows shown. After the last row is
    // clicked away, an empty list stays until the removal is applied; only then does the empty
    // state appear.
    stack_->setCurrentWidget(names.isEmpty() ? empty_ : static_cast<QWidget*>(list_));
}

void GroupListEditView::remove(const QString& key) {
    pending_->add(key);
}

// Turns the drop position into the index after the row is taken out. In A, B, C, D, moving index 0
// to position 3 gives 3 - 1 = 2 and so B, C, A, D; moving index 3 to position 1 needs no
// correction and gives A, D, B, C.
void GroupListEditView::reorder(int oldIndex, int newIndex) {
    const bool proxies = kind_ == GroupListKind::proxies;
    updateWorkingCopy(ctx_, [&](ProxyGroup& g) {
        QList<QString> names = namesOf(g);
        // An index outside the list leaves the copy as it was, which also covers an empty list,
        // for which the clamp below would have no valid range.
        if (oldIndex < 0 || oldIndex >= names.size()) return;
        int to = oldIndex < newIndex ? newIndex - 1 : newIndex;
        to = std::clamp(to, 0, int(names.size()) - 1);
        names.move(oldIndex, to);
        (proxies ? g.proxies : g.use) = names;
    });
}

// An unset flag becomes true on the first toggle and then switches between false and true. The
// chosen names stay as they are.
void GroupListEditView::toggleIncludeAll() {
    const bool proxies = kind_ == GroupListKind::proxies;
    updateWorkingCopy(ctx_, [proxies](ProxyGroup& g) {
        std::optional<bool>& flag = proxies ? g.includeAllProxies : g.includeAllProviders;
        flag = !flag.value_or(false);
    });
}

// Outside a nested sheet the button does nothing. The pushed page's result is ignored, because
// that page writes its additions to the shared group and this one sees them through its binding.
void GroupListEditView::openAdd() {
    if (NestedSheet* sheet = NestedSheet::of(this))
        runForView<std::optional<QVariant>>(sheet->push(new GroupListAddView(ctx_, profileId_, kind_)), this,
                                            [](std::optional<QVariant>) {});
}

// ---- GroupListAddView ----------------------------------------------------------------------------------

GroupListAddView::GroupListAddView(ViewContext& ctx, ProfileId profileId, GroupListKind kind, QWidget* parent)
    : QWidget(parent), ctx_(ctx), profileId_(profileId), kind_(kind) {
    const bool proxies = kind == GroupListKind::proxies;
    setObjectName(proxies ? QStringLiteral("addProxiesView") : QStringLiteral("addProxyProvidersView"));
    const AppLocalizations& l = ctx.l10n();
    // The order here is the order of the sections on the page. The same strings are the keys of
    // lists_, blocks_ and pending_ and are spelled out again in refresh(), so a rename has to be
    // made in each place.
    sectionNames_ =
        proxies ? QStringList{QStringLiteral("targets"), QStringLiteral("groups"), QStringLiteral("proxies")}
                : QStringList{QStringLiteral("providers")};

    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, sheetTopPadding(this), 0, 16);
    column->setSpacing(8);
    for (const QString& section : sectionNames_) {
        // Each member section waits under a tag of its own. With a shared tag, flushing one
        // section would cancel the call that another is still waiting for.
        const QString tag = proxies ? QStringLiteral("AddProxiesViewState_handleRealAdd_") + section
                                    : QStringLiteral("AddProxyProvidersViewState_handleRealAdd");
        auto* pending = new PendingNames(
            tag, kAddQuietMs,
            [this, proxies](const QList<QString>& names) {
                // Appended in the order they were clicked.
                updateWorkingCopy(ctx_, [&](ProxyGroup& g) {
                    // A missing list becomes a real one here, and new names go after those already
                    // in the group.
                    std::optional<QList<QString>>& list = proxies ? g.proxies : g.use;
                    QList<QString> next = list.value_or(QList<QString>{});
                    next.append(names);
                    list = next;
                });
            },
            this);
        connect(pending, &PendingNames::changed, this, &GroupListAddView::refresh);
        pending_.insert(section, pending);

        const QString title = section == QLatin1String("targets")   ? l.basicStrategy()
                              : section == QLatin1String("groups")  ? l.proxyGroup()
                              : section == QLatin1String("proxies") ? l.proxies()
                                                                    : l.proxyProviders();
        auto* block = new QWidget;
        auto* box = new QVBoxLayout(block);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        auto* headerBox = new QHBoxLayout;
        headerBox->setContentsMargins(16, 0, 16, 0);
        headerBox->addWidget(new InfoHeader(ctx, Info{title, {}}));
        box->addLayout(headerBox);
        auto* list =
            new GroupEntryListView(ctx, {GroupEntryListView::Lead::none, GroupEntryListView::Trail::add});
        list->setObjectName(section + QStringLiteral("List"));
        // The list takes its full height, so that the sections scroll together in the page's one
        // scroll area.
        list->setFitContent(true);
        connect(list, &GroupEntryListView::trailPressed, this,
                [this, section](const QString& key, int) { add(section, key); });
        box->addWidget(list);
        column->addWidget(block);
        lists_.insert(section, list);
        blocks_.insert(section, block);
    }
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content_);
    empty_ = new NullStatus(ctx, l.noData());
    empty_->setObjectName(QStringLiteral("addEmpty"));
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    // The scroll area has to be added first: refresh() picks it as widget 0 of the stack.
    stack_->addWidget(scroll);
    stack_->addWidget(empty_);

    auto* scaffold = new AdaptiveSheetScaffold(ctx, proxies ? l.addProxies() : l.addProxyProviders(), body);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    bindState(ctx, customOverwriteDateProvider(profileId.value()), this,
              [this](const CustomOverwriteDate& d) {
                  data_ = d;
                  refresh();
              });
    bindState(ctx, proxyGroupProvider, this, [this](const ProxyGroup&) { refresh(); });
    built_ = true;
    refresh();
}

// Every section has its own set to apply. The apply callbacks and the redraws they cause use this
// page's members, so this has to happen before those are destroyed.
GroupListAddView::~GroupListAddView() {
    for (PendingNames* pending : std::as_const(pending_))
        pending->flush();
}

// An unknown name finds no block and gives null. isHidden() tells whether the block itself was
// hidden, so the answer also holds while the page is not on screen yet, which isVisible() would
// not allow.
GroupEntryListView* GroupListAddView::section(const QString& name) const {
    const QWidget* block = blocks_.value(name);
    return block && !block->isHidden() && stack_->currentWidget() != empty_ ? lists_.value(name) : nullptr;
}

bool GroupListAddView::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

void GroupListAddView::add(const QString& section, const QString& name) {
    if (PendingNames* pending = pending_.value(section)) pending->add(name);
}

void GroupListAddView::refresh() {
    if (!built_) return;
    const ProxyGroup& g = ctx_.state().read(proxyGroupProvider);
    const bool proxies = kind_ == GroupListKind::proxies;
    // Never offered: what the group already has and, for members, the group itself.
    OrderedSet<QString> excluded((proxies ? g.proxies : g.use).value_or(QList<QString>{}));
    // A group may not contain itself, so its own name is left out along with its members.
    if (proxies) excluded.insert(g.name);
    // Holds everything that can still be added, marked names included; the marked ones are
    // filtered out further down, only for the rows.
    QHash<QString, QList<GroupEntry>> sections;
    // The name serves as the row's key, so a click hands add() the very name that goes into the
    // group.
    const auto offer = [&](const QString& section, const QString& name, const QString& subtitle) {
        if (excluded.contains(name)) return;
        sections[section].append(GroupEntry{name, name, subtitle, std::nullopt, false, {}});
    };
    if (proxies) {
        for (const ProxyGroup& other : data_.proxyGroups)
            offer(QStringLiteral("groups"), other.name, groupTypeName(other.type));
        for (const Proxy& p : data_.proxies)
            offer(QStringLiteral("proxies"), p.name, p.type);
        // The built-in targets only beside something else to add.
        if (!sections.value(QStringLiteral("groups")).isEmpty() ||
            !sections.value(QStringLiteral("proxies")).isEmpty())
            for (const QString& target : {QStringLiteral("DIRECT"), QStringLiteral("REJECT")})
                offer(QStringLiteral("targets"), target, target.toLower());
    } else {
        for (const QString& name : data_.proxyProviders)
            offer(QStringLiteral("providers"), name, {});
    }
    // Sections and the empty state are judged with marked names counted. If A is the last proxy on
    // offer and is clicked, its row goes at once but the header stays; when the group has taken A,
    // the section goes too.
    bool any = false;
    for (const QString& section : sectionNames_) {
        QList<GroupEntry> shown;
        for (const GroupEntry& e : sections.value(section))
            if (!pending_.value(section)->contains(e.key)) shown.append(e);
        any = any || !sections.value(section).isEmpty();
        lists_.value(section)->setEntries(shown);
        blocks_.value(section)->setVisible(!sections.value(section).isEmpty());
    }
    stack_->setCurrentWidget(any ? static_cast<QWidget*>(stack_->widget(0)) : empty_);
}

} // namespace qv
