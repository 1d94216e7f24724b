/*
 * Pins the JSON form of the messages exchanged with the core and the outcome type that replies
 * turn into. A reply is read by ActionResult::fromJson, then either becomes an Outcome through
 * toResult or, when it counts as an event, hands its data to CoreEvent::fromJson. In the other
 * direction parameter records become JSON text through toData, and Action wraps that text in an
 * envelope. Unreadable input has to throw FormatError. Comparisons against json::dump text fix the
 * key order as well as the values.
 */
#include "json_literal.h"
#include "models/core_messages.h"
#include "models/outcome_text.h"
#include "models/record_json.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {} // namespace

TEST(CoreMessages, RepliesKeepTheirCode) {
    // The reply has no "code" key, and a missing code reads as success. Its data then passes
    // through toResult unchanged.
    const ActionResult ok =
        ActionResult::fromJson(j(R"({"method": "getConfig", "data": {"port": 1}, "id": "7"})"));
    EXPECT_EQ(ok.method, ActionMethod::getConfig);
    EXPECT_EQ(ok.code, ResultType::success);
    const Outcome<std::optional<Json>> okResult = ok.toResult();
    ASSERT_TRUE(okResult.ok());
    EXPECT_EQ(okResult.value(), j(R"({"port": 1})"));

    struct Case {
        const char* reply;
        const char* message;
    };
    // On an error the data becomes the failure message. A JSON string is taken without its quotes,
    // missing data gives the text "null", and an object is dumped as compact JSON. The last case
    // also shows that -1.0 is accepted as the code -1.
    const Case errors[] = {
        {R"({"method": "updateConfig", "data": "port in use", "id": "8", "code": -1})", "port in use"},
        {R"({"method": "getProxies", "id": "9", "code": -1})", "null"},
        {R"({"method": "changeProxy", "data": {"reason": "no group"}, "id": "10", "code": -1.0})",
         R"({"reason":"no group"})"},
    };
    for (const auto& c : errors) {
        const ActionResult r = ActionResult::fromJson(j(c.reply));
        EXPECT_EQ(r.code, ResultType::error) << c.reply;
        const Outcome<std::optional<Json>> result = r.toResult();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure(), (Failure{ErrorKind::internal, QString::fromUtf8(c.message)}));
    }
    // Writing a read reply gives back the same text, with the numeric code and the keys in this
    // order.
    EXPECT_EQ(json::dump(ActionResult::fromJson(j(errors[0].reply)).toJson()),
              R"({"method":"updateConfig","data":"port in use","id":"8","code":-1})");
}

TEST(CoreMessages, UnreadableReplies) {
    struct Case {
        const char* reply;
        const char* message; // empty: any reader failure
    };
    // Code 1 pins the full message, which lists 0 and -1 as the supported values. The other
    // replies break one thing at a time: the type of the code, the method, the type of the id, or
    // the outer object.
    const Case cases[] = {
        {R"({"method": "getConfig", "id": "1", "code": 1})", "`1` is not one of the supported values: 0, -1"},
        {R"({"method": "getConfig", "id": "1", "code": 2})", ""},
        {R"({"method": "getConfig", "id": "1", "code": "0"})", ""},
        {R"({"method": "reboot", "id": "1"})", ""},
        {R"({"id": "1"})", ""},
        {R"({"method": "getConfig", "id": 1})", ""},
        {R"(["getConfig"])", ""},
    };
    for (const auto& c : cases) {
        try {
            ActionResult::fromJson(j(c.reply));
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run. An exception other than FormatError would escape the catch and end the
            // test.
            ADD_FAILURE() << "read " << c.reply;
        } catch (const FormatError& e) {
            if (*c.message) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
    try {
        ActionResult::fromJson(j(R"({"data": 1})"));
        ADD_FAILURE() << "read a reply without a method";
    } catch (const FormatError& e) {
        // The check stops after the first listed name, so methods further down the list can change
        // without breaking it.
        EXPECT_TRUE(
            std::string(e.what()).starts_with("A value must be provided. Supported values: message, "));
    }
}

TEST(CoreMessages, EventsRideInRepliesWithAnEmptyId) {
    // An event needs both the method "message" and an id that is present and empty. The three
    // replies below fail on a missing id, a null id and a different method.
    const ActionResult event = ActionResult::fromJson(
        j(R"({"method": "message", "id": "", "data": {"type": "loaded", "data": "geosite"}})"));
    EXPECT_TRUE(event.isEvent());
    EXPECT_FALSE(ActionResult::fromJson(j(R"({"method": "message", "data": {}})")).isEvent());
    EXPECT_FALSE(ActionResult::fromJson(j(R"({"method": "message", "id": null})")).isEvent());
    EXPECT_FALSE(ActionResult::fromJson(j(R"({"method": "getIsInit", "id": "3"})")).isEvent());

    // CoreEvent reads the inner object, so the optional data must hold a value before it is
    // dereferenced here.
    const CoreEvent e = CoreEvent::fromJson(*event.data);
    EXPECT_EQ(e.type, CoreEventType::loaded);
    EXPECT_EQ(e.data, "geosite");
    EXPECT_EQ(json::dump(e.toJson()), R"({"type":"loaded","data":"geosite"})");
    EXPECT_THROW(CoreEvent::fromJson(j(R"("crash")")), FormatError);
    EXPECT_THROW(CoreEvent::fromJson(j(R"({"data": {}})")), FormatError);
    EXPECT_THROW(CoreEvent::fromJson(j(R"({"type": "panic", "data": {}})")), FormatError);
}

TEST(CoreMessages, ParameterRecordsTravelAsJsonText) {
    const Action change{ActionMethod::changeProxy,
                        ChangeProxyParams{QStringLiteral("GLOBAL"), QStringLiteral("DIRECT")}.toData(),
                        QStringLiteral("42")};
    // The parameters are encoded twice: toData yields a JSON string whose content is itself JSON,
    // hence the escaped quotes in the dump. Nesting a plain object here would change the message
    // format.
    const Json envelope = change.toJson();
    EXPECT_EQ(
        json::dump(envelope),
        R"({"method":"changeProxy","data":"{\"group-name\":\"GLOBAL\",\"proxy-name\":\"DIRECT\"}","id":"42"})");
    ASSERT_TRUE(envelope["data"].is_string());
    EXPECT_EQ(json::parse(envelope["data"].get<std::string>()),
              j(R"({"group-name":"GLOBAL","proxy-name":"DIRECT"})"));

    // An action without data still writes the key, with null as its value.
    EXPECT_EQ(json::dump(Action{ActionMethod::getIsInit, std::nullopt, QStringLiteral("1")}.toJson()),
              R"({"method":"getIsInit","data":null,"id":"1"})");
    const SetupParams setup{{}, QStringLiteral("https://t/generate_204")};
    EXPECT_EQ(setup.toData(), R"({"selected-map":{},"test-url":"https://t/generate_204"})");
    const InitParams init{QStringLiteral("/home/a/.quorvel"), 3};
    EXPECT_EQ(init.toData(), R"({"home-dir":"/home/a/.quorvel","version":3})");
    const UpdateGeoDataParams geo{QStringLiteral("GEOIP"), QStringLiteral("GEOIP.dat")};
    EXPECT_EQ(geo.toData(), R"({"geo-type":"GEOIP","geo-name":"GEOIP.dat"})");
    EXPECT_EQ(
        json::parse(
            asyncTestDelayData(QStringLiteral("HK 01"), QStringLiteral("https://t")).get<std::string>()),
        j(R"({"proxy-name":"HK 01","timeout":8000,"test-url":"https://t"})"));
}

TEST(CoreMessages, OpenControllerCarriesTheSessionSecret) {
    UpdateParams params;
    params.tun = getRealTun(defaultTun(), RouteMode::config);
    params.mixedPort = 27890;
    // With the controller closed the address is written as an empty string and the "secret" key is
    // left out, not written empty. The size check makes a newly added key show up here.
    const Json closed = json::parse(params.toData().get<std::string>());
    EXPECT_EQ(closed["external-controller"], "");
    EXPECT_FALSE(closed.contains("secret"));
    EXPECT_EQ(closed.size(), 10u);
    EXPECT_EQ(closed["tun"], params.tun.toJson());

    params.externalController = ExternalControllerStatus::open;
    const Json open = json::parse(params.toData().get<std::string>());
    EXPECT_EQ(open["external-controller"], "127.0.0.1:9090");
    const QString secret = controllerSecret();
    EXPECT_EQ(secret.size(), 64);
    // A second call has to return the same 64 characters, because the secret sent to the core must
    // match the one used later by callers.
    EXPECT_EQ(secret, controllerSecret());
    EXPECT_EQ(open["secret"], json::toStd(secret));
}

TEST(CoreMessages, OutcomeEqualityAndText) {
    using MaybeText = Outcome<std::optional<QString>>;
    // A success that carries no value and a failure with an empty message hold equally little, yet
    // they must stay distinct. Equality also takes the error kind into account, as the network
    // case shows.
    const MaybeText none(std::nullopt);
    const MaybeText failed(Failure{ErrorKind::internal, QString()});
    EXPECT_NE(none, failed);
    MaybeText retyped = none;
    retyped = Failure{ErrorKind::internal, QString()};
    EXPECT_EQ(retyped, failed);
    EXPECT_NE(failed, MaybeText(Failure{ErrorKind::network, QString()}));
    static_assert(!std::is_same_v<MaybeText, Outcome<std::optional<qint64>>>);
    // Unequal values may share a hash in general; this pins that these two do not.
    EXPECT_NE(std::hash<MaybeText>{}(none), std::hash<MaybeText>{}(failed));
    EXPECT_EQ(text::toText(MaybeText(QStringLiteral("ok"))),
              QStringLiteral("Result<String>(data: ok, type: ResultType.success, message: )"));
    EXPECT_EQ(
        text::toText(Outcome<std::optional<Json>>(Failure{ErrorKind::internal, QStringLiteral("boom")})),
        QStringLiteral("Result<Json>(data: null, type: ResultType.error, message: boom)"));
    EXPECT_EQ(text::toText(Outcome<bool>(true)),
              QStringLiteral("Result<bool>(data: true, type: ResultType.success, message: )"));
}
