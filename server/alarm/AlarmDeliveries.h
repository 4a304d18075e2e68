#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/alarm/AlarmMail.h"
#include "server/alarm/AlarmTypes.h"
#include "server/alarm/ModemDialler.h"
#include "server/alarm/TaskQueue.h"
#include "server/events/StationEvents.h"
#include "server/settings/SettingsStore.h"

namespace vyra {

// A JPEG of the camera's current picture, or "" when it has none. Called from a worker
// thread.
using CameraPicture = std::function<std::string(int camera)>;
// Switches the siren's sound on or off; false with the reason when it cannot sound. Called
// from a worker thread.
using SirenSwitch = std::function<bool(bool on, std::string& error)>;

struct DeliveryTimings {
    // The waits before each new attempt of a mail that failed: about twelve minutes in all.
    std::vector<std::chrono::milliseconds> retryDelays{
        std::chrono::seconds{30}, std::chrono::seconds{60}, std::chrono::seconds{120},
        std::chrono::seconds{240}, std::chrono::seconds{300}};
    // The second picture of each camera, after the one at the alert.
    std::chrono::milliseconds laterPicture{std::chrono::seconds{3}};
    // A siren nobody silences stops by itself, for the neighbours' sake.
    std::chrono::milliseconds sirenLimit{std::chrono::minutes{3}};
    ModemTimings modem;
};

struct AlarmDeliveryParts {
    SettingsStore& store;
    UserHistory& history;
    StationEvents& events;
    ProcessLocks& locks;
    std::string stationName;
    CameraPicture picture;
    SirenSwitch siren;
    DeliveryTimings timings = {};
};

// Carries out the panel's alerts in the background: the siren, mail with pictures to the
// ALARMEMAIL contacts, short text mail to the ALARMSMS contacts, calls to the ALARMCALL numbers
// through the MODEM line device. Every delivery and every final failure goes to the user
// history; a failure also to the station's screen and its events. Mail and calls each have a
// worker of their own, so a slow mail server never holds up a call or the siren.
class AlarmDeliveries final : public AlarmAlerts, public AlarmListener {
public:
    explicit AlarmDeliveries(AlarmDeliveryParts parts);
    ~AlarmDeliveries() override;

    void SoundSiren(const Intrusion& intrusion) override;
    void SilenceSiren() override;
    void SendEmails(const Intrusion& intrusion) override;
    void SendTexts(const Intrusion& intrusion) override;
    void PlaceCalls(const Intrusion& intrusion) override;
    void CancelPending() override;

    // As the panel hears of it: the triggering cameras' pictures are taken now and a little
    // later, for the mail that goes once its delay has run out. Without this the mail takes
    // them when it is composed.
    void AlarmStateChanged(AlarmState) override {}
    void Intruded(const Intrusion& intrusion) override;

private:
    struct Contact {
        std::string name;
        std::string address;  // mail address or telephone number
    };
    struct Outgoing;
    // The pictures of one intrusion, complete once the later ones are in.
    struct IntrusionPictures {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<AlarmPicture> pictures;
        bool complete = false;
    };
    std::shared_ptr<IntrusionPictures> PicturesOf(const Intrusion& intrusion);
    // Both sets of pictures for the mail: those taken at the intrusion, or taken now and later.
    void WithPictures(const Intrusion& intrusion,
                      std::function<void(std::vector<AlarmPicture>)> then);
    std::vector<Contact> EnabledContacts(const SettingsGroup& group) const;
    // Takes the group's contacts now; on the mail worker, once the mail settings are read,
    // hands them to compose with a content whose sender and date are filled in.
    using MailComposer = std::function<void(
        const std::vector<Contact>&, std::shared_ptr<const AlarmMailSettings>, AlarmMailContent)>;
    void PostMails(const SettingsGroup& group, std::string_view historyGroup,
                   const Intrusion& intrusion, MailComposer compose);
    // The mail settings, or nothing after saying why there are none.
    std::shared_ptr<const AlarmMailSettings> MailSettings(std::string_view group);
    std::vector<AlarmPicture> Pictures(const std::vector<int>& cameras, const std::string& moment);
    void QueueMail(std::string_view group, std::string_view kind, const Contact& contact,
                   std::shared_ptr<const AlarmMailSettings> settings, AlarmMailContent content);
    std::string LaterMoment() const;
    void Deliver(std::shared_ptr<const Outgoing> mail, std::size_t failures);
    void Dial(const std::string& device, const std::vector<Contact>& contacts);
    void SwitchSiren(bool on);
    void Record(std::string_view group, const std::string& text);
    void Fail(std::string_view group, NoticeId notice, const std::string& text);

    AlarmDeliveryParts m_parts;
    std::atomic<bool> m_sirenOn{false};  // the siren worker's own
    std::mutex m_picturesLock;
    // The newest intrusions' pictures, by moment and sensor.
    std::map<std::pair<std::chrono::system_clock::time_point, int>,
             std::shared_ptr<IntrusionPictures>>
        m_intrusionPictures;
    // Last, so that their workers end before anything they use goes.
    TaskQueue m_sirenQueue;
    TaskQueue m_pictureQueue;
    TaskQueue m_mailQueue;
    TaskQueue m_callQueue;
};

}  // namespace vyra
