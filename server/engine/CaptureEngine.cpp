#include "server/engine/CaptureEngine.h"

#include <cstring>

#include "server/engine/VideoArchive.h"

namespace vyra {
namespace {

// The frame's own bytes as a read-only picture: the frame stays alive until the last copy of the
// picture is gone, which saves copying every frame.
QImage KeptFrameImage(const std::uint8_t* bgr, const FrameKeeper& keeper) {
    auto* hold = new FrameKeeper(keeper);
    return QImage(
        bgr, kFrameWidth, kFrameHeight, static_cast<qsizetype>(kFrameRowBytes),
        QImage::Format_BGR888, [](void* held) { delete static_cast<FrameKeeper*>(held); }, hold);
}

}  // namespace

CaptureEngine::CaptureEngine(int camera, std::mutex& cameraLock, const DeviceCatalogue& catalogue,
                             std::filesystem::path videoFolder, WallClock clock,
                             TileRepaintTarget& window, RecordingRenamer& renamer)
    : m_camera(camera),
      m_cameraLock(cameraLock),
      m_catalogue(catalogue),
      m_videoFolder(std::move(videoFolder)),
      m_clock(std::move(clock)),
      m_window(window),
      m_renamer(renamer),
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
    std::lock_guard guard(m_cameraLock);
    m_frameSender = std::move(sender);
}

void CaptureEngine::ClearSelectionsFor(PipelineFailure failure) {
    switch (failure) {
        case PipelineFailure::VideoSource:
            m_videoSource = {};
            break;
        case PipelineFailure::VideoCompressor:
            m_videoCompressor = {};
            break;
        case PipelineFailure::AudioSource:
            m_audioSource = {};
            m_audioCompressor = {};
            break;
        case PipelineFailure::AudioCompressor:
            m_audioCompressor = {};
            break;
        case PipelineFailure::None:
        case PipelineFailure::Other:
            break;
    }
}

void CaptureEngine::ShowNoPicture() {
    m_displayAndStream = false;
    {
        std::lock_guard guard(m_imageLock);
        m_currentImage = QImage();
    }
    m_window.RepaintTile(m_camera);
}

void CaptureEngine::Ask(Plan plan) {
    plan.madeAt = m_clock();
    m_pipelineDown = false;
    if (m_holdingPlans) {
        m_heldPlan = std::move(plan);
        return;
    }
    Post(std::move(plan));
}

void CaptureEngine::Post(Plan plan) {
    {
        std::lock_guard lock(m_planMutex);
        m_plan = std::move(plan);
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
        m_heldPlan.reset();
    }
}

bool CaptureEngine::Start(const std::filesystem::path& recordFile) {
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
    m_recordingFile = recordFile;
    Ask(std::move(plan));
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
    m_recordingFile.clear();
    Ask(Plan{});
}

void CaptureEngine::ReapStoppedPipeline() {
    if (m_pipelineDown && (m_previewRunning || m_recording)) {
        const PipelineFailure failure = m_failure;
        Stop();
        ClearSelectionsFor(failure);
    }
}

bool CaptureEngine::WaitUntilSettled(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_planMutex);
    return m_planChanged.wait_for(lock, timeout,
                                  [this] { return m_carriedNumber == m_planNumber; });
}

void CaptureEngine::RunPlans() {
    std::unique_lock lock(m_planMutex);
    while (true) {
        m_planChanged.wait(lock, [this] { return m_planNumber != m_carriedNumber || m_quitting; });
        if (m_planNumber == m_carriedNumber) {
            break;
        }
        const Plan plan = m_plan;
        const std::uint64_t number = m_planNumber;
        lock.unlock();
        Carry(plan);
        lock.lock();
        m_carriedNumber = number;
        m_planChanged.notify_all();
    }
}

void CaptureEngine::Carry(const Plan& plan) {
    if (plan.mode == Plan::Mode::Off) {
        if (m_pipeline) {
            Close(m_pipeline->Stop(), plan.madeAt);
            m_pipeline.reset();
        }
        m_writing.clear();
        return;
    }
    if (!m_pipeline || !m_pipeline->Serves(plan.request)) {
        StartPipeline(plan);
        return;
    }
    if (plan.mode == Plan::Mode::Preview) {
        Close(m_pipeline->EndRecordings(false), plan.madeAt);
        m_writing.clear();
        return;
    }
    if (m_writing == plan.request.recordFile) {
        return;
    }
    // The new file starts before the old one ends, so no frame falls between them.
    const PipelineFailure failure = m_pipeline->BeginRecording(plan.request);
    Close(m_pipeline->EndRecordings(failure == PipelineFailure::None), plan.madeAt);
    if (failure != PipelineFailure::None) {
        Fail(failure, plan.madeAt);
        return;
    }
    m_writing = plan.request.recordFile;
}

void CaptureEngine::StartPipeline(const Plan& plan) {
    if (m_pipeline) {
        Close(m_pipeline->Stop(), plan.madeAt);
        m_pipeline.reset();
    }
    m_writing.clear();
    // The pipeline keeps its devices by reference; they live as long as it does.
    m_pipelineDevices = plan.devices;
    m_pipeline = std::make_unique<CameraPipeline>(
        *m_pipelineDevices,
        [this](const std::uint8_t* frame, std::size_t length, const FrameKeeper& keeper) {
            BufferCB(0.0, frame, static_cast<long>(length), keeper);
        });
    m_pipeline->SetEndedCallback([this](PipelineFailure failure) {
        m_failure = failure;
        m_pipelineDown = true;
    });
    // Whatever failed before is behind us; from here the new pipeline reports its own end.
    m_pipelineDown = false;
    const PipelineFailure failure = m_pipeline->Start(plan.request);
    if (failure != PipelineFailure::None) {
        Fail(failure, plan.madeAt);
        return;
    }
    m_writing = plan.request.recordFile;
}

void CaptureEngine::Fail(PipelineFailure failure, std::chrono::system_clock::time_point at) {
    if (m_pipeline) {
        Close(m_pipeline->Stop(), at);
        m_pipeline.reset();
    }
    m_writing.clear();
    m_failure = failure;
    m_pipelineDown = true;
}

void CaptureEngine::Close(const std::vector<EndedRecording>& recordings,
                          std::chrono::system_clock::time_point end) {
    for (const EndedRecording& recording : recordings) {
        m_renamer.Rename(recording.file, MakeRecordingFinalName(recording.file, end));
    }
}

void CaptureEngine::BufferCB(double, const std::uint8_t* buffer, long length,
                             const FrameKeeper& keeper) {
    if (length != static_cast<long>(kFrameBytes) || !buffer) {
        return;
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
            if (keeper) {
                m_currentImage = KeptFrameImage(buffer, keeper);
            } else {
                if (m_currentImage.isNull()) {
                    m_currentImage = QImage(kFrameWidth, kFrameHeight, QImage::Format_BGR888);
                }
                for (int row = 0; row < kFrameHeight; ++row) {
                    std::memcpy(m_currentImage.scanLine(row), buffer + row * kFrameRowBytes,
                                kFrameRowBytes);
                }
            }
            const int display = m_displayFrameRate;
            const int capture = m_captureFrameRate;
            if (m_tile.width() > 0 && m_tile.height() > 0 && display > 0) {
                const int divisor = display > capture ? 1 : capture / display;
                if (counter % static_cast<std::uint32_t>(divisor) == 0) {
                    m_window.RepaintTile(m_camera);
                }
            }
        }
        std::lock_guard guard(m_cameraLock);
        if (m_frameSender && m_displayAndStream) {
            m_frameSender(buffer, counter);
        }
    }
    m_frameCounter = counter + 1;
}

}  // namespace vyra
