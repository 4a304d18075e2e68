/*
 * Turns one intrusion into work for four queues: siren, pictures, mail and calls. The alert
 * methods read their settings at once on the caller's thread and post the slow part, so the
 * contacts are those of the moment of the alert. Intruded files its pictures under the intrusion's
 * time and sensor; the mail looks them up there and takes its own when it finds none. A mail
 * passes from PostMails through a composer and QueueMail to Deliver, which posts itself again
 * after a failure. Outcomes end in Record or Fail.
 */
#include "server/alarm/AlarmDeliveries.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <utility>

#include "platform/log/Log.h"
#include "server/settings/DeviceLists.h"

namespace vyra {
namespace {

constexpr std::string_view kEnabled = "ENABLED";
constexpr std::size_t kTextLimit = 160;
constexpr std::string_view kDeliveryFailedEvent = "ALARM DELIVERY FAILED";
constexpr std::size_t kKeptIntrusions = 8;
constexpr char kFirstPictureMoment[] = "intrusion";

std::string LocalTime(std::chrono::system_clock::time_point when) {
    return LocalTimeText(when, "%Y-%m-%d %H:%M:%S");
}

// Cameras 1 and 3 give "1 3"; no cameras give an empty text, which the callers avoid by leaving
// the camera part out.
std::string CameraList(const std::vector<int>& cameras) {
    std::string list;
    for (const int camera : cameras) {
        list += (list.empty() ? "" : " ") + std::to_string(camera);
    }
    return list;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

// A reason from a server says nothing secret, but a careless one might echo what it was sent.
std::string WithoutPassword(std::string text, const std::string& password) {
    for (std::size_t at; !password.empty() && (at = text.find(password)) != std::string::npos;) {
        text.replace(at, password.size(), "***");
    }
    return text;
}

}  // namespace

// One finished mail to one contact, shared by all its attempts. The message is composed once and
// the settings are those read for the alert, so a retry sends the same bytes to the same server
// even if the settings file has changed since.
struct AlarmDeliveries::Outgoing {
    std::string group;  // the history group: "ALARMEMAIL"
    std::string kind;   // "EMAIL"
    std::string to;
    std::string message;
    std::shared_ptr<const AlarmMailSettings> settings;
};

// The parts hold references to the store, the history, the events and the locks, so those four
// must outlive this object.
AlarmDeliveries::AlarmDeliveries(AlarmDeliveryParts parts) : m_parts(std::move(parts)) {}

AlarmDeliveries::~AlarmDeliveries() {
    m_pictureQueue.Cancel();
    m_mailQueue.Cancel();
    m_callQueue.Cancel();
    m_sirenQueue.Cancel();
    // Switched off in place, so that silence does not depend on a posted task still being run
    // during the tear-down.
    if (m_sirenOn) {
        std::string ignored;
        m_parts.siren(false, ignored);
    }
}

void AlarmDeliveries::SoundSiren(const Intrusion&) {
    const SettingsGroup siren = m_parts.store.ReadAlarmSirenSettings();
    // Entry 0 carries the siren's switch in its status; a group without entries counts as switched
    // off.
    if (siren.statuses.empty() || siren.statuses[0] != kEnabled) {
        return;
    }
    m_sirenQueue.Post({}, [this] {
        SwitchSiren(true);
        // Posted from inside the first task, so the limit runs from the moment the siren was
        // switched, not from the alert. If switching on failed, this later task finds m_sirenOn
        // still false and does nothing.
        m_sirenQueue.Post(m_parts.timings.sirenLimit, [this] { SwitchSiren(false); });
    });
}

void AlarmDeliveries::SilenceSiren() {
    // Cancelled before the post, since the other order would put the switch-off itself among the
    // cancelled tasks.
    m_sirenQueue.Cancel();
    m_sirenQueue.Post({}, [this] { SwitchSiren(false); });
}

// The picture queue is left alone: its tasks only fill the intrusion's entry and send nothing.
void AlarmDeliveries::CancelPending() {
    m_mailQueue.Cancel();
    m_callQueue.Cancel();
    SilenceSiren();
}

// Acts on changes only, so the history gets one entry for each real switch. When the switch fails,
// m_sirenOn keeps its old value, and a siren that would not stop is tried again by the next
// switch-off or by the destructor.
void AlarmDeliveries::SwitchSiren(bool on) {
    if (m_sirenOn == on) {
        return;
    }
    std::string error;
    if (!m_parts.siren(on, error)) {
        Fail("ALARMSIREN", NoticeId::AlarmDeliveryFailed,
             "SIREN CANNOT SOUND: " + log::OneLine(error));
        return;
    }
    m_sirenOn = on;
    Record("ALARMSIREN", on ? "SIREN ON" : "SIREN OFF");
}

void AlarmDeliveries::PostMails(const SettingsGroup& group, std::string_view historyGroup,
                                const Intrusion& intrusion, MailComposer compose) {
    std::vector<Contact> contacts = EnabledContacts(group);
    if (contacts.empty()) {
        return;
    }
    // The task keeps historyGroup as a view, so callers must pass text that outlives the queue, as
    // the string literals of SendEmails and SendTexts do.
    m_mailQueue.Post({}, [this, contacts = std::move(contacts), historyGroup, intrusion,
                          compose = std::move(compose)] {
        // Read once for all contacts, so unusable settings are reported once per alert and not
        // once per contact.
        auto settings = MailSettings(historyGroup);
        if (!settings) {
            return;
        }
        AlarmMailContent content;
        content.from = settings->from;
        // The moment of the intrusion, not of sending: a mail that gets through after several
        // retries still carries the time of the alert.
        content.date = intrusion.when;
        compose(contacts, std::move(settings), std::move(content));
    });
}

void AlarmDeliveries::SendEmails(const Intrusion& intrusion) {
    PostMails(m_parts.store.ReadAlarmEmailSettings(), "ALARMEMAIL", intrusion,
              [this, intrusion](const std::vector<Contact>& contacts,
                                std::shared_ptr<const AlarmMailSettings> settings,
                                AlarmMailContent content) {
                  content.subject = m_parts.stationName + ": " + intrusion.sensorLabel + " " +
                                    LocalTime(intrusion.when);
                  content.body = "Intruder at " + m_parts.stationName +
                                 "\nSensor: " + intrusion.sensorLabel +
                                 "\nTime: " + LocalTime(intrusion.when) + "\n";
                  if (!intrusion.cameras.empty()) {
                      content.body += "Cameras: " + CameraList(intrusion.cameras) + "\n";
                  }
                  // Everything is captured by value because this step may run as a later task,
                  // after the composer has returned. It is mutable so that the pictures can be
                  // moved into its own copy of the content.
                  WithPictures(intrusion, [this, contacts, settings,
                                           content](std::vector<AlarmPicture> pictures) mutable {
                      content.pictures = std::move(pictures);
                      for (const Contact& contact : contacts) {
                          // QueueMail gets a copy of the content and fills in the address there,
                          // so each contact receives a separate mail that names no other contact.
                          QueueMail("ALARMEMAIL", "EMAIL", contact, settings, content);
                      }
                  });
              });
}

// Uses the same path as SendEmails but without subject or pictures, so it never waits for a
// camera. With station "Depot", sensor "Door" and cameras 1 and 3 the text is "Depot INTRUDER
// Door", the local time, then "CAMERAS 1 3".
void AlarmDeliveries::SendTexts(const Intrusion& intrusion) {
    PostMails(m_parts.store.ReadAlarmSmsSettings(), "ALARMSMS", intrusion,
              [this, intrusion](const std::vector<Contact>& contacts,
                                std::shared_ptr<const AlarmMailSettings> settings,
                                AlarmMailContent content) {
                  std::string text = m_parts.stationName + " INTRUDER " + intrusion.sensorLabel +
                                     " " + LocalTime(intrusion.when);
                  if (!intrusion.cameras.empty()) {
                      text += " CAMERAS " + CameraList(intrusion.cameras);
                  }
                  content.body = PrintableText(text, kTextLimit);
                  for (const Contact& contact : contacts) {
                      QueueMail("ALARMSMS", "SMS EMAIL", contact, settings, content);
                  }
              });
}

// An intrusion without cameras gets no entry; its mail then goes through the other branch of
// WithPictures, with no delay.
void AlarmDeliveries::Intruded(const Intrusion& intrusion) {
    if (intrusion.cameras.empty()) {
        return;
    }
    auto taken = std::make_shared<IntrusionPictures>();
    {
        const std::lock_guard lock(m_picturesLock);
        // Filed before any picture is taken, so a mail that starts early finds the entry and waits
        // for it rather than taking a second set.
        m_intrusionPictures[{intrusion.when, intrusion.sensor}] = taken;
        // Mail of older intrusions has long gone.
        while (m_intrusionPictures.size() > kKeptIntrusions) {
            // The map is ordered by time first, so its first entry is the oldest; the ninth
            // intrusion pushes it out. A mail or picture task already holding the entry keeps it
            // alive through its own shared pointer.
            m_intrusionPictures.erase(m_intrusionPictures.begin());
        }
    }
    const auto take = [this, taken, cameras = intrusion.cameras](const std::string& moment,
                                                                 bool last) {
        // Taken before the lock is held, so a slow camera does not block a mail that is checking
        // the entry.
        std::vector<AlarmPicture> pictures = Pictures(cameras, moment);
        const std::lock_guard lock(taken->lock);
        for (AlarmPicture& picture : pictures) {
            taken->pictures.push_back(std::move(picture));
        }
        // Set even when no camera gave a picture, because the waiting mail needs to know that
        // nothing more will come.
        taken->complete = last;
        taken->changed.notify_all();
    };
    m_pictureQueue.Post({}, [take] { take(kFirstPictureMoment, false); });
    m_pictureQueue.Post(m_parts.timings.laterPicture, [this, take] { take(LaterMoment(), true); });
}

// Intruded and SendEmails must be given the same time and sensor for the lookup to match. The
// sensor is part of the key so that two sensors tripped at the same instant keep separate
// pictures.
std::shared_ptr<AlarmDeliveries::IntrusionPictures> AlarmDeliveries::PicturesOf(
    const Intrusion& intrusion) {
    const std::lock_guard lock(m_picturesLock);
    const auto found = m_intrusionPictures.find({intrusion.when, intrusion.sensor});
    return found == m_intrusionPictures.end() ? nullptr : found->second;
}

void AlarmDeliveries::WithPictures(const Intrusion& intrusion,
                                   std::function<void(std::vector<AlarmPicture>)> then) {
    if (const auto taken = PicturesOf(intrusion)) {
        std::unique_lock lock(taken->lock);
        // Bounded, so a stuck picture source delays the mail but never keeps it.
        const auto deadline = std::chrono::steady_clock::now() + m_parts.timings.laterPicture +
                              std::chrono::seconds{10};
        // With the default timings the deadline is 3 + 10 = 13 seconds away. The wait is cut into
        // steps of 100 ms because cancelling the mail queue does not signal this condition
        // variable. At the deadline the mail goes with whatever pictures are there, perhaps none.
        while (!taken->complete && std::chrono::steady_clock::now() < deadline &&
               !m_mailQueue.Cancelled()) {
            taken->changed.wait_for(lock, std::chrono::milliseconds{100});
        }
        then(taken->pictures);
        return;
    }
    // Reached when Intruded filed nothing or the entry has been pushed out. The second set is a
    // delayed task instead of a sleep, which leaves the mail worker free for other mail in
    // between.
    std::vector<AlarmPicture> first = Pictures(intrusion.cameras, kFirstPictureMoment);
    const auto later =
        intrusion.cameras.empty() ? std::chrono::milliseconds{} : m_parts.timings.laterPicture;
    m_mailQueue.Post(later,
                     [this, intrusion, first = std::move(first), then = std::move(then)]() mutable {
                         for (AlarmPicture& picture : Pictures(intrusion.cameras, LaterMoment())) {
                             first.push_back(std::move(picture));
                         }
                         then(std::move(first));
                     });
}

// Whole seconds, rounded down: 3000 ms gives "3s-later", and 2500 ms would give "2s-later".
std::string AlarmDeliveries::LaterMoment() const {
    return std::to_string(m_parts.timings.laterPicture.count() / 1000) + "s-later";
}

void AlarmDeliveries::QueueMail(std::string_view group, std::string_view kind,
                                const Contact& contact,
                                std::shared_ptr<const AlarmMailSettings> settings,
                                AlarmMailContent content) {
    const std::string who = contact.name.empty() ? contact.address : contact.name;
    // Waiting cannot mend a wrong address, so this fails at once without using up the retries.
    if (!IsMailAddress(contact.address)) {
        Fail(group, NoticeId::AlarmDeliveryFailed,
             std::string(kind) + " TO " + PrintableText(who, 64) + " NOT SENT: NOT A MAIL ADDRESS");
        return;
    }
    content.to = contact.address;
    auto mail = std::make_shared<Outgoing>();
    mail->group = group;
    mail->kind = kind;
    mail->to = contact.address;
    mail->message = ComposeAlarmMail(content);
    mail->settings = std::move(settings);
    // The first attempt runs right here on the mail worker; only retries are posted.
    Deliver(std::move(mail), 0);
}

// The count of failures so far is also the index of the next wait. With the five default delays a
// mail gets six attempts: the first failure waits 30 s, the fifth 300 s, 750 s in all, and the
// sixth failure finds no delay left and is final.
void AlarmDeliveries::Deliver(std::shared_ptr<const Outgoing> mail, std::size_t failures) {
    const SmtpOutcome outcome =
        SendSmtpMail(mail->settings->server, mail->settings->from, mail->to, mail->message,
                     [this] { return m_mailQueue.Cancelled(); });
    if (outcome.sent) {
        Record(mail->group, mail->kind + " SENT TO " + mail->to);
        m_parts.events.Clear(NoticeId::AlarmDeliveryFailed);
        return;
    }
    // A mail stopped by a cancel is no failure: it is neither tried again nor reported.
    if (m_mailQueue.Cancelled()) {
        return;
    }
    const std::string reason = WithoutPassword(outcome.error, mail->settings->server.password);
    const auto& delays = m_parts.timings.retryDelays;
    if (failures < delays.size()) {
        log::Warning(log::Category::Alarm,
                     mail->kind + " to " + mail->to + " failed, tried again later: " + reason);
        m_mailQueue.Post(delays[failures], [this, mail, failures] { Deliver(mail, failures + 1); });
        return;
    }
    Fail(mail->group, NoticeId::AlarmDeliveryFailed,
         mail->kind + " TO " + mail->to + " NOT SENT: " + reason);
}

void AlarmDeliveries::PlaceCalls(const Intrusion&) {
    const std::vector<Contact> contacts = EnabledContacts(m_parts.store.ReadAlarmCallSettings());
    if (contacts.empty()) {
        return;
    }
    const SettingsGroup modem = m_parts.store.ReadModemSettings();
    // A MODEM group without entries gives an empty device, which fails the check below like an
    // unlisted one.
    const std::string device = modem.values.empty() ? "" : modem.values[0];
    std::vector<std::string> listed;
    ReadDeviceList(m_parts.store.Folder(), ModemList::LineDevices, m_parts.locks, listed);
    // Only a device of the supplied list, so a value written from afar cannot point the
    // dialler at another file.
    const bool known = device.starts_with("/dev/") &&
                       std::find(listed.begin(), listed.end(), device) != listed.end();
    if (!known) {
        Fail("ALARMCALL", NoticeId::AlarmDeliveryFailed,
             "CALLS NOT PLACED: NO MODEM LINE DEVICE OF " + std::string(kModemLineDeviceList));
        return;
    }
    m_callQueue.Post({}, [this, device, contacts] { Dial(device, contacts); });
}

// Opens the line once and calls the contacts one after another in the order of their entries. A
// call is made once, whatever its result, and the result goes to the history.
void AlarmDeliveries::Dial(const std::string& device, const std::vector<Contact>& contacts) {
    ModemDialler dialler(m_parts.timings.modem, [this] { return m_callQueue.Cancelled(); });
    std::string error;
    if (!dialler.Open(device, error)) {
        // A cancel can also make Open give up, and that must not be reported as a modem fault.
        if (!m_callQueue.Cancelled()) {
            Fail("ALARMCALL", NoticeId::AlarmDeliveryFailed,
                 "CALLS NOT PLACED: " + log::OneLine(error));
        }
        return;
    }
    for (const Contact& contact : contacts) {
        if (m_callQueue.Cancelled()) {
            return;
        }
        const std::string who =
            PrintableText(contact.name.empty() ? contact.address : contact.name, 64);
        const std::optional<std::string> number = DialableNumber(contact.address);
        // One unusable number must not keep the remaining contacts from being called, so it is
        // noted and passed over.
        if (!number) {
            Record("ALARMCALL", "CALL TO " + who + " SKIPPED: NOT A PHONE NUMBER");
            continue;
        }
        const CallResult result = dialler.Call(*number);
        Record("ALARMCALL",
               "CALL TO " + who + " " + *number + ": " + std::string(CallResultText(result)));
    }
}

// The label is the contact's name and the value its address. Count() looks at the labels alone, so
// the group's three lists must be equally long, as SettingsGroup::Resize leaves them.
std::vector<AlarmDeliveries::Contact> AlarmDeliveries::EnabledContacts(
    const SettingsGroup& group) const {
    std::vector<Contact> contacts;
    for (int entry = 0; entry < group.Count(); ++entry) {
        if (group.statuses[entry] == kEnabled && !group.values[entry].empty()) {
            contacts.push_back({group.labels[entry], group.values[entry]});
        }
    }
    return contacts;
}

// Reads the file anew for each alert, so a corrected file counts from the next alert on and also
// clears the notice.
std::shared_ptr<const AlarmMailSettings> AlarmDeliveries::MailSettings(std::string_view group) {
    auto settings =
        std::make_shared<AlarmMailSettings>(ReadAlarmMailSettings(m_parts.store.Folder()));
    if (!settings->Usable()) {
        Fail(group, NoticeId::AlarmMailUnset,
             "MAIL NOT SENT: " + std::string(kAlarmMailFileName) + ": " +
                 Joined(settings->problems));
        return nullptr;
    }
    m_parts.events.Clear(NoticeId::AlarmMailUnset);
    return settings;
}

// Cameras without a picture are left out, so the result may be shorter than the camera list; each
// picture carries its camera number to stay identifiable. An unset picture function gives an empty
// result.
std::vector<AlarmPicture> AlarmDeliveries::Pictures(const std::vector<int>& cameras,
                                                    const std::string& moment) {
    std::vector<AlarmPicture> pictures;
    for (const int camera : cameras) {
        std::string jpeg = m_parts.picture ? m_parts.picture(camera) : std::string();
        if (!jpeg.empty()) {
            pictures.push_back({camera, moment, std::move(jpeg)});
        }
    }
    return pictures;
}

void AlarmDeliveries::Record(std::string_view group, const std::string& text) {
    log::Info(log::Category::Alarm, text);
    m_parts.history.AppendUserHistory(kTouchscreenUser, group, text);
}

// For final failures only; an attempt that will be repeated is just logged by Deliver. It runs on
// the siren, mail and call workers and, from PlaceCalls, on the caller's thread, so the history
// and the events must accept calls from several threads.
void AlarmDeliveries::Fail(std::string_view group, NoticeId notice, const std::string& text) {
    log::Error(log::Category::Alarm, text);
    m_parts.history.AppendUserHistory(kTouchscreenUser, group, text);
    m_parts.events.Show(notice, text);
    m_parts.events.Raise({std::string(kDeliveryFailedEvent), 0, text, {}});
}

}  // namespace vyra
