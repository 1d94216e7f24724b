#pragma once

// What the storefront tests over the stand-in service share: the client's port with its payment pages opened
// by a stand-in browser, and the first shown widget of a kind (shown_widgets.h).

#include "gui/service/shown_widgets.h"
#include "widgets/view_context.h"
#include "zentorra/account/referral_port.h"
#include "zentorra/account/statistics_port.h"
#include "zentorra/session/session_port.h"
#include "zentorra/shop/shop_port.h"
#include "zentorra/support/support_port.h"

#include <QFile>
#include <QList>
#include <QUrl>
#include <QWidget>

namespace qvtest {

// The client's ports whose payment pages and external addresses open in a stand-in browser: a program that
// fetches the page (the stand-in service pays an order when its page is opened), started as the desktop's
// opener would be.
struct BrowsingPort {
    BrowsingPort(qv::StateContainer& state, QString opener)
        : opener(std::move(opener)), session(state),
          shop(qv::ZentorraAccess::of(state),
               [this](QUrl url) {
                   opened << url;
                   return qv::zentorraOpenInBrowser(url, this->opener);
               }),
          support(qv::ZentorraAccess::of(state),
                  [this](QUrl url) { return qv::zentorraOpenInBrowser(url, this->opener); }),
          referral(qv::ZentorraAccess::of(state)), statistics(qv::ZentorraAccess::of(state)) {}
    QString opener;
    QList<QUrl> opened;
    qv::ClientSessionPort session;
    qv::ClientShopPort shop;
    qv::ClientSupportPort support;
    qv::ClientReferralPort referral;
    qv::ClientStatisticsPort statistics;
    // Puts the service's ports into ctx's, keeping the others.
    void install(qv::ViewContext& ctx) {
        qv::ViewPorts ports = ctx.ports();
        ports.session = &session;
        ports.shop = &shop;
        ports.support = &support;
        ports.referral = &referral;
        ports.statistics = &statistics;
        ctx.setPorts(std::move(ports));
    }
};

// Writes the stand-in browser at path: it fetches its one argument, trusting the stand-in service's CA.
[[nodiscard]] inline bool writeBrowsingOpener(const QString& path, const QString& caFile) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write("#!/bin/sh\nexec curl -fsS -o /dev/null --cacert '" + caFile.toUtf8() + "' \"$1\"\n");
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace qvtest
