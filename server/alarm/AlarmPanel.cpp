/*
 * Moves the alarm through disarmed, arming, armed and intruder, and fires the alerts when their
 * delays have run out. Arm starts the set delay, Tick ends it, and a signal of an enabled sensor
 * while armed goes to Intrude, which queues the alerts that later Ticks fire. Enter is the one
 * place that writes the state to the store; Load, and StateWritten when it follows a disarming,
 * take over what is stored without writing. Alerts and listeners should be set before Load, or
 * they miss the state it announces.
 */
#include "server/alarm/AlarmPanel.h"

#include <algorithm>
#include <charconv>

#include "platform/log/Log.h"

namespace vyra {
namespace {

constexpr std::string_view kHistoryGroup = "ALARMSTATE";
// Entry 0 of ALARMDELAY is the time between Arm and the armed state; the alerts' entries follow
// it.
constexpr int kSetDelayEntry = 0;
// ALARMDELAY entries 1 to 4, in the order of Alert.
constexpr std::array<AlarmPanel::Alert, 4> kAlertsInDelayOrder = {
    AlarmPanel::Alert::Siren, AlarmPanel::Alert::Call, AlarmPanel::Alert::Email,
    AlarmPanel::Alert::Text};
constexpr int kMaxAlarmDelaySeconds = 36000;
constexpr int kMaxSensorDelaySeconds = 3600;

// The menus store only numbers in range; a file edited by hand gets the bound or the factory 1.
std::chrono::seconds SecondsIn(const std::string& value, int max) {
    // The whole text must be a number of at least 1: "45" gives 45, while "", "12x" and "0" give
    // 1. With a maximum of 36000, "99999" gives 36000.
    int seconds = 1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // from_chars leaves the number untouched when it does not fit an int, so without this case a
    // huge value would end as 1 second, not as the maximum.
    if (error == std::errc::result_out_of_range) {
        return std::chrono::seconds(max);
    }
    if (error != std::errc() || end != value.data() + value.size() || seconds < 1) {
        seconds = 1;
    }
    return std::chrono::seconds(std::min(seconds, max));
}

std::string_view AlertText(AlarmPanel::Alert alert) {
    switch (alert) {
        case AlarmPanel::Alert::Siren:
            return "SIREN";
        case AlarmPanel::Alert::Call:
            return "CALLS";
        case AlarmPanel::Alert::Email:
            return "EMAILS";
        case AlarmPanel::Alert::Text:
            return "SMS EMAILS";
    }
    return "";
}

std::string CameraList(const std::vector<int>& cameras) {
    std::string text;
    for (int camera : cameras) {
        text += (text.empty() ? "" : " ") + std::to_string(camera);
    }
    return text;
}

}  // namespace

// The store, the history and its flag are kept as references and must outlive the panel. The state
// stays disarmed until Load reads the stored one.
AlarmPanel::AlarmPanel(SettingsStore& store, UserHistory& history, HistoryFlag& historyFlag,
                       WallClock clock, AlarmSensorSources sources)
    : m_store(store),
      m_history(history),
      m_historyFlag(historyFlag),
      m_clock(std::move(clock)),
      m_sources(std::move(sources)) {}

// The panel doesn't own the listener and has no way to remove it, so it must not be null and must
// live as long as the panel calls it. Don't add one from inside a listener's call: the vector
// being walked could move.
void AlarmPanel::AddListener(AlarmListener* listener) {
    m_listeners.push_back(listener);
}

void AlarmPanel::Load() {
    const std::string stored = m_store.ReadAlarmStateSettings().values.at(0);
    const std::optional<AlarmState> state = ParseAlarmState(stored);
    if (!state) {
        log::Warning(log::Category::Alarm,
                     "ALARMSTATE holds no state (\"" + stored.substr(0, 32) + "\"); disarmed");
        // Enter also overwrites the unreadable text, so the next start finds a valid state.
        Enter(AlarmState::Disarmed, kTouchscreenUser);
        return;
    }
    m_state = *state;
    // The end of the delay is not stored, only the state, so the full delay is counted again from
    // now.
    if (m_state == AlarmState::Arming) {
        m_armedAt = m_clock() + Delay(kSetDelayEntry);
    }
    // Nothing is written, as the store already holds this state. For a stored intruder no alerts
    // are queued, since only Intrude does that.
    for (AlarmListener* listener : m_listeners) {
        listener->AlarmStateChanged(m_state);
    }
}

void AlarmPanel::StateWritten() {
    const std::optional<AlarmState> stored =
        ParseAlarmState(m_store.ReadAlarmStateSettings().values.at(0));
    // The same clearing up as in Disarm, but without Enter: the store already holds DISARMED, and
    // writing it again would gain nothing.
    if (stored == AlarmState::Disarmed && m_state != AlarmState::Disarmed) {
        m_pending.clear();
        StopSiren();
        if (m_alerts) {
            m_alerts->CancelPending();
        }
        m_state = AlarmState::Disarmed;
        for (AlarmListener* listener : m_listeners) {
            listener->AlarmStateChanged(m_state);
        }
    } else if (stored != m_state) {
        // Only the panel moves the state on; what it knows goes back to the file.
        Enter(m_state, kTouchscreenUser);
    }
}

// Works only from disarmed, so a second call while arming doesn't restart the delay.
bool AlarmPanel::Arm(std::string_view by) {
    if (m_state != AlarmState::Disarmed) {
        return false;
    }
    // Signals from before the arming are forgotten, so their cameras don't turn up in a later
    // intrusion.
    m_triggeredUntil = {};
    m_signalledCameras = {};
    // Set before Enter, because Enter calls the listeners and they should find the panel complete.
    m_armedAt = m_clock() + Delay(kSetDelayEntry);
    Enter(AlarmState::Arming, by);
    return true;
}

bool AlarmPanel::Disarm(std::string_view by) {
    if (m_state == AlarmState::Disarmed) {
        return false;
    }
    // The waiting alerts and the siren go before the state changes, so a listener told of DISARMED
    // finds no alert pending.
    m_pending.clear();
    StopSiren();
    if (m_alerts) {
        m_alerts->CancelPending();
    }
    Enter(AlarmState::Disarmed, by);
    return true;
}

// True means that the text was accepted, not that the state changed: "ARMED" during the set delay
// returns true although Arm does nothing.
bool AlarmPanel::RequestState(std::string_view text, std::string_view by) {
    const std::optional<AlarmState> asked = ParseAlarmState(text);
    if (asked == AlarmState::Armed) {
        Arm(by);
        return true;
    }
    // An empty text is refused, whatever ParseAlarmState makes of it, so an empty write can't
    // disarm.
    if (asked == AlarmState::Disarmed && !text.empty()) {
        Disarm(by);
        return true;
    }
    log::Warning(log::Category::Alarm, std::string(by) + ": ALARMSTATE write \"" +
                                           std::string(text.substr(0, 32)) +
                                           "\" refused; only ARMED or DISARMED");
    // The upload may have left its text in the files: the panel's state goes back.
    StateWritten();
    return false;
}

void AlarmPanel::WrongCode(std::string_view by) {
    // Logged as well as noted, because Note writes nothing while the history is switched off.
    log::Warning(log::Category::Alarm, std::string(by) + ": wrong code, not disarmed");
    Note(by, "WRONG CODE: ALARM NOT DISARMED");
}

bool AlarmPanel::IsHttpSensor(int sensor) const {
    return sensor >= 0 && sensor < kAlarmSensorCount &&
           m_sources[sensor].kind == AlarmSensorSource::Kind::Http;
}

bool AlarmPanel::SensorTriggered(int sensor) const {
    // The clock is not asked here: a sensor counts as triggered until the first Tick after its
    // time has run out.
    return sensor >= 0 && sensor < kAlarmSensorCount && m_triggeredUntil[sensor].has_value();
}

std::vector<AlarmPanel::Alert> AlarmPanel::PendingAlerts() const {
    std::vector<Alert> alerts;
    for (const PendingAlert& pending : m_pending) {
        alerts.push_back(pending.alert);
    }
    return alerts;
}

void AlarmPanel::SensorSignal(int sensor, bool on) {
    // A contact closing ends nothing early: the sensor stays triggered for its delay.
    if (!on || sensor < 0 || sensor >= kAlarmSensorCount || !SensorEnabled(sensor)) {
        return;
    }
    const SettingsGroup sensors = m_store.ReadAlarmSensorSettings();
    // Each new signal starts the hold anew: with 30 seconds, signals at 0 and at 20 hold the
    // sensor until 50.
    m_triggeredUntil[sensor] =
        m_clock() + SecondsIn(sensors.values.at(sensor), kMaxSensorDelaySeconds);
    // During the set delay a signal only holds the sensor, and the panel doesn't look back at it
    // once armed. After an intrusion further signals queue no second round of alerts.
    if (m_state == AlarmState::Armed) {
        Intrude(sensor);
    }
}

void AlarmPanel::CameraMotion(int camera) {
    for (int sensor = 0; sensor < kAlarmSensorCount; ++sensor) {
        const AlarmSensorSource& source = m_sources[sensor];
        if (source.kind != AlarmSensorSource::Kind::Cameras ||
            std::find(source.cameras.begin(), source.cameras.end(), camera) ==
                source.cameras.end()) {
            continue;
        }
        // The camera is noted before the signal, because Intrude copies this list. When several
        // sensors name the camera, the first enabled one makes the intrusion and the later ones
        // find the panel no longer armed.
        std::vector<int>& cameras = m_signalledCameras[sensor];
        if (std::find(cameras.begin(), cameras.end(), camera) == cameras.end()) {
            cameras.push_back(camera);
        }
        SensorSignal(sensor, true);
    }
}

void AlarmPanel::Tick() {
    // One reading of the clock serves all checks of this call, so they agree on what is due.
    const auto now = m_clock();
    for (int sensor = 0; sensor < kAlarmSensorCount; ++sensor) {
        if (m_triggeredUntil[sensor] && *m_triggeredUntil[sensor] <= now) {
            m_triggeredUntil[sensor].reset();
            m_signalledCameras[sensor].clear();
        }
    }
    if (m_state == AlarmState::Arming && m_armedAt <= now) {
        Enter(AlarmState::Armed, kTouchscreenUser);
    }
    // Fired in order of their delays; an alert that fires may not add or drop others.
    std::vector<PendingAlert> due;
    // The due alerts are copied out before the first one fires, so a Disarm called from an alert
    // can empty m_pending without disturbing the loop below. Both lists keep the order that
    // Intrude sorted.
    std::erase_if(m_pending, [&](const PendingAlert& pending) {
        if (pending.due > now) {
            return false;
        }
        due.push_back(pending);
        return true;
    });
    for (const PendingAlert& pending : due) {
        Fire(pending.alert);
    }
    if (m_sirenUntil && *m_sirenUntil <= now) {
        StopSiren();
        Note(kTouchscreenUser, "SIREN STOPPED AFTER ITS TIME LIMIT");
    }
}

void AlarmPanel::Enter(AlarmState state, std::string_view by) {
    // The panel's own state counts even when the write fails; it is then lost only at a restart.
    m_state = state;
    // The group is read first and only its first value replaced, so that its other fields go back
    // as they were.
    SettingsGroup group = m_store.ReadAlarmStateSettings();
    group.values.at(0) = std::string(AlarmStateText(state));
    if (!m_store.WriteAlarmStateSettings(group, by)) {
        log::Error(log::Category::Alarm, "ALARMSTATE " + std::string(AlarmStateText(state)) +
                                             " could not be written; a restart forgets it");
    }
    log::Info(log::Category::Alarm,
              std::string(AlarmStateText(state)) + " (" + std::string(by) + ")");
    for (AlarmListener* listener : m_listeners) {
        listener->AlarmStateChanged(state);
    }
}

void AlarmPanel::Intrude(int sensor) {
    const auto now = m_clock();
    // Kept in a member because the alerts fire later and all report this first sensor. The camera
    // list is copied, as Tick clears the sensor's own list when its hold ends.
    m_intrusion = Intrusion{sensor, m_store.ReadAlarmSensorSettings().labels.at(sensor),
                            m_signalledCameras[sensor], now};
    std::string text = "INTRUDER: " + m_intrusion.sensorLabel;
    if (!m_intrusion.cameras.empty()) {
        text += ", CAMERAS " + CameraList(m_intrusion.cameras);
    }
    Note(kTouchscreenUser, text);
    // Listeners hear of the new state first and get the details through Intruded afterwards.
    Enter(AlarmState::Intruder, kTouchscreenUser);
    for (AlarmListener* listener : m_listeners) {
        listener->Intruded(m_intrusion);
    }
    const bool sirenEnabled = m_store.ReadAlarmSirenSettings().statuses.at(0) == kStatusEnabled;
    for (std::size_t i = 0; i < kAlertsInDelayOrder.size(); ++i) {
        const Alert alert = kAlertsInDelayOrder[i];
        if (alert == Alert::Siren && !sirenEnabled) {
            continue;
        }
        // The position in the list gives the entry: Call at index 1 uses entry 2. A siren that is
        // switched off is skipped without shifting the others.
        m_pending.push_back({alert, now + Delay(static_cast<int>(i) + 1)});
    }
    // Equal delays keep the order of the list: with 30, 10, 10 and 60 seconds come calls, emails,
    // siren, texts.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const PendingAlert& a, const PendingAlert& b) { return a.due < b.due; });
}

void AlarmPanel::Fire(Alert alert) {
    Note(kTouchscreenUser, "ALERT: " + std::string(AlertText(alert)));
    if (alert == Alert::Siren) {
        m_sirenUntil = m_clock() + kSirenLimit;
    }
    // Without a receiver the alert still stands in the history and the siren's time still runs.
    if (!m_alerts) {
        return;
    }
    switch (alert) {
        case Alert::Siren:
            m_alerts->SoundSiren(m_intrusion);
            break;
        case Alert::Call:
            m_alerts->PlaceCalls(m_intrusion);
            break;
        case Alert::Email:
            m_alerts->SendEmails(m_intrusion);
            break;
        case Alert::Text:
            m_alerts->SendTexts(m_intrusion);
            break;
    }
}

void AlarmPanel::StopSiren() {
    // Without a running siren nothing happens, so Disarm and StateWritten can call this in any
    // state, and SilenceSiren is called once for each siren.
    if (!m_sirenUntil) {
        return;
    }
    m_sirenUntil.reset();
    if (m_alerts) {
        m_alerts->SilenceSiren();
    }
}

void AlarmPanel::Note(std::string_view user, const std::string& text) {
    if (m_historyFlag.IsOn()) {
        m_history.AppendUserHistory(user, kHistoryGroup, text);
    }
}

std::chrono::seconds AlarmPanel::Delay(int entry) {
    // Read from the store at each call, so a changed setting applies to the next delay that
    // starts, not to one already running.
    return SecondsIn(m_store.ReadAlarmDelaySettings().values.at(entry), kMaxAlarmDelaySeconds);
}

bool AlarmPanel::SensorEnabled(int sensor) {
    return m_store.ReadAlarmSensorSettings().statuses.at(sensor) == kStatusEnabled;
}

}  // namespace vyra
