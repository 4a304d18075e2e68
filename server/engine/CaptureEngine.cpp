/*
 * Runs one camera: public calls become numbered plans, and the engine's own thread makes the
 * pipeline match the latest one. Start and Stop pass a plan through Ask and Post, which wake
 * RunPlans; Carry then keeps, replaces or stops the pipeline. Between plans the same thread waits
 * for the next deadline, and a silent, ended or failed source goes through Outage to Retry. Frames
 * enter at BufferCB on the streaming thread, which records their time, reports the first one and
 * feeds the tile and the sender. Plans and wake-up flags are shared under m_planMutex, image and
 * tile under m_imageLock, and the open files under m_openMutex.
 */
#include "server/engine/CaptureEngine.h"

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

// m_planThread is the last member declared, so RunPlans starts when everything it reads is
// initialised. A member declared after it would still be unset at that moment.
CaptureEngine::CaptureEngine(int camera, std::mutex& cameraLock, const DeviceCatalogue& catalogue,
                             std::filesystem::path videoFolder, WallClock clock,
                             CameraEvents& events, RecordingRenamer& renamer, SourceWatch watch)
    : m_camera(camera),
      m_cameraLock(cameraLock),
      m_catalogue(catalogue),
      m_videoFolder(std::move(videoFolder)),
      m_clock(std::move(clock)),
      m_events(events),
      m_renamer(renamer),
      m_watch(watch),
      m_backoff(watch.firstRetry),
      m_planThread([this] { RunPlans(); }) {}

CaptureEngine::~CaptureEngine() {
    Stop();
    {
        std::lock_guard lock(m_planMutex);
        m_quitting = true;
    }
    m_planChanged.notify_all();
    m_planThread.join();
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
    m_displayFrameRate = std::max(framesPerSecond, 1);
}

void CaptureEngine::SetTileRect(const QRect& tile) {
    std::lock_guard guard(m_imageLock);
    m_tile = tile;
}

QRect CaptureEngine::TileRect() {
    std::lock_guard guard(m_imageLock);
    return m_tile;
}

void CaptureEngine::SetFrameSender(FrameSender sender) {
    // BufferCB calls the sender under this same lock, so once this returns the old sender is
    // neither running nor called again. Calling this from inside a sender would deadlock.
    std::lock_guard guard(m_cameraLock);
    m_frameSender = std::move(sender);
}

bool CaptureEngine::IsWriting(const std::filesystem::path& file) const {
    std::lock_guard lock(m_openMutex);
    return m_openFiles.contains(file);
}

void CaptureEngine::SetDisplayAndStream(bool on) {
    // The exchange lets only a real change wake the camera's thread, which then pauses or resumes
    // the sources.
    if (m_displayAndStream.exchange(on) == on) {
        return;
    }
    {
        std::lock_guard lock(m_planMutex);
        m_displayChanged = true;
    }
    m_planChanged.notify_all();
}

void CaptureEngine::ShowNoPicture() {
    // Switched off before the image is cleared: BufferCB tests the flag again under the image
    // lock, so a frame in flight cannot bring the old picture back. No wake-up is needed, because
    // Start and Stop go on to ask for a plan.
    m_displayAndStream = false;
    {
        std::lock_guard guard(m_imageLock);
        m_currentImage = QImage();
    }
    m_events.RepaintTile(m_camera);
}

void CaptureEngine::Ask(Plan plan) {
    // Stamped when asked, not when carried out, so a recording is named with the time of the
    // request even if the camera's thread is busy.
    plan.madeAt = m_clock();
    m_signalLost = false;
    if (m_holdingPlans) {
        // Each plan replaces the one before: a Stop followed by StartRecording leaves just the
        // recording to be released.
        m_heldPlan = std::move(plan);
        return;
    }
    Post(std::move(plan));
}

void CaptureEngine::Post(Plan plan) {
    {
        std::lock_guard lock(m_planMutex);
        m_plan = std::move(plan);
        // Plans are not queued. If the number goes from 5 to 7 while the thread is busy, only plan
        // 7 is carried out.
        ++m_planNumber;
    }
    m_planChanged.notify_all();
}

void CaptureEngine::HoldPlans() {
    m_holdingPlans = true;
}

void CaptureEngine::ReleasePlans() {
    m_holdingPlans = false;
    if (m_heldPlan) {
        Post(std::move(*m_heldPlan));
        // An optional that was moved from still holds a value; without the reset the next release
        // would post the emptied plan again.
        m_heldPlan.reset();
    }
}

bool CaptureEngine::Start(const std::filesystem::path& recordFile) {
    ShowNoPicture();
    Plan plan;
    plan.mode = recordFile.empty() ? Plan::Mode::Preview : Plan::Mode::Recording;
    plan.request.videoSource = m_videoSource.identity;
    plan.request.captureFrameRate = m_captureFrameRate;
    // A preview names neither compressors nor an audio source.
    if (!recordFile.empty()) {
        plan.request.videoCompressor = m_videoCompressor.identity;
        plan.request.audioSource = m_audioSource.identity;
        plan.request.audioCompressor = m_audioCompressor.identity;
        plan.request.recordFile = recordFile;
    }
    // Looked up here, on the calling thread, because m_devices has no lock; the plan shares
    // ownership with the camera's thread.
    plan.devices = Devices();
    m_previewRunning = recordFile.empty();
    m_recording = !recordFile.empty();
    Ask(std::move(plan));
    // Says only that the plan was accepted. A source that cannot be opened is reported later
    // through SignalLost.
    return true;
}

bool CaptureEngine::StartPreview() {
    return Start({});
}

bool CaptureEngine::StartRecording() {
    return Start(MakeRecordingStartName(m_videoFolder, m_camera, m_clock()));
}

void CaptureEngine::Stop() {
    ShowNoPicture();
    m_previewRunning = false;
    m_recording = false;
    Ask(Plan{});
}

// Compares plan numbers, so it returns true at once when nothing is outstanding. A plan still held
// has no number yet and is not waited for.
bool CaptureEngine::WaitUntilSettled(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_planMutex);
    return m_planChanged.wait_for(lock, timeout,
                                  [this] { return m_carriedNumber == m_planNumber; });
}

void CaptureEngine::RunPlans() {
    std::unique_lock lock(m_planMutex);
    const auto woken = [this] {
        return m_planNumber != m_carriedNumber || m_quitting || m_picturesArrived ||
               m_pipelineEnded || m_displayChanged;
    };
    while (true) {
        const SteadyTime deadline = NextCheck();
        // A wait_until with the largest time point can overflow inside the library, so "no
        // deadline" becomes a plain wait, and the comma makes its result true.
        const bool told = deadline == SteadyTime::max()
                              ? (m_planChanged.wait(lock, woken), true)
                              : m_planChanged.wait_until(lock, deadline, woken);
        // A waiting plan comes before everything else, quitting included, so a final Off plan
        // still closes its recordings before the loop ends.
        if (m_planNumber != m_carriedNumber) {
            const Plan plan = m_plan;
            // Remembered with the plan, since Post may bring a newer one while the lock is open.
            // The numbers then still differ afterwards, and the next pass carries out the newer
            // plan.
            const std::uint64_t number = m_planNumber;
            // Cleared before unlocking, so that a first picture or an end reported during Carry is
            // kept for a later pass.
            m_picturesArrived = false;
            m_pipelineEnded = false;
            lock.unlock();
            Carry(plan);
            HoldOrReleaseSources();
            lock.lock();
            m_carriedNumber = number;
            m_planChanged.notify_all();
        } else if (m_quitting) {
            break;
        } else if (m_pipelineEnded) {
            m_pipelineEnded = false;
            // The report may come from a pipeline already replaced: an end from number 3 must not
            // cause an outage while number 4 runs.
            const bool current = m_endedPipeline == m_pipelineNumber;
            const PipelineFailure failure = m_endFailure;
            const std::string reason = m_endReason;
            lock.unlock();
            if (current) {
                OnPipelineEnded(failure, reason);
            }
            lock.lock();
        } else if (m_picturesArrived) {
            m_picturesArrived = false;
            lock.unlock();
            OnFirstPictures();
            HoldOrReleaseSources();
            lock.lock();
        } else if (m_displayChanged) {
            m_displayChanged = false;
            lock.unlock();
            HoldOrReleaseSources();
            lock.lock();
        } else if (!told) {
            lock.unlock();
            OnCheck();
            lock.lock();
        }
    }
}

CaptureEngine::SteadyTime CaptureEngine::NextCheck() const {
    if (m_failing) {
        return m_retryAt;
    }
    // Held sources deliver nothing, so their silence must not count as a failure.
    if (!m_pipeline || m_sourcesHeld) {
        return SteadyTime::max();
    }
    if (m_awaitingPictures) {
        return m_startedAt + m_watch.firstPicture;
    }
    // With 3000 ms of silence allowed, a picture at 100 s gives a check at 103 s. Later pictures
    // do not wake the thread; OnCheck finds them at the old deadline and the wait starts anew.
    return SteadyTime(SteadyTime::duration(m_lastPicture.load())) + m_watch.silence;
}

// Disturbs as little as possible: a pipeline that serves the request keeps running and only its
// recordings change; otherwise it is replaced.
void CaptureEngine::Carry(const Plan& plan) {
    // The sources run again for whatever comes next; held again afterwards if need be.
    if (m_sourcesHeld) {
        ReleaseSources();
    }
    // Whatever failed before, this is a new start.
    m_current = plan;
    m_failing = false;
    m_lossReported = false;
    m_backoff = m_watch.firstRetry;
    // A camera without a source has nothing to show and nothing that could fail.
    if (plan.mode == Plan::Mode::Off || plan.request.videoSource == kNoDevice) {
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
    // A first picture that arrives just after this test is not missed: it sets m_picturesArrived,
    // and the next pass begins the pending recording.
    if (m_awaitingPictures) {
        // Recordings start with the source's first picture.
        m_pendingRecording = plan.request;
        return;
    }
    // The new file starts before the old one ends, so no frame falls between them.
    const PipelineFailure failure = BeginRecording(plan.request);
    Close(m_pipeline->EndRecordings(failure == PipelineFailure::None), plan.madeAt);
    m_writing.clear();
    if (failure != PipelineFailure::None) {
        Outage(DescribeFailure(failure, m_pipeline->LastError()));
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
        // Left in the set, a file that never began would be reported by IsWriting from then on.
        std::lock_guard lock(m_openMutex);
        m_openFiles.erase(request.recordFile);
    }
    return failure;
}

void CaptureEngine::StartPipeline(std::shared_ptr<const DeviceLookup> devices,
                                  const PipelineRequest& request, WallTime end) {
    // Must come before m_pipelineDevices is replaced, because the old pipeline still refers to the
    // old devices.
    StopPipeline(end);
    // The pipeline keeps its devices by reference; they live as long as it does.
    m_pipelineDevices = std::move(devices);
    m_pipeline = std::make_unique<CameraPipeline>(
        *m_pipelineDevices,
        [this](const std::uint8_t* frame, std::size_t length, const FrameKeeper& keeper) {
            BufferCB(0.0, frame, static_cast<long>(length), keeper);
        });
    const std::uint64_t number = ++m_pipelineNumber;
    m_pipeline->SetEndedCallback(
        [this, number](PipelineFailure failure, const std::string& reason) {
            {
                std::lock_guard lock(m_planMutex);
                m_pipelineEnded = true;
                m_endedPipeline = number;
                m_endFailure = failure;
                m_endReason = reason;
            }
            m_planChanged.notify_all();
        });
    // The sources start without a file; the recording waits in m_pendingRecording for the first
    // picture.
    PipelineRequest sources = request;
    sources.recordFile.clear();
    // Time and flag are set before Start, since the streaming thread may deliver a picture before
    // Start returns.
    m_startedAt = std::chrono::steady_clock::now();
    m_awaitingPictures = true;
    const PipelineFailure failure = m_pipeline->Start(sources);
    if (failure != PipelineFailure::None) {
        // The error text is fetched before the pipeline that holds it is destroyed.
        const std::string reason = DescribeFailure(failure, m_pipeline->LastError());
        m_pipeline.reset();
        m_awaitingPictures = false;
        Outage(reason);
        return;
    }
    if (!request.recordFile.empty()) {
        m_pendingRecording = request;
    }
}

void CaptureEngine::StopPipeline(WallTime end) {
    m_sourcesHeld = false;
    m_pendingRecording.reset();
    m_awaitingPictures = false;
    if (m_pipeline) {
        Close(m_pipeline->Stop(), end);
        m_pipeline.reset();
    }
    m_writing.clear();
}

void CaptureEngine::OnFirstPictures() {
    // RunPlans handles an end before a first picture, so Outage may already have removed the
    // pipeline.
    if (!m_pipeline) {
        return;
    }
    if (m_lossReported) {
        m_lossReported = false;
        m_events.SignalRestored(m_camera);
    }
    m_backoff = m_watch.firstRetry;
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
        Outage(DescribeFailure(failure, m_pipeline->LastError()));
        return;
    }
    m_writing = request.recordFile;
}

void CaptureEngine::OnPipelineEnded(PipelineFailure failure, const std::string& reason) {
    // Only a file source that ended without failure or reason counts as a clip. After 10 s of play
    // it restarts with no loss reported; after half a second it goes through Outage and its
    // growing delays.
    const bool clipEnded = failure == PipelineFailure::None && reason.empty() &&
                           m_current.request.videoSource.starts_with("file://");
    // A clip starts again from its beginning, unless it is too short to play at all.
    if (clipEnded && std::chrono::steady_clock::now() - m_startedAt > kShortestClip) {
        Retry();
        return;
    }
    Outage(reason.empty() ? "SOURCE ENDED" : reason);
}

void CaptureEngine::OnCheck() {
    // Deadlines are tested again here, because a picture may have come since the wait was set.
    const SteadyTime now = std::chrono::steady_clock::now();
    if (m_failing) {
        if (now >= m_retryAt) {
            Retry();
        }
        return;
    }
    if (!m_pipeline) {
        return;
    }
    if (m_awaitingPictures) {
        if (now >= m_startedAt + m_watch.firstPicture) {
            Outage("NO PICTURES");
        }
        return;
    }
    if (now >= SteadyTime(SteadyTime::duration(m_lastPicture.load())) + m_watch.silence) {
        Outage("NO PICTURES FOR " +
               std::to_string(
                   std::chrono::duration_cast<std::chrono::seconds>(m_watch.silence).count()) +
               " SECONDS");
    }
}

// Held only once the source has shown that it works, so that a failing camera is still found
// out and tried again. On release, its first picture is awaited like after a start.
void CaptureEngine::HoldOrReleaseSources() {
    const bool unseen = m_pipeline && !m_failing && !m_awaitingPictures &&
                        m_current.mode == Plan::Mode::Preview && !m_displayAndStream;
    if (unseen && !m_sourcesHeld) {
        // Keeps the result of Pause: if that is false, the sources count as running and stay under
        // watch.
        m_sourcesHeld = m_pipeline->Pause();
    } else if (!unseen && m_sourcesHeld) {
        ReleaseSources();
    }
}

void CaptureEngine::ReleaseSources() {
    m_sourcesHeld = false;
    // Starts a new wait for the first picture. Otherwise the time spent held, say 60 s, would
    // count as silence and cause an outage at once.
    m_startedAt = std::chrono::steady_clock::now();
    m_awaitingPictures = true;
    m_pipeline->Resume();
}

void CaptureEngine::Retry() {
    m_failing = false;
    PipelineRequest request = m_current.request;
    if (m_current.mode == Plan::Mode::Recording) {
        // The earlier file has its own end, so the resumed recording needs a new name.
        request.recordFile = MakeRecordingStartName(m_videoFolder, m_camera, m_clock());
    }
    // Asked afresh, so a device that went away and came back is found again by its identity.
    StartPipeline(m_catalogue.Snapshot(), request, LastPictureTime());
}

void CaptureEngine::Outage(const std::string& reason) {
    // Recordings end at the last picture, so the silent time before the outage is not counted in
    // their names.
    StopPipeline(LastPictureTime());
    {
        std::lock_guard guard(m_imageLock);
        m_currentImage = QImage();
    }
    m_signalLost = true;
    m_events.RepaintTile(m_camera);
    m_failing = true;
    // Uses the delay before it is doubled. With the defaults the waits are 1, 2, 4, 8, 16 and then
    // 30 s, as 32 exceeds the limit.
    m_retryAt = std::chrono::steady_clock::now() + m_backoff;
    m_backoff = std::min(m_backoff * 2, m_watch.longestRetry);
    if (!m_lossReported) {
        m_lossReported = true;
        m_events.SignalLost(m_camera, reason);
    }
}

CaptureEngine::WallTime CaptureEngine::LastPictureTime() const {
    const SteadyTime::rep last = m_lastPicture.load();
    const WallTime now = m_clock();
    if (last == 0) {
        return now;
    }
    // Turns a steady time into wall time by its age: a picture 4 s old at 12:00:10 gives 12:00:06.
    // The floor of zero keeps the result from lying after now.
    const auto since = std::chrono::steady_clock::now() - SteadyTime(SteadyTime::duration(last));
    return now - std::chrono::duration_cast<WallTime::duration>(std::max(since, {}));
}

void CaptureEngine::Close(const std::vector<EndedRecording>& recordings, WallTime end) {
    for (const EndedRecording& recording : recordings) {
        // A recording that ended before its first picture (the camera went away just as it
        // began) is a file with nothing to play; it is removed instead of joining the archive.
        std::error_code error;
        // Recordings with media are never removed. An empty one that could not be removed is
        // renamed like the others.
        if (recording.holdsMedia || !std::filesystem::remove(recording.file, error)) {
            m_renamer.Rename(recording.file, MakeRecordingFinalName(recording.file, end));
        }
        // Taken out last, so IsWriting stays true until the file is removed or handed to the
        // renamer.
        std::lock_guard lock(m_openMutex);
        m_openFiles.erase(recording.file);
    }
}

void CaptureEngine::BufferCB(double, const std::uint8_t* buffer, long length,
                             const FrameKeeper& keeper) {
    if (length != static_cast<long>(kFrameBytes) || !buffer) {
        return;
    }
    // Stored before the awaiting flag is cleared; the other way round, the camera's thread could
    // measure silence from an old picture and report a loss.
    m_lastPicture = std::chrono::steady_clock::now().time_since_epoch().count();
    // The plain read spares later frames the exchange, and the exchange lets just one frame report
    // the arrival.
    if (m_awaitingPictures && m_awaitingPictures.exchange(false)) {
        m_signalLost = false;
        {
            std::lock_guard lock(m_planMutex);
            m_picturesArrived = true;
        }
        m_planChanged.notify_all();
    }
    const std::uint32_t counter = m_frameCounter;
    if (m_displayAndStream) {
        {
            std::lock_guard guard(m_imageLock);
            // Checked again under the lock: a stop in between has shown the blank picture.
            if (!m_displayAndStream) {
                m_frameCounter = counter + 1;
                return;
            }
            KeepFrame(m_currentImage, buffer, keeper);
            if (m_tile.width() > 0 && m_tile.height() > 0 &&
                IsRepaintDue(counter, m_captureFrameRate, m_displayFrameRate)) {
                // Called with the image lock held, so the target must not take that lock inside
                // RepaintTile.
                m_events.RepaintTile(m_camera);
            }
        }
        // The image lock is already released here, so a slow sender does not hold up painting.
        std::lock_guard guard(m_cameraLock);
        if (m_frameSender && m_displayAndStream) {
            m_frameSender(buffer, counter);
        }
    }
    m_frameCounter = counter + 1;
}

}  // namespace vyra
