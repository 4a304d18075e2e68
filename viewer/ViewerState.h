#pragma once

#include <array>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Cameras.h"
#include "protocol/SettingsCatalogue.h"
#include "viewer/ViewerCalls.h"

// What every part of the viewer shares: the station's state as last reported, where the station
// is, the one control connection and the mirror of the settings groups and lists the station has
// sent. One instance per loaded control library; nothing of it is kept on disk.
namespace vyra::viewer {

class CControlSocket;

// The lists the station can send, each filled by the reply to its request.
enum class MirrorList {
    AvailableAudioCaptureSources,
    AvailableAudioCompressors,
    AvailableVideoCaptureSources,
    AvailableVideoCompressors,
    ModemLineDevices,
    ModemPlaybackDevices,
    VideoArchive,
    RemoteUsers,
    UserHistoryFileNames,
    UserHistoryPage,
};
inline constexpr int kMirrorListCount = 10;

// The station's state as the control connection last heard it.
struct ReportedState {
    int playbackState = 0;
    int liveState = 0;
    std::time_t timePlayback = 0;
    std::time_t timeSliderStart = 0;
    std::time_t timeSliderEnd = 0;
    // Whether the station could open the history file of the last page read.
    bool lastHistoryReadOpened = true;
    // Cameras 1 to 16 at 0 to 15: between the station's "MotionEvent NN Start " and its "End ".
    std::array<bool, kCameraCount> motion{};
};

class ViewerState {
public:
    ViewerState();
    ViewerState(const ViewerState&) = delete;
    ViewerState& operator=(const ViewerState&) = delete;

    // 1 January 1970, 01:01:01 local time: a time the station has not reported yet.
    static std::time_t ReferenceTime();

    // From the control's properties; resets the reported state and the received flags. Until the
    // first call no request or upload is sent.
    void Initialise(const std::string& hostName, int controlPort);
    bool IsInitialised() const { return m_initialised; }
    const std::string& HostName() const { return m_hostName; }
    int ControlPort() const { return m_controlPort; }

    ReportedState& Reported() { return m_reported; }
    const ReportedState& Reported() const { return m_reported; }

    CControlSocket* ControlConnection() const { return m_controlConnection; }
    void SetControlConnection(CControlSocket* connection) { m_controlConnection = connection; }
    // Serialises requests and uploads with each other and with the end of a control connection.
    std::recursive_mutex& RequestLock() { return m_requestLock; }

    // A group as the station last sent it over the current connection; its defaults (with the
    // station's host name as INTERNET HOSTNAME) until then, and while the station's last answer
    // came without it. False before initialisation.
    bool ReadGroup(GroupKey key, SettingsGroup& group) const;
    // What an editor may change and send back: the group as the station last sent it whole
    // over the current connection, or its defaults when it was never asked for. None when the
    // station's last answer came without it (it could not read the group) or that connection
    // is gone, and before initialisation.
    std::optional<SettingsGroup> ReadGroupToEdit(GroupKey key) const;
    // A list as last received, empty until then. False before initialisation.
    bool ReadList(MirrorList list, std::vector<std::string>& lines) const;

    // What the control connection fills in.
    std::recursive_mutex& EntryLock(GroupKey key) const;
    std::recursive_mutex& EntryLock(MirrorList list) const;
    void MarkReceived(GroupKey key);
    bool IsReceived(GroupKey key) const;
    void StoreList(MirrorList list, std::vector<std::string> lines);
    bool IsReceived(MirrorList list) const;

    // Windows whose request has not completed: a new control connection tells each of them, so
    // that a request lost with the old connection never blocks its window for good.
    // One entry per requesting object, with what it sent last.
    void RememberWaitingRequester(const Requester& requester);
    void ForgetWaitingRequester(const QObject* requester);
    std::vector<Requester> TakeWaitingRequesters();

private:
    std::string m_hostName;
    int m_controlPort = 0;
    bool m_initialised = false;
    ReportedState m_reported;
    CControlSocket* m_controlConnection = nullptr;
    std::recursive_mutex m_requestLock;

    mutable std::array<std::recursive_mutex, kGroupCount> m_groupLocks;
    std::array<bool, kGroupCount> m_groupReceived{};
    mutable std::array<std::recursive_mutex, kMirrorListCount> m_listLocks;
    std::array<bool, kMirrorListCount> m_listReceived{};
    std::array<std::vector<std::string>, kMirrorListCount> m_lists;
    std::vector<Requester> m_waitingRequesters;
};

}  // namespace vyra::viewer
