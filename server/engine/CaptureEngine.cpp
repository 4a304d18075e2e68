#include "server/engine/CaptureEngine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "server/engine/FrameImage.h"
#include "server/engine/VideoArchive.h"

namespace vyra {
namespace {

// A clip that ends sooner than this after its start is taken as a failing source, so that a
// broken file is not restarted over and over.
constexpr auto kShortestClip = std::chrono::seconds(1);

// What the log says once per outage of a camera.
const std::string kSourceKey = "source";
const std::string kRecordKey = "record";
const std::string kFlushKey = "flush";

std::string CameraName(int camera) {
    char name[16];
    std::snprintf(name, sizeof name, "camera %02d", camera);
    return name;
}

// The pipeline's own text wins over the fixed ones. None and Other fall through to the last line,
// so the result is never empty.
std::string DescribeFailure(PipelineFailure failure, const std::string& error) {
    if (!error.empty()) {
        return error;
    }
    switch (failure) {
        case PipelineFailure::VideoSource:
            return "VIDEO SOURCE CANNOT BE OPENED";
        case PipelineFailure::VideoCompressor:
            return "VIDEO COMPRESSOR CANNOT BE USED";
        case PipelineFailure::AudioSource:
            return "AUDIO SOURCE CANNOT BE OPENED";
        case PipelineFailure::AudioCompressor:
            return "AUDIO COMPRESSOR CANNOT BE USED";
        case PipelineFailure::None:
        case PipelineFailure::Other:
            break;
    }
    return "PIPELINE CANNOT BE BUILT";
}

}  // namespace

CaptureEngine::CaptureEngine(int camera, std::mutex& cameraLock, const DeviceCatalogue& catalogue,
                             std::filesystem::path videoFolder, WallClock clock,
                             CameraEvents& events, RecordingRenamer& renamer, FileFlusher& flusher,
                             SourceWatch watch, CaptureWorld world)
    : m_camera(camera),
      m_catalogue(catalogue),
      m_videoFolder(std::move(videoFolder)),
      m_clock(std::move(clock)),
      m_events(events),
      m_renamer(renamer),
      m_flusher(flusher),
      m_makePipeline(std::move(world.pipelines)),
      m_output(camera, cameraLock, events, 0),
      m_watchdog(watch, world.clock),
      m_worker(RequestWorker::Reactions{[this](std::uint32_t event) { OnEvent(event); },
                                        [this] { return m_watchdog.NextCheck(); },
                                        [this] { OnCheck(); }},
               world.clock) {}

CaptureEngine::~CaptureEngine() {
    Stop();
    m_worker.Quit();
}

// Takes no lock, so it belongs on the thread that selects and starts. A null pointer goes back to
// asking the catalogue each time.
void CaptureEngine::UseDevices(std::shared_ptr<const DeviceLookup> devices) {
    m_devices = std::move(devices);
}

std::shared_ptr<const DeviceLookup> CaptureEngine::Devices() const {
    if (m_devices) {
        return m_devices;
    }
    return m_catalogue.Snapshot();
}

bool CaptureEngine::Select(DeviceCategory category, std::string_view identity,
                           DeviceSelection& slot) {
    const auto entry = Devices()->Find(category, identity);
    if (!entry) {
        return false;
    }
    slot = DeviceSelection{entry->name, entry->identity};
    return true;
}

bool CaptureEngine::SelectVideoCaptureSource(std::string_view identity) {
    return Select(DeviceCategory::VideoCaptureSource, identity, m_videoSource);
}
bool CaptureEngine::SelectVideoCompressor(std::string_view identity) {
    return Select(DeviceCategory::VideoCompressor, identity, m_videoCompressor);
}
bool CaptureEngine::SelectAudioCaptureSource(std::string_view identity) {
    return Select(DeviceCategory::AudioCaptureSource, identity, m_audioSource);
}
bool CaptureEngine::SelectAudioCompressor(std::string_view identity) {
    return Select(DeviceCategory::AudioCompressor, identity, m_audioCompressor);
}

void CaptureEngine::SetCaptureFrameRate(int framesPerSecond) {
    m_captureFrameRate = std::max(framesPerSecond, 1);
}

void CaptureEngine::SetDisplayFrameRate(int framesPerSecond) {
    m_output.SetDisplayFrameRate(std::max(framesPerSecond, 1));
}

void CaptureEngine::SetTileRect(const QRect& tile) {
    m_output.SetTileRect(tile);
}

QRect CaptureEngine::TileRect() {
    return m_output.TileRect();
}

void CaptureEngine::SetFrameSender(FrameSender sender) {
    if (!sender) {
        m_output.SetFrameSender(nullptr);
        return;
    }
    m_output.SetFrameSender([sender = std::move(sender)](const std::uint8_t* bgr,
                                                         std::uint32_t counter,
                                                         int) { sender(bgr, counter); });
}

bool CaptureEngine::IsWriting(const std::filesystem::path& file) const {
    std::lock_guard lock(m_openMutex);
    return m_openFiles.contains(file);
}

void CaptureEngine::SetDisplayAndStream(bool on) {
    if (m_output.SetOn(on) != on) {
        m_worker.Tell(kDisplayChanged);
    }
}

void CaptureEngine::ShowNoPicture() {
    m_output.SetOn(false);
    m_output.ClearPicture();
    m_output.RepaintTile();
}

void CaptureEngine::Ask(Plan plan) {
    plan.madeAt = m_clock();
    m_signalLost = false;
    m_worker.Ask([this, plan = std::move(plan)] {
        Carry(plan);
        HoldOrReleaseSources();
    });
}

void CaptureEngine::HoldPlans() {
    m_worker.Hold();
}

void CaptureEngine::ReleasePlans() {
    m_worker.Release();
}

bool CaptureEngine::Start(bool record) {
    // Nothing to start: the camera stays stopped, so that the camera rule starts (and blanks)
    // it again at every application, as with any start that fails.
    if (m_videoSource.identity == kNoDevice) {
        Stop();
        return false;
    }
    const std::filesystem::path recordFile =
        record ? MakeRecordingStartName(m_videoFolder, m_camera, m_clock())
               : std::filesystem::path();
    ShowNoPicture();
    Plan plan;
    plan.mode = recordFile.empty() ? Plan::Mode::Preview : Plan::Mode::Recording;
    plan.request.videoSource = m_videoSource.identity;
    plan.request.captureFrameRate = m_captureFrameRate;
    if (!recordFile.empty()) {
        plan.request.videoCompressor = m_videoCompressor.identity;
        plan.request.audioSource = m_audioSource.identity;
        plan.request.audioCompressor = m_audioCompressor.identity;
        plan.request.recordFile = recordFile;
    }
    plan.devices = Devices();
    m_previewRunning = recordFile.empty();
    m_recording = !recordFile.empty();
    Ask(std::move(plan));
    return true;
}

bool CaptureEngine::StartPreview() {
    return Start(false);
}

bool CaptureEngine::StartRecording() {
    return Start(true);
}

void CaptureEngine::Stop() {
    ShowNoPicture();
    m_previewRunning = false;
    m_recording = false;
    Ask(Plan{});
}

bool CaptureEngine::WaitUntilSettled(std::chrono::milliseconds timeout) {
    return m_worker.WaitUntilSettled(timeout);
}

void CaptureEngine::OnEvent(std::uint32_t event) {
    switch (event) {
        case kPipelineEnded:
            OnPipelineEnded();
            break;
        case kPicturesArrived:
            OnFirstPictures();
            HoldOrReleaseSources();
            break;
        case kDisplayChanged:
            HoldOrReleaseSources();
            break;
        default:
            break;
    }
}

void CaptureEngine::Carry(const Plan& plan) {
    // Whatever failed before, this is a new start; held sources (none run) start afresh.
    m_current = plan;
    m_watchdog.Reset();
    if (plan.mode == Plan::Mode::Off) {
        StopPipeline(plan.madeAt);
        return;
    }
    if (!m_pipeline || !m_pipeline->Serves(plan.request)) {
        StartPipeline(plan.devices, plan.request, plan.madeAt);
        return;
    }
    if (plan.mode == Plan::Mode::Preview) {
        m_pendingRecording.reset();
        Close(m_pipeline->EndRecordings(false), plan.madeAt);
        m_writing.clear();
        return;
    }
    const std::filesystem::path& file = plan.request.recordFile;
    if (m_writing == file || (m_pendingRecording && m_pendingRecording->recordFile == file)) {
        return;
    }
    if (m_watchdog.AwaitingPictures()) {
        // Recordings start with the source's first picture.
        m_pendingRecording = plan.request;
        return;
    }
    // The new file starts before the old one ends, so no frame falls between them.
    const PipelineFailure failure = BeginRecording(plan.request);
    Close(m_pipeline->EndRecordings(failure == PipelineFailure::None), plan.madeAt);
    m_writing.clear();
    if (failure != PipelineFailure::None) {
        RecordingFailed(file, DescribeFailure(failure, m_pipeline->LastError()));
        return;
    }
    m_writing = file;
}

PipelineFailure CaptureEngine::BeginRecording(const PipelineRequest& request) {
    // Open before the file exists: the free-space rule must never take the file being begun.
    {
        std::lock_guard lock(m_openMutex);
        m_openFiles.insert(request.recordFile);
    }
    const PipelineFailure failure = m_pipeline->BeginRecording(request);
    if (failure != PipelineFailure::None) {
        std::lock_guard lock(m_openMutex);
        m_openFiles.erase(request.recordFile);
        return failure;
    }
    // The file exists once its recording has begun. Its name must reach the disk as well as
    // its pictures, or a power cut leaves the pictures without a file.
    const bool kept = m_flusher.Keep(request.recordFile);
    const int keepError = errno;
    if (kept && SyncFolder(m_videoFolder)) {
        m_unheard.Clear(kFlushKey);
        return failure;
    }
    const std::string why = std::generic_category().message(kept ? errno : keepError);
    if (m_unheard.IsNew(kFlushKey, why)) {
        log::Warning(log::Category::Record,
                     CameraName(m_camera) + ": " + request.recordFile.filename().string() +
                         " cannot be flushed to the disk while it is written (" + why + ")");
    }
    return failure;
}

void CaptureEngine::StartPipeline(std::shared_ptr<const DeviceLookup> devices,
                                  const PipelineRequest& request, WallTime end) {
    StopPipeline(end);
    // The pipeline keeps its devices by reference; they live as long as it does.
    m_pipelineDevices = std::move(devices);
    m_pipeline = m_makePipeline(
        *m_pipelineDevices,
        [this](const std::uint8_t* frame, std::size_t length, const FrameKeeper& keeper) {
            BufferCB(0.0, frame, static_cast<long>(length), keeper);
        });
    const std::uint64_t number = ++m_pipelineNumber;
    m_pipeline->SetEndedCallback(
        [this, number](PipelineFailure failure, const std::string& reason) {
            {
                std::lock_guard lock(m_endMutex);
                m_endedPipeline = number;
                m_endFailure = failure;
                m_endReason = reason;
            }
            m_worker.Tell(kPipelineEnded);
        });
    PipelineRequest sources = request;
    sources.recordFile.clear();
    m_watchdog.Started();
    const PipelineFailure failure = m_pipeline->Start(sources);
    if (failure != PipelineFailure::None) {
        const std::string reason = DescribeFailure(failure, m_pipeline->LastError());
        m_pipeline.reset();
        Outage(reason);
        return;
    }
    if (!request.recordFile.empty()) {
        m_pendingRecording = request;
    }
}

void CaptureEngine::StopPipeline(WallTime end) {
    m_watchdog.Stopped();
    m_pendingRecording.reset();
    if (m_pipeline) {
        Close(m_pipeline->Stop(), end);
        m_pipeline.reset();
    }
    m_writing.clear();
}

void CaptureEngine::OnFirstPictures() {
    if (!m_pipeline) {
        return;
    }
    if (m_watchdog.PicturesBack()) {
        m_events.SignalRestored(m_camera);
    }
    for (const std::string* key : {&kSourceKey, &kRecordKey}) {
        m_unheard.Clear(*key);
    }
    BeginPendingRecording();
}

void CaptureEngine::BeginPendingRecording() {
    if (!m_pendingRecording) {
        return;
    }
    const PipelineRequest request = *m_pendingRecording;
    m_pendingRecording.reset();
    const PipelineFailure failure = BeginRecording(request);
    if (failure != PipelineFailure::None) {
        RecordingFailed(request.recordFile, DescribeFailure(failure, m_pipeline->LastError()));
        return;
    }
    m_writing = request.recordFile;
}

void CaptureEngine::RecordingFailed(const std::filesystem::path& file, const std::string& reason) {
    // The station hears of the outage once, however often the file cannot be begun after it.
    if (m_unheard.IsNew(kRecordKey, reason)) {
        log::Warning(log::Category::Record, CameraName(m_camera) + ": recording " +
                                                file.filename().string() + " cannot begin (" +
                                                reason + ")");
    }
    Outage(reason);
}

void CaptureEngine::OnPipelineEnded() {
    PipelineFailure failure;
    std::string reason;
    {
        std::lock_guard lock(m_endMutex);
        if (m_endedPipeline != m_pipelineNumber || !m_pipeline) {
            return;
        }
        failure = m_endFailure;
        reason = m_endReason;
    }
    const bool clipEnded = failure == PipelineFailure::None && reason.empty() &&
                           m_current.request.videoSource.starts_with("file://");
    // A clip starts again from its beginning, unless it is too short to play at all.
    if (clipEnded && m_watchdog.SinceStart() > kShortestClip) {
        Retry();
        return;
    }
    Outage(reason.empty() ? "SOURCE ENDED" : reason);
}

void CaptureEngine::OnCheck() {
    switch (m_watchdog.Check()) {
        case SourceWatchdog::Verdict::Retry:
            Retry();
            break;
        case SourceWatchdog::Verdict::NoFirstPicture:
            Outage("NO PICTURES");
            break;
        case SourceWatchdog::Verdict::Silence:
            Outage("NO PICTURES FOR " +
                   std::to_string(
                       std::chrono::duration_cast<std::chrono::seconds>(m_watchdog.Limits().silence)
                           .count()) +
                   " SECONDS");
            break;
        case SourceWatchdog::Verdict::None:
            break;
    }
}

// Held only once the source has shown that it works, so that a failing camera is still found
// out and tried again. A held source is stopped, not paused: a live source that is not read
// keeps its pictures queued (a network camera's in its connection) and would play them late
// once let go. On release it starts afresh and its first picture is awaited like after a start.
void CaptureEngine::HoldOrReleaseSources() {
    const bool wanted = m_current.mode != Plan::Mode::Preview || m_output.On();
    if (m_watchdog.Held()) {
        if (wanted) {
            ReleaseSources();
        }
    } else if (!wanted && m_pipeline && m_watchdog.Watching()) {
        StopPipeline(m_clock());
        m_watchdog.Hold();
    }
}

void CaptureEngine::ReleaseSources() {
    StartPipeline(m_pipelineDevices, m_current.request, m_clock());
}

void CaptureEngine::Retry() {
    PipelineRequest request = m_current.request;
    if (m_current.mode == Plan::Mode::Recording) {
        request.recordFile = MakeRecordingStartName(m_videoFolder, m_camera, m_clock());
    }
    // Asked afresh, so a device that went away and came back is found again by its identity.
    StartPipeline(m_catalogue.Snapshot(), request, LastPictureTime());
}

void CaptureEngine::Outage(const std::string& reason) {
    StopPipeline(LastPictureTime());
    m_output.ClearPicture();
    m_signalLost = true;
    m_output.RepaintTile();
    const bool told = m_watchdog.Failed();
    const bool newReason = m_unheard.IsNew(kSourceKey, reason);
    if (told) {
        m_events.SignalLost(m_camera, reason);
    } else if (newReason) {
        // Told once an outage; a new reason during it is only logged.
        log::Warning(log::Category::Camera,
                     CameraName(m_camera) + ": still no signal (" + reason + ")");
    }
}

CaptureEngine::WallTime CaptureEngine::LastPictureTime() const {
    const WallTime now = m_clock();
    const auto since = m_watchdog.SinceLastPicture();
    if (!since) {
        return now;
    }
    return now - std::chrono::duration_cast<WallTime::duration>(*since);
}

void CaptureEngine::Close(const std::vector<EndedRecording>& recordings, WallTime end) {
    for (const EndedRecording& recording : recordings) {
        // What the muxer wrote last (its index) is on the disk before the file takes its name.
        m_flusher.Release(recording.file);
        // A recording that ended before its first picture (the camera went away just as it
        // began) is a file with nothing to play; it is removed instead of joining the archive.
        std::error_code error;
        if (recording.holdsMedia || !std::filesystem::remove(recording.file, error)) {
            m_renamer.Rename(recording.file, MakeRecordingFinalName(recording.file, end));
        }
        std::lock_guard lock(m_openMutex);
        m_openFiles.erase(recording.file);
    }
}

void CaptureEngine::BufferCB(double, const std::uint8_t* buffer, long length,
                             const FrameKeeper& keeper) {
    if (length != static_cast<long>(kFrameBytes) || !buffer) {
        return;
    }
    if (m_watchdog.Picture()) {
        m_signalLost = false;
        m_worker.Tell(kPicturesArrived);
    }
    if (m_pictureWatcher) {
        m_pictureWatcher(buffer, keeper);
    }
    const std::uint32_t counter = m_frameCounter;
    m_output.Deliver(buffer, keeper, counter, m_captureFrameRate);
    m_frameCounter = counter + 1;
}

}  // namespace vyra
