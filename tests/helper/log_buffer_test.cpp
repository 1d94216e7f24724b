#include "service/hub/log_buffer.h"
#include "service/windows/service_control.h"
#include "support/redact_cases.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

std::shared_ptr<helper::LogBuffer> pumped(const std::string& bytes) {
    auto logs = std::make_shared<helper::LogBuffer>();
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    helper::pumpCoreStderr(fds[0], logs);
    return logs;
}

TEST(LogBuffer, KeepsTheNewestHundredEntries) {
    helper::LogBuffer logs;
    for (int i = 1; i <= 101; ++i)
        logs.push("line " + std::to_string(i));
    EXPECT_EQ(logs.snapshot().front(), "line 2\n");
    for (int i = 102; i <= 250; ++i)
        logs.push("line " + std::to_string(i));
    const auto entries = logs.snapshot();
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.front(), "line 151\n");
    EXPECT_EQ(entries.back(), "line 250\n");
}

TEST(LogBuffer, PumpSplitsLines) {
    EXPECT_EQ(pumped("a\r\nb")->joined(), "a\n\nb\n");
    EXPECT_EQ(pumped("")->joined(), "");
    EXPECT_EQ(pumped("\n\n")->snapshot(), (std::vector<std::string>{"\n", "\n"}));
    const std::string longLine(20000, 'x');
    EXPECT_EQ(pumped(longLine + "\nend\n")->snapshot(), (std::vector<std::string>{longLine + "\n", "end\n"}));
}

TEST(LogBuffer, PumpKeepsDrainingAfterInvalidUtf8) {
    const auto logs = pumped("before\nbad \xFF\xC3 here\nafter\n");
    EXPECT_EQ(logs->snapshot(),
              (std::vector<std::string>{"before\n", "bad \xEF\xBF\xBD\xEF\xBF\xBD here\n", "after\n"}));
}

TEST(LogBuffer, Utf8Repair) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xE2\x82", "\xEF\xBF\xBD"},                             // cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(helper::toValidUtf8(c.in), c.out);
}

TEST(LogBuffer, SecretsAreMaskedWhenStored) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"GET https://panel.test/sub?token=abc123&flag=1 failed",
         "GET https://panel.test/sub?token=***&flag=1 failed"},
        {"fetch http://user:pass@host.test/x", "fetch http://***@host.test/x"},
        {"url=https://h.test/a?x=1&Password=hunter2", "url=https://h.test/a?x=1&Password=***"},
        {"Authorization: Bearer eyJabc.def", "Authorization: ***"},
        {"Authorization=Basic dXNlcjpw, next", "Authorization=***, next"},
        {"see https://host.test/a@b and mailto:x@y", "see https://host.test/a@b and mailto:x@y"},
        {"keyboard?keys=1&key=v", "keyboard?keys=1&key=***"},
        {"nothing secret here", "nothing secret here"},
    };
    helper::LogBuffer logs;
    for (const auto& c : cases)
        logs.push(c.in);
    const auto entries = logs.snapshot();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(entries[i], cases[i].out + "\n");
}

TEST(LogBuffer, TheSharedTableOfFormsIsMaskedWhenStored) {
    // The same rules as the client's log: one table for both.
    for (const auto& c : redacttest::redactCases()) {
        helper::LogBuffer logs;
        logs.push(c.in);
        EXPECT_EQ(logs.snapshot().at(0), c.out + "\n") << c.in;
    }
}

TEST(LogBuffer, ASecretSplitAcrossReadsIsMaskedAsOneLine) {
    auto logs = std::make_shared<helper::LogBuffer>();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        const std::string first = "fetch https://h/x?tok", second = "en=abc123 done\n";
        EXPECT_EQ(::write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(fds[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
        ::close(fds[1]);
    });
    helper::pumpCoreStderr(fds[0], logs);
    writer.join();
    EXPECT_EQ(logs->joined(), "fetch https://h/x?token=*** done\n");
}

TEST(ServiceControl, ControlAnswers) {
    EXPECT_EQ(helper::controlAnswer(helper::kControlInterrogate), helper::kNoError);
    for (unsigned code : {2u, 3u, 5u, 6u, 7u, 10u, 12u, 13u, 14u, 15u, 16u, 32u, 128u, 255u, 999u})
        EXPECT_EQ(helper::controlAnswer(code), helper::kCallNotImplemented) << code;
}

} // namespace

TEST(LogBuffer, AnEndlessLineIsStoredInBoundedPieces) {
    auto logs = std::make_shared<helper::LogBuffer>();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string bytes(150000, 'x');
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    helper::pumpCoreStderr(fds[0], logs);
    writer.join();
    const auto entries = logs->snapshot();
    ASSERT_GE(entries.size(), 3u);
    size_t total = 0;
    for (const auto& e : entries) {
        EXPECT_LE(e.size(), 64u * 1024 + 8192 + 1);
        total += e.size() - 1; // each entry ends with the "\n" the buffer adds
    }
    EXPECT_EQ(total, bytes.size());
}
