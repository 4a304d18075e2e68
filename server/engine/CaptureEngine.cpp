#include "server/engine/CaptureEngine.h"

#include <QPainter>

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

const QImage& BlankCameraImage() {
    static const QImage blank = [] {
        QImage image(kFrameWidth, kFrameHeight, QImage::Format_BGR888);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.drawRect(0, 0, kFrameWidth - 1, kFrameHeight - 1);
        return image;
    }();
    return blank;
}

CaptureEngine::CaptureEngine(int camera, std::mutex& cameraLock, const DeviceCatalogue& catalogue,
                             std::filesystem::path videoFolder, WallClock clock,
                             TileRepaintTarget& window)
    : m_camera(camera),
      m_cameraLock(cameraLock),
      m_catalogue(catalogue),
      m_videoFolder(std::move(videoFolder)),
      m_clock(std::move(clock)),
      m_window(window),
      m_currentImage(BlankCameraImage().copy()) {}

CaptureEngine::~CaptureEngine() {
    Stop();
}

bool CaptureEngine::Select(DeviceCategory category, std::string_view identity,
                           DeviceSelection& slot) {
    const auto entry = m_catalogue.Find(category, identity);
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

bool CaptureEngine::Start(const std::filesystem::path& recordFile) {
    Stop();
    PipelineRequest request;
    request.videoSource = m_videoSource.identity;
    request.captureFrameRate = m_captureFrameRate;
    if (!recordFile.empty()) {
        request.videoCompressor = m_videoCompressor.identity;
        request.audioSource = m_audioSource.identity;
        request.audioCompressor = m_audioCompressor.identity;
        request.recordFile = recordFile;
    }
    m_pipeline = std::make_unique<CameraPipeline>(
        m_catalogue,
        [this](const std::uint8_t* frame, std::size_t length, const FrameKeeper& keeper) {
            BufferCB(0.0, frame, static_cast<long>(length), keeper);
        });
    const PipelineFailure failure = m_pipeline->Start(request);
    if (failure != PipelineFailure::None) {
        m_pipeline.reset();
        ClearSelectionsFor(failure);
        return false;
    }
    if (recordFile.empty()) {
        m_previewRunning = true;
    } else {
        m_recording = true;
        m_recordingFile = recordFile;
    }
    return true;
}

bool CaptureEngine::StartPreview() {
    return Start({});
}

bool CaptureEngine::StartRecording() {
    return Start(MakeRecordingStartName(m_videoFolder, m_camera, m_clock()));
}

void CaptureEngine::Stop() {
    const bool wasRecording = m_recording;
    m_displayAndStream = false;
    if (m_pipeline) {
        // Waits for the streaming thread to leave BufferCB and, for a recording, for the
        // file to be completed.
        m_pipeline->Stop();
        m_pipeline.reset();
    }
    m_previewRunning = false;
    m_recording = false;
    if (wasRecording) {
        std::error_code error;
        std::filesystem::rename(m_recordingFile, MakeRecordingFinalName(m_recordingFile, m_clock()),
                                error);
    }
    {
        std::lock_guard guard(m_imageLock);
        m_currentImage = BlankCameraImage().copy();
    }
    m_recordingFile.clear();
    m_window.RepaintTile(m_camera);
}

void CaptureEngine::ReapStoppedPipeline() {
    if (m_pipeline && !m_pipeline->IsRunning()) {
        const PipelineFailure failure = m_pipeline->Failure();
        Stop();
        ClearSelectionsFor(failure);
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
            if (keeper) {
                m_currentImage = KeptFrameImage(buffer, keeper);
            } else {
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
        if (m_frameSender) {
            m_frameSender(buffer, counter);
        }
    }
    m_frameCounter = counter + 1;
}

}  // namespace vyra
