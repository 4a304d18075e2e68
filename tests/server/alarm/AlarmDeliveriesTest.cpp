/*
 * Runs AlarmDeliveries against a mail server and a modem that live in the test, and checks what
 * reaches them and what the owner can read in the history, notices and events. The fixture writes
 * the settings and contacts, supplies pictures and a siren through callbacks, and shortens the
 * waiting times. Deliveries go on after the call that starts them has returned, so tests poll with
 * Eventually or destroy the object, which waits for its work. Settings and timings are put in
 * place before MakeDeliveries, which hands the timings over.
 */
#include "server/alarm/AlarmDeliveries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>

#include "CapturedLog.h"
#include "FakeModem.h"
#include "SmtpSink.h"
#include "StationFolderTest.h"
#include "platform/jpeg/JpegCodec.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;
using testing_support::CapturedLog;
using testing_support::FakeModem;
using testing_support::SmtpSink;

// Written into the mail file and then searched for in everything a test can read back, so it has
// to be a text that would not turn up there by chance.
constexpr char kPassword[] = "Pw-9f3kQ";

// Collects six bits for each character and gives out a byte whenever eight are there. For "TW", 19
// and 22 make 19 * 64 + 22 = 1238 with 12 bits; shifted right by 4 that is 77, an "M", and 4 bits
// stay for the next character. Bits left over at the end are padding and are dropped.
std::string DecodedBase64(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
        // first or it would count as digit 64. Line breaks and "=" are not in the alphabet and are
        // skipped.
        const char* at = c == '\0' ? nullptr : std::strchr(digits, c);
        if (at == nullptr) {
            continue;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(at - digits);
        if ((count += 6) >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The JPEG attachments of a message, decoded from base64.
std::vector<std::string> Attachments(const std::string& message) {
    std::vector<std::string> pictures;
    for (std::size_t at = 0;
         (at = message.find("Content-Type: image/jpeg", at)) != std::string::npos;) {
        // The content starts after the empty line that closes the part's headers and runs to the
        // next boundary. Base64 has no "-", so the line break with two dashes cannot occur inside
        // it.
        const std::size_t start = message.find("\r\n\r\n", at) + 4;
        const std::size_t end = message.find("\r\n--", start);
        pictures.push_back(DecodedBase64(message.substr(start, end - start)));
        // Continues behind this part, so the next search finds the next attachment and not the
        // same one again.
        at = end;
    }
    return pictures;
}

// Meant for a message of a single part: everything after the first empty line. The line breaks at
// the end are removed so that the length is that of the text itself.
std::string Body(const std::string& message) {
    const std::size_t start = message.find("\r\n\r\n") + 4;
    std::string body = message.substr(start);
    while (body.ends_with("\r\n")) {
        body.resize(body.size() - 2);
    }
    return body;
}

// For conditions that nothing signals, such as a line in the history. The condition is tried
// before the deadline is looked at, so it runs at least once; it should be cheap and free of side
// effects because it is called every 10 ms.
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Holds one intrusion, seen by cameras 2 and 5, and everything the deliveries are given. The
// callbacks use its members, so the deliveries a test makes are locals and are gone before the
// fixture is.
class AlarmDeliveriesTest : public testing_support::StationFolderTest {
protected:
    AlarmDeliveriesTest() {
        m_intrusion.sensor = 2;
        m_intrusion.sensorLabel = "MOTION SENSOR 1";
        m_intrusion.cameras = {2, 5};
        m_intrusion.when = m_now;
        // Two delays allow two more tries after the first one, so a mail that keeps failing is
        // given up after a few milliseconds instead of holding up the test.
        m_timings.retryDelays = {10ms, 10ms};
        m_timings.laterPicture = 10ms;
        m_timings.modem = {1000ms, 2000ms, 20ms};
    }

    // The file is left readable for everyone, which lets a test see that its mode is narrowed when
    // it is used. Further settings go in through extra, as whole lines with their line ends.
    void WriteMailFile(std::string_view extra = "") {
        const auto file = m_folders.settings / kAlarmMailFileName;
        testing_support::WriteBytes(
            file, "# the alarm's mail\nserver=smtp://127.0.0.1:" + std::to_string(m_port) +
                      "\nfrom=station@example.test\npassword=" + kPassword + "\n" +
                      std::string(extra));
        ::chmod(file.c_str(), 0644);
    }

    // Each contact is a label, an address or number, and a status. The group is read first and
    // written back whole, so entries beyond those given keep what they had.
    void SetContacts(GroupKey key, const std::vector<std::array<std::string, 3>>& contacts) {
        SettingsGroup group = m_store.Read(key);
        for (std::size_t entry = 0; entry < contacts.size(); ++entry) {
            group.labels[entry] = contacts[entry][0];
            group.values[entry] = contacts[entry][1];
            group.statuses[entry] = contacts[entry][2];
        }
        m_store.Write(key, group, "TOUCHSCREEN");
    }

    // Returned by pointer, so that a test can destroy it at a chosen moment and in that way wait
    // for its work to finish.
    std::unique_ptr<AlarmDeliveries> MakeDeliveries() {
        return std::make_unique<AlarmDeliveries>(AlarmDeliveryParts{
            m_store, m_history, m_events, m_locks, "FRONT-DESK",
            [this](int camera) { return Picture(camera); },
            [this](bool on, std::string&) { return SwitchSiren(on); }, m_timings});
    }

    // A plain picture whose colour says the camera, brighter once the scene has moved on.
    std::string Picture(int camera) {
        // Counted before the picture is made, so a count of 4 says that the fourth has been asked
        // for, not that it is ready. Camera 2 gives a grey of 80, or 180 with a shade of 100,
        // which is far more than JPEG changes it.
        ++m_picturesTaken;
        std::vector<std::uint8_t> bgr(320 * 240 * 3,
                                      static_cast<std::uint8_t>(camera * 40 + m_sceneShade));
        std::vector<std::uint8_t> jpeg;
        JpegCodec().EncodeBgr(bgr.data(), 320, 240, 80, jpeg);
        return std::string(jpeg.begin(), jpeg.end());
    }

    // Only notes the order of the switches and reports success. The lock is needed because the
    // test reads the list while deliveries are running.
    bool SwitchSiren(bool on) {
        const std::lock_guard lock(m_sirenLock);
        m_sirenSwitches.push_back(on);
        return true;
    }

    // Not started by the fixture, so a test can let the first tries fail and bring the server up
    // later on the port that the mail file already names.
    std::unique_ptr<SmtpSink> StartMailServer() {
        return std::make_unique<SmtpSink>(m_folder / "mail", m_port);
    }

    // A copy under the lock, for comparing while the siren may still be switched.
    std::vector<bool> SirenSwitches() {
        const std::lock_guard lock(m_sirenLock);
        return m_sirenSwitches;
    }

    // Looks for a part of a line, so "EMAIL SENT TO" with an address also matches the line of a
    // text message, which has "SMS" in front.
    bool HistoryHas(std::string_view piece) {
        for (const std::string& line : HistoryLines()) {
            if (line.find(piece) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool EventuallyInHistory(std::string_view piece) {
        return Eventually([&] { return HistoryHas(piece); });
    }

    // Nothing the owner or a log reader sees holds the password.
    void ExpectPasswordNowhere(const CapturedLog& log, const std::vector<std::string>& mails) {
        for (const std::string& line : HistoryLines()) {
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        }
        EXPECT_EQ(log.Text().find(kPassword), std::string::npos) << log.Text();
        for (const std::string& notice : m_events.Notices()) {
            EXPECT_EQ(notice.find(kPassword), std::string::npos) << notice;
        }
        for (const StationEvent& event : m_events.RecentEvents()) {
            EXPECT_EQ(event.text.find(kPassword), std::string::npos) << event.text;
        }
        for (const std::string& mail : mails) {
            EXPECT_EQ(mail.find(kPassword), std::string::npos);
        }
    }

    // Picked once for each test, so that the mail file and the server agree on the port no matter
    // which of them comes first.
    int m_port = testing_support::FreePort();
    std::atomic<int> m_picturesTaken{0};
    std::atomic<int> m_sceneShade{0};
    Intrusion m_intrusion;
    DeliveryTimings m_timings;
    // Guards m_sirenSwitches, which the siren callback and the test both use.
    std::mutex m_sirenLock;
    std::vector<bool> m_sirenSwitches;
};

TEST_F(AlarmDeliveriesTest, MailsEachEnabledContactWithPicturesAndTextsTheSmsContacts) {
    WriteMailFile();
    // Only OWNER and GUARD can get a mail. AWAY is disabled and NOBODY has no address, while
    // FORGED holds a line break that would add a header of its own to the message if it were
    // passed on.
    SetContacts(GroupKey::AlarmEmail,
                {{"OWNER", "owner@example.test", "ENABLED"},
                 {"AWAY", "away@example.test", "DISABLED"},
                 {"NOBODY", "", "ENABLED"},
                 {"FORGED", "x@example.test\r\nBcc: y@example.test", "ENABLED"},
                 {"GUARD", "guard@example.test", "ENABLED"}});
    SetContacts(GroupKey::AlarmSms, {{"PHONE", "5550100@sms.example.test", "ENABLED"}});
    const auto sink = StartMailServer();
    ASSERT_TRUE(sink->Ready());
    CapturedLog log;
    auto deliveries = MakeDeliveries();

    deliveries->SendEmails(m_intrusion);
    deliveries->SendTexts(m_intrusion);
    const std::vector<std::string> mails = sink->Messages(3);

    ASSERT_EQ(mails.size(), 3u);
    // Sorted by recipient, because the order in which the mails arrive is not part of what is
    // tested.
    std::map<std::string, std::string> byRecipient;
    for (const std::string& mail : mails) {
        const std::size_t end = mail.find("\r\n");
        // "X-Envelope-To: " is 15 characters long, so the address starts at 15 and is end - 15
        // long.
        byRecipient[mail.substr(std::strlen("X-Envelope-To: "), end - 15)] = mail;
    }
    ASSERT_EQ(byRecipient.count("owner@example.test"), 1u);
    ASSERT_EQ(byRecipient.count("guard@example.test"), 1u);
    ASSERT_EQ(byRecipient.count("5550100@sms.example.test"), 1u);
    const std::string& mail = byRecipient["owner@example.test"];
    EXPECT_NE(mail.find("Subject: FRONT-DESK: MOTION SENSOR 1 2026-12-14 09:05:07\r\n"),
              std::string::npos)
        << mail.substr(0, 600);
    EXPECT_NE(mail.find("Cameras: 2 5"), std::string::npos);
    EXPECT_EQ(mail.find("Bcc:"), std::string::npos);
    // Each camera at the alert and a little later.
    const std::vector<std::string> pictures = Attachments(mail);
    // Two cameras at two moments make four pictures.
    ASSERT_EQ(pictures.size(), 4u);
    for (const std::string& picture : pictures) {
        std::vector<std::uint8_t> bgr;
        int width = 0;
        int height = 0;
        EXPECT_TRUE(JpegCodec().DecodeToBgr(reinterpret_cast<const std::uint8_t*>(picture.data()),
                                            picture.size(), bgr, width, height));
        EXPECT_EQ(width, 320);
    }
    const std::string& text = byRecipient["5550100@sms.example.test"];
    EXPECT_TRUE(Attachments(text).empty());
    // 160 characters is the length of a single text message. Only the body counts, not the headers
    // around it.
    EXPECT_LE(Body(text).size(), 160u);
    EXPECT_EQ(Body(text), "FRONT-DESK INTRUDER MOTION SENSOR 1 2026-12-14 09:05:07 CAMERAS 2 5");

    // Waited for, because the server can have the mail before its line is in the history.
    EXPECT_TRUE(EventuallyInHistory("EMAIL SENT TO owner@example.test"));
    EXPECT_TRUE(EventuallyInHistory("EMAIL SENT TO guard@example.test"));
    EXPECT_TRUE(EventuallyInHistory("SMS EMAIL SENT TO 5550100@sms.example.test"));
    EXPECT_TRUE(HistoryHas("EMAIL TO FORGED NOT SENT: NOT A MAIL ADDRESS"));
    struct stat status {};
    ::stat((m_folders.settings / kAlarmMailFileName).c_str(), &status);
    // The file was written with mode 0644, so 0600 shows that access was narrowed to its owner.
    // The mask leaves out the bits for the kind of file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ExpectPasswordNowhere(log, mails);
}

TEST_F(AlarmDeliveriesTest, TheMailShowsTheCamerasAtTheIntrusionNotWhenItsDelayRanOut) {
    WriteMailFile();
    SetContacts(GroupKey::AlarmEmail, {{"OWNER", "owner@example.test", "ENABLED"}});
    const auto sink = StartMailServer();
    ASSERT_TRUE(sink->Ready());
    auto deliveries = MakeDeliveries();

    deliveries->Intruded(m_intrusion);
    // Two cameras, each at the intrusion and a little later. The scene may change only after the
    // fourth picture has been asked for, otherwise the first ones could already show the new
    // shade.
    ASSERT_TRUE(Eventually([&] { return m_picturesTaken == 4; }));
    m_sceneShade = 100;  // the intruder has gone by the time the mail delay runs out
    deliveries->SendEmails(m_intrusion);

    const std::vector<std::string> mails = sink->Messages(1);
    ASSERT_EQ(mails.size(), 1u);
    const std::vector<std::string> pictures = Attachments(mails[0]);
    ASSERT_EQ(pictures.size(), 4u);
    std::vector<std::uint8_t> bgr;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(JpegCodec().DecodeToBgr(reinterpret_cast<const std::uint8_t*>(pictures[0].data()),
                                        pictures[0].size(), bgr, width, height));
    // The first attachment is the first picture taken, a grey of 80. Pictures taken only when the
    // mail was sent would show 180; the tolerance of 4 is for what JPEG loses.
    EXPECT_NEAR(bgr[0], 2 * 40, 4);  // camera 2 as it was
}

TEST_F(AlarmDeliveriesTest, LoginWithoutTlsIsNeverSentAndEndsAsAReportedFailure) {
    WriteMailFile("user=station\n");
    SetContacts(GroupKey::AlarmEmail, {{"OWNER", "owner@example.test", "ENABLED"}});
    const auto sink = StartMailServer();
    ASSERT_TRUE(sink->Ready());
    CapturedLog log;
    auto deliveries = MakeDeliveries();

    deliveries->SendEmails(m_intrusion);

    ASSERT_TRUE(EventuallyInHistory("EMAIL TO owner@example.test NOT SENT"));
    // One line for each delay, so every further try was made before the mail was given up. The
    // history line waited for above comes with the final failure.
    EXPECT_EQ(log.Count({"tried again later"}), m_timings.retryDelays.size());
    EXPECT_TRUE(m_events.IsShown(NoticeId::AlarmDeliveryFailed));
    ASSERT_FALSE(m_events.RecentEvents().empty());
    EXPECT_EQ(m_events.RecentEvents().back().kind, "ALARM DELIVERY FAILED");
    EXPECT_TRUE(sink->Messages(0).empty());
    ExpectPasswordNowhere(log, {});
}

TEST_F(AlarmDeliveriesTest, AMailThatFailedIsRetriedUntilTheServerTakesIt) {
    WriteMailFile();
    SetContacts(GroupKey::AlarmEmail, {{"OWNER", "owner@example.test", "ENABLED"}});
    // 50 tries, 100 ms apart, leave about five seconds for the server to come up, where the
    // fixture's two delays of 10 ms would be used up before it does.
    m_timings.retryDelays.assign(50, 100ms);
    CapturedLog log;
    auto deliveries = MakeDeliveries();

    deliveries->SendEmails(m_intrusion);
    // The server starts only after a failure has been logged, which proves that the mail then
    // delivered was a repeated one.
    ASSERT_TRUE(Eventually([&] { return log.Count({"tried again later"}) > 0; }));
    const auto sink = StartMailServer();

    EXPECT_EQ(sink->Messages(1).size(), 1u);
    EXPECT_TRUE(EventuallyInHistory("EMAIL SENT TO owner@example.test"));
    // The notice belongs to a mail that was given up; a failed try followed by a delivery must not
    // raise it.
    EXPECT_FALSE(m_events.IsShown(NoticeId::AlarmDeliveryFailed));
}

TEST_F(AlarmDeliveriesTest, WithoutMailSettingsNothingIsSentAndTheOwnerIsTold) {
    SetContacts(GroupKey::AlarmSms, {{"PHONE", "5550100@sms.example.test", "ENABLED"}});
    auto deliveries = MakeDeliveries();

    deliveries->SendTexts(m_intrusion);

    ASSERT_TRUE(EventuallyInHistory("MAIL NOT SENT: AlarmMail.ini: AlarmMail.ini is missing"));
    EXPECT_TRUE(m_events.IsShown(NoticeId::AlarmMailUnset));
}

TEST_F(AlarmDeliveriesTest, TheSirenSoundsUntilSilencedOrItsLimit) {
    // Short enough to see the siren go off without anyone silencing it.
    m_timings.sirenLimit = 10ms;
    auto limited = MakeDeliveries();
    limited->SoundSiren(m_intrusion);
    ASSERT_TRUE(Eventually([&] { return SirenSwitches().size() == 2; }));
    EXPECT_EQ(SirenSwitches(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(EventuallyInHistory("SIREN OFF"));
    // Waits until the first object has finished, so the list can be cleared for the next part
    // without a late switch landing in it.
    limited.reset();

    m_sirenSwitches.clear();
    // Far longer than Eventually waits, so the switch to off seen below can only come from
    // CancelPending.
    m_timings.sirenLimit = 1h;
    auto deliveries = MakeDeliveries();
    deliveries->SoundSiren(m_intrusion);
    ASSERT_TRUE(Eventually([&] { return SirenSwitches().size() == 1; }));
    deliveries->CancelPending();
    ASSERT_TRUE(Eventually([&] { return SirenSwitches().size() == 2; }));
    EXPECT_EQ(SirenSwitches(), (std::vector<bool>{true, false}));

    m_sirenSwitches.clear();
    SettingsGroup siren = m_store.ReadAlarmSirenSettings();
    siren.statuses[0] = "DISABLED";
    m_store.WriteAlarmSirenSettings(siren, "TOUCHSCREEN");
    deliveries->SoundSiren(m_intrusion);
    deliveries.reset();  // waits for whatever it had to do
    // Destroying the deliveries has waited for their work, so an empty list means the disabled
    // siren was not touched, rather than not yet switched.
    EXPECT_TRUE(SirenSwitches().empty());
}

TEST_F(AlarmDeliveriesTest, CallsEachNumberInTurnSkippingBusyAndHangsUp) {
    // Two numbers get an answer of their own; ANN's is not listed, and her call counts as placed.
    FakeModem modem({{"5550002", "BUSY"}, {"5550003", "NO CARRIER"}});
    ASSERT_FALSE(modem.Device().empty());
    // The device has to be named in both places, in the list file and in the modem settings,
    // before it is used.
    testing_support::WriteBytes(m_folders.settings / std::string(kModemLineDeviceList),
                                modem.Device() + "\r\n");
    SettingsGroup line = m_store.ReadModemSettings();
    line.values[0] = modem.Device();
    m_store.WriteModemSettings(line, "TOUCHSCREEN");
    // Spaces and dashes are dropped before dialling, so "555-0002" becomes 5550002, and a leading
    // "+" stays. EVE's entry is refused as a whole: its ";" would end the dial command and let a
    // further one follow.
    SetContacts(GroupKey::AlarmCall, {{"ANN", "+44 20 7946-0001", "ENABLED"},
                                      {"BOB", "555-0002", "ENABLED"},
                                      {"AWAY", "555-0009", "DISABLED"},
                                      {"EVE", "123;ATZ", "ENABLED"},
                                      {"CAROL", "5550003", "ENABLED"}});
    auto deliveries = MakeDeliveries();

    deliveries->PlaceCalls(m_intrusion);

    // CAROL is last in the order of calling, so once her line is there the others are too and need
    // no waiting.
    ASSERT_TRUE(EventuallyInHistory("CALL TO CAROL 5550003: NO ANSWER"));
    EXPECT_TRUE(HistoryHas("CALL TO ANN +442079460001: PLACED"));
    EXPECT_TRUE(HistoryHas("CALL TO BOB 5550002: BUSY"));
    EXPECT_TRUE(HistoryHas("CALL TO EVE SKIPPED: NOT A PHONE NUMBER"));
    // The exact list also shows what was not sent: AWAY and EVE are missing, and ATH follows only
    // the call that was placed, not the busy or unanswered ones.
    EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATE0", "ATD+442079460001;", "ATH",
                                                          "ATD5550002;", "ATD5550003;"}));
}

TEST_F(AlarmDeliveriesTest, ADeviceOutsideTheModemListIsNeverOpened) {
    FakeModem modem({});
    SettingsGroup line = m_store.ReadModemSettings();
    // The modem behind this path exists and would answer, so only the check against the list can
    // keep it from being used.
    line.values[0] = modem.Device();  // written from afar, not in ModemLineDevice.ini
    m_store.WriteModemSettings(line, "TOUCHSCREEN");
    SetContacts(GroupKey::AlarmCall, {{"ANN", "5550001", "ENABLED"}});
    auto deliveries = MakeDeliveries();

    deliveries->PlaceCalls(m_intrusion);
    // Waits for the work to finish, without which an empty list of commands could merely mean that
    // the call had not started.
    deliveries.reset();

    EXPECT_TRUE(HistoryHas("CALLS NOT PLACED: NO MODEM LINE DEVICE OF ModemLineDevice.ini"));
    EXPECT_TRUE(modem.Commands().empty());
}

}  // namespace
}  // namespace vyra
