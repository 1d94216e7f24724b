// The three method channels as the native side sees them: the argument maps each call sends, the answers
// read back, the calls the native side makes into the client, and the interface helpers.

#include "packages/proxy.h"
#include "packages/wifi_ssid.h"
#include "packages/window_ext.h"

#include "support/test_support.h"

#include <QHostAddress>

using namespace qv;

namespace {

// The arguments stay a plain QVariant, so a test can tell a call made without arguments (an
// invalid QVariant) from one that sent a map.
struct Call {
    QString method;
    QVariant arguments;
};

// A native half that records every call and gives one answer.
struct RecordingNativeHalf {
    // Registration uses the member name because channel has already been moved from at that point.
    // The handler captures this and appends to calls, so the object must stay at its address while
    // it is registered.
    RecordingNativeHalf(QString channel, QVariant answer) : name(std::move(channel)) {
        MethodChannel::setNativeHandler(
            name, [this, answer](QString method, QVariant args) -> QCoro::Task<QVariant> {
                calls.append({std::move(method), std::move(args)});
                co_return answer;
            });
    }
    // Setting an empty handler takes the registration back, so no later call writes into the
    // destroyed list. The MissingPluginError check at the end of the first test depends on this.
    ~RecordingNativeHalf() { MethodChannel::setNativeHandler(name, {}); }
    QString name;
    QList<Call> calls;
};

// Writes its name into a log shared with the other listeners, so the log shows the order of the
// calls as well as their number. The log is held by reference and must outlive the listener.
struct CountingListener final : WindowExtListener {
    explicit CountingListener(QStringList& log, QString name) : log_(log), name_(std::move(name)) {}
    void onShouldTerminate() override { log_ << name_; }
    QStringList& log_;
    QString name_;
};

} // namespace

// Each block registers its own native half and drops it at the end of its scope. That lets
// wifi_ssid be registered twice with different answers and leaves window_ext without a handler for
// the last check.
TEST(MethodChannels, EachCallSendsItsArgumentMapAndReadsItsAnswer) {
    {
        RecordingNativeHalf native(QStringLiteral("proxy"), QVariant(true));
        MethodChannelProxy proxy;
        struct Case {
            QStringList bypass;
        };
        for (const Case& c : {Case{{}}, Case{{QStringLiteral("localhost"), QStringLiteral("*.lan")}}}) {
            EXPECT_EQ(qvtest::run(proxy.startProxy(7890, c.bypass)), std::optional<bool>(true));
            const QVariantMap args = native.calls.last().arguments.toMap();
            EXPECT_EQ(native.calls.last().method, "StartProxy");
            // QVariantMap keeps its keys sorted, so bypassDomain comes before port whatever the
            // order of insertion. Comparing the whole list also rules out extra keys.
            EXPECT_EQ(args.keys(), (QStringList{"bypassDomain", "port"}));
            // The type is checked beside the value because toInt() would also turn the text "7890"
            // into 7890.
            EXPECT_EQ(args.value("port").typeId(), QMetaType::Int);
            EXPECT_EQ(args.value("port").toInt(), 7890);
            // A list of texts, also when empty.
            EXPECT_EQ(args.value("bypassDomain").typeId(), QMetaType::QStringList);
            EXPECT_EQ(args.value("bypassDomain").toStringList(), c.bypass);
        }
        EXPECT_EQ(qvtest::run(proxy.stopProxy()), std::optional<bool>(true));
        EXPECT_EQ(native.calls.last().method, "StopProxy");
        // stopProxy sends no map at all, which is not the same as sending an empty one.
        EXPECT_FALSE(native.calls.last().arguments.isValid());
    }
    {
        RecordingNativeHalf native(QStringLiteral("window_ext"), QVariant());
        for (const bool round : {false, true}) {
            qvtest::run(WindowExtManager::instance().setWindowCornerPreference(round));
            EXPECT_EQ(native.calls.last().method, "setWindowCornerPreference");
            const QVariantMap args = native.calls.last().arguments.toMap();
            EXPECT_EQ(args.keys(), QStringList{"round"});
            EXPECT_EQ(args.value("round").typeId(), QMetaType::Bool);
            EXPECT_EQ(args.value("round").toBool(), round);
        }
    }
    {
        RecordingNativeHalf native(QStringLiteral("wifi_ssid"), QVariant(QStringLiteral("Home 5G")));
        EXPECT_EQ(qvtest::run(WifiSsidManager().getSsid()), std::optional<QString>("Home 5G"));
        EXPECT_EQ(native.calls.last().method, "getSsid");
    }
    {
        // An invalid answer must read as nullopt, so the caller can tell it from an SSID text.
        RecordingNativeHalf native(QStringLiteral("wifi_ssid"), QVariant());
        EXPECT_EQ(qvtest::run(WifiSsidManager().getSsid()), std::nullopt);
    }
    // Without a native half the caller gets the channel's error.
    EXPECT_THROW(qvtest::run(WindowExtManager::instance().setWindowCornerPreference(true)),
                 MissingPluginError);
}

// The manager is one shared instance, while the listeners live on this test's stack. They must be
// removed before the test returns, or the manager would keep dangling pointers.
TEST(MethodChannels, OnlyShouldTerminateReachesTheWindowListenersInOrder) {
    QStringList log;
    CountingListener first(log, QStringLiteral("first"));
    CountingListener second(log, QStringLiteral("second"));
    WindowExtManager& manager = WindowExtManager::instance();
    manager.addListener(&first);
    manager.addListener(&second);
    manager.addListener(&first); // once only
    manager.handleNativeCall(QStringLiteral("taskbarCreated"));
    manager.handleNativeCall(QStringLiteral("somethingElse"));
    EXPECT_TRUE(log.isEmpty());
    manager.handleNativeCall(QStringLiteral("shouldTerminate"));
    // Two entries, not three: adding first again neither doubles its call nor moves it behind
    // second.
    EXPECT_EQ(log, (QStringList{"first", "second"}));
    manager.removeListener(&first);
    manager.removeListener(&second);
    manager.handleNativeCall(QStringLiteral("shouldTerminate"));
    // The log still holds the two earlier entries, so this last call reached neither of the
    // removed listeners.
    EXPECT_EQ(log.size(), 2);
}

TEST(MethodChannels, TheLocalAddressPrefersWifiThenIPv4AndSkipsLinkLocal) {
    using NetworkInterfaceExt::LocalInterface;
    const auto iface = [](const char* name, std::initializer_list<const char*> addresses) {
        LocalInterface i{QString::fromLatin1(name), {}};
        for (const char* a : addresses)
            i.addresses.append(QHostAddress(QString::fromLatin1(a)));
        return i;
    };
    struct Case {
        const char* name;
        QList<LocalInterface> interfaces;
        const char* expected;
    };
    // In the second case eth1 has only 2001:db8::5 left once the link-local fe80::1 is passed
    // over, so eth2 wins with its IPv4 although it is listed later. An empty expected text stands
    // for no usable address.
    const Case cases[] = {
        {"Wi-Fi before the others",
         {iface("eth1", {"192.168.1.5"}), iface("wlan0", {"10.0.0.7"})},
         "10.0.0.7"},
        {"among equals, one with IPv4 first",
         {iface("eth1", {"fe80::1", "2001:db8::5"}), iface("eth2", {"192.168.1.5"})},
         "192.168.1.5"},
        {"IPv4 first within the interface", {iface("eth1", {"2001:db8::1", "192.168.0.2"})}, "192.168.0.2"},
        {"a link-local IPv4 does not count as the interface's IPv4",
         {iface("eth1", {"169.254.3.3", "2001:db8::5"}), iface("eth2", {"192.168.1.5"})},
         "192.168.1.5"},
        {"only IPv6 beside a link-local IPv4",
         {iface("eth1", {"169.254.3.3", "2001:db8::5"})},
         "2001:db8::5"},
        {"a Wi-Fi with only link-local addresses has none",
         {iface("wlan0", {"fe80::2", "169.254.1.1"}), iface("eth1", {"2001:db8::9"})},
         "2001:db8::9"},
        {"loopback addresses do not count", {iface("eth1", {"127.0.0.1", "::1"})}, ""},
        {"no interface", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkInterfaceExt::preferredLocalAddress(c.interfaces), QString::fromLatin1(c.expected))
            << c.name;
}

// The match is narrower and odder than the names suggest: eth0 and en0 count as Wi-Fi but eth1
// does not, and the upper-case WLP3S0 is not recognised.
TEST(MethodChannels, WifiInterfacesAreKnownByName) {
    struct Case {
        const char* name;
        bool wifi;
    };
    for (const Case& c :
         {Case{"Wi-Fi 2", true}, Case{"wlan0", true}, Case{"WLP3S0", false}, Case{"Ethernet", false},
          Case{"eth0", true}, Case{"en0", true}, Case{"eth1", false}}) {
        // All cases share one EXPECT line, so the trace is what names the failing interface.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetworkInterfaceExt::isWifi(QString::fromLatin1(c.name)), c.wifi);
    }
}
