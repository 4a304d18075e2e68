#include "server/alarm/AlarmMail.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "server/alarm/ModemDialler.h"
#include "server/alarm/TaskQueue.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;

TEST(AlarmMailSettingsTest, ReadsTheFourSettingsAndNamesBadLinesWithoutTheirValues) {
    const AlarmMailSettings good = ParseAlarmMailSettings(
        "# mail\r\nserver = smtps://mail.example.test:465\r\nfrom=cam@example.test\r\n"
        "user=cam\r\npassword=p=w d\r\n\r\n");
    EXPECT_TRUE(good.Usable());
    EXPECT_TRUE(good.problems.empty());
    EXPECT_EQ(good.server.url, "smtps://mail.example.test:465");
    EXPECT_EQ(good.server.password, "p=w d");

    const AlarmMailSettings bad = ParseAlarmMailSettings(
        "server=http://secret-host/\nfrom=not-an-address\nsecret-line-without-equals\n"
        "colour=secret-value\npassword=secret-pw\n");
    EXPECT_FALSE(bad.Usable());
    EXPECT_EQ(bad.problems.size(), 6u);  // four lines, then no server and no from
    for (const std::string& problem : bad.problems) {
        EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
    }
}

TEST(AlarmMailSettingsTest, OnlyPlainAddressesPass) {
    struct Case {
        const char* address;
        bool valid;
    };
    const Case cases[] = {
        {"owner@example.test", true},      {"first.last+alarm@mail-1.example.test", true},
        {"@example.test", false},          {"owner@", false},
        {"a@b@example.test", false},       {"owner@example.test\r\nBcc: x@y", false},
        {"Owner <o@example.test>", false}, {"o@exa_mple.test", false},
        {"o wner@example.test", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsMailAddress(c.address), c.valid) << c.address;
    }
}

TEST(AlarmMailTest, TextsFromTheSettingsCannotAddHeaders) {
    AlarmMailContent content;
    content.from = "cam@example.test";
    content.to = "owner@example.test";
    content.subject = "DOOR\r\nBcc: spy@example.test";
    content.body = "line one\nline two\r\n";
    const std::string mail = ComposeAlarmMail(content);
    EXPECT_NE(mail.find("Subject: DOOR??Bcc: spy@example.test\r\n"), std::string::npos) << mail;
    EXPECT_EQ(mail.find("\r\nBcc:"), std::string::npos);
    EXPECT_TRUE(mail.ends_with("\r\n\r\nline one\r\nline two\r\n")) << mail;
}

TEST(ModemDiallerTest, OnlyDialCharactersReachTheModem) {
    struct Case {
        const char* typed;
        const char* dialled;  // nullptr: refused
    };
    const Case cases[] = {
        {"+44 (20) 7946-0001", "+442079460001"},
        {"555.0100,,*31#", "5550100,,*31#"},
        {"123;ATZ", nullptr},
        {"555\r\nATH", nullptr},
        {"CALL ME", nullptr},
        {"", nullptr},
        {"123456789012345678901234567890123", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> number = DialableNumber(c.typed);
        if (c.dialled == nullptr) {
            EXPECT_FALSE(number) << c.typed;
        } else {
            EXPECT_EQ(number.value_or("(refused)"), c.dialled) << c.typed;
        }
    }
}

TEST(TaskQueueTest, CancelDropsWaitingTasksAndTheFollowUpsOfTheRunningOne) {
    TaskQueue queue;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> ran;
    bool cancelSeen = false;
    bool release = false;
    const auto note = [&](std::string what) {
        const std::lock_guard held(lock);
        ran.push_back(std::move(what));
        changed.notify_all();
    };
    queue.Post({}, [&] {
        note("running");
        std::unique_lock held(lock);
        changed.wait(held, [&] { return release; });
        held.unlock();
        cancelSeen = queue.Cancelled();
        queue.Post({}, [&] { note("follow-up"); });
    });
    queue.Post(10ms, [&] { note("waiting"); });
    {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return !ran.empty(); });
    }
    queue.Cancel();
    queue.Post(20ms, [&] { note("after"); });
    {
        const std::lock_guard held(lock);
        release = true;
        changed.notify_all();
    }
    std::unique_lock held(lock);
    changed.wait(held, [&] { return ran.size() >= 2; });
    EXPECT_EQ(ran, (std::vector<std::string>{"running", "after"}));
    EXPECT_TRUE(cancelSeen);
}

}  // namespace
}  // namespace vyra
