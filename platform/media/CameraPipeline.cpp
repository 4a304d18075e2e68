#include "platform/media/CameraPipeline.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <utility>

namespace vyra {

namespace {

constexpr auto kEndOfStreamWait = std::chrono::seconds(5);
// The screen wants the newest frame; older ones are dropped rather than queued.
constexpr guint kQueuedFrames = 2;

GstPtr<GstElement> CapsFilter(const std::string& description) {
    GstPtr<GstElement> filter = MakeElement("capsfilter");
    if (filter) {
        GstPtr<GstCaps> caps(gst_caps_from_string(description.c_str()));
        g_object_set(filter.get(), "caps", caps.get(), nullptr);
    }
    return filter;
}

// False when an element could not be made (is null).
bool AddAll(GstElement* bin, std::initializer_list<GstElement*> elements) {
    for (GstElement* element : elements) {
        if (element == nullptr) {
            return false;
        }
    }
    for (GstElement* element : elements) {
        gst_bin_add(GST_BIN(bin), element);
    }
    return true;
}

bool LinkAll(std::initializer_list<GstElement*> chain) {
    GstElement* previous = nullptr;
    for (GstElement* element : chain) {
        if (previous != nullptr && !gst_element_link(previous, element)) {
            return false;
        }
        previous = element;
    }
    return true;
}

// avimux's pads are made on request, one per stream; the template says which kind.
bool LinkToMuxer(GstElement* upstream, GstElement* muxer, const char* padTemplate) {
    GstPtr<GstPad> input(gst_element_request_pad_simple(muxer, padTemplate));
    GstPtr<GstPad> output(gst_element_get_static_pad(upstream, "src"));
    return input && output && gst_pad_link(output.get(), input.get()) == GST_PAD_LINK_OK;
}

GstPtr<GstPad> SinkPadOf(GstElement* element) {
    return GstPtr<GstPad>(gst_element_get_static_pad(element, "sink"));
}

// This system's avenc_mpeg4 stamps every output buffer 2^63, a value no running time
// can have. avimux then waits for the sound to catch up with it forever; unstamped buffers it
// simply writes in arrival order, which an AVI file (counted in frames) is content with.
GstPadProbeReturn DropImpossibleTimestamps(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const auto impossible = [](GstClockTime time) {
        return GST_CLOCK_TIME_IS_VALID(time) && time > static_cast<GstClockTime>(G_MAXINT64);
    };
    if (!impossible(GST_BUFFER_PTS(buffer)) && !impossible(GST_BUFFER_DTS(buffer))) {
        return GST_PAD_PROBE_OK;
    }
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    if (impossible(GST_BUFFER_PTS(buffer))) {
        GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
    }
    if (impossible(GST_BUFFER_DTS(buffer))) {
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    }
    return GST_PAD_PROBE_OK;
}

void GuardTimestamps(GstElement* compressor) {
    GstPtr<GstPad> output(gst_element_get_static_pad(compressor, "src"));
    if (output) {
        gst_pad_add_probe(output.get(), GST_PAD_PROBE_TYPE_BUFFER, &DropImpossibleTimestamps,
                          nullptr, nullptr);
    }
}

bool IsInside(GstObject* origin, GstElement* element) {
    return element != nullptr && (origin == GST_OBJECT(element) ||
                                  gst_object_has_as_ancestor(origin, GST_OBJECT(element)));
}

// A delivered frame, mapped for reading for as long as anybody holds it.
class MappedSample {
public:
    explicit MappedSample(GstPtr<GstSample> sample) : m_sample(std::move(sample)) {
        m_buffer = m_sample ? gst_sample_get_buffer(m_sample.get()) : nullptr;
        m_mapped = m_buffer != nullptr && gst_buffer_map(m_buffer, &m_map, GST_MAP_READ);
    }
    ~MappedSample() {
        if (m_mapped) {
            gst_buffer_unmap(m_buffer, &m_map);
        }
    }
    MappedSample(const MappedSample&) = delete;
    MappedSample& operator=(const MappedSample&) = delete;

    bool IsMapped() const { return m_mapped; }
    const std::uint8_t* Data() const { return m_map.data; }
    std::size_t Size() const { return m_map.size; }

private:
    GstPtr<GstSample> m_sample;
    GstBuffer* m_buffer = nullptr;
    GstMapInfo m_map{};
    bool m_mapped = false;
};

}  // namespace

// GStreamer calls these on its own threads.
struct CameraPipeline::Callbacks {
    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data) noexcept {
        auto* self = static_cast<CameraPipeline*>(data);
        auto frame =
            std::make_shared<MappedSample>(GstPtr<GstSample>(gst_app_sink_pull_sample(sink)));
        if (!frame->IsMapped()) {
            return GST_FLOW_OK;
        }
        std::lock_guard lock(self->m_frameMutex);
        if (self->m_deliverFrames && self->m_onFrame) {
            self->m_onFrame(frame->Data(), frame->Size(), frame);
        }
        return GST_FLOW_OK;
    }

    // Nobody pops the bus, so nothing may stay on it: every message is dropped here, and a
    // dropped message is the handler's to release.
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<CameraPipeline*>(data);
        const GstPtr<GstMessage> dropped(message);
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR: {
                GError* rawError = nullptr;
                gst_message_parse_error(message, &rawError, nullptr);
                GstPtr<GError> error(rawError);
                GST_WARNING_OBJECT(GST_MESSAGE_SRC(message), "camera pipeline failed: %s",
                                   error ? error->message : "");
                std::lock_guard lock(self->m_busMutex);
                if (self->m_failure == PipelineFailure::None) {
                    self->m_failure = self->Blame(GST_MESSAGE_SRC(message));
                }
                self->m_running = false;
                self->m_busChanged.notify_all();
                break;
            }
            case GST_MESSAGE_EOS: {
                std::lock_guard lock(self->m_busMutex);
                self->m_endOfStream = true;
                self->m_running = false;
                self->m_busChanged.notify_all();
                break;
            }
            default:
                break;
        }
        return GST_BUS_DROP;
    }
};

CameraPipeline::CameraPipeline(const DeviceCatalogue& catalogue, FrameCallback onFrame)
    : m_catalogue(catalogue), m_onFrame(std::move(onFrame)) {
    EnsureGstreamer();
}

CameraPipeline::~CameraPipeline() {
    Stop();
}

PipelineFailure CameraPipeline::Start(const PipelineRequest& request) {
    Stop();
    {
        std::lock_guard lock(m_busMutex);
        m_failure = PipelineFailure::None;
        m_endOfStream = false;
    }
    m_recording = !request.recordFile.empty();
    PipelineFailure failure = Build(request);
    if (failure == PipelineFailure::None) {
        failure = Play();
    }
    if (failure != PipelineFailure::None) {
        TearDown();
    }
    return failure;
}

void CameraPipeline::Stop() {
    if (!m_pipeline) {
        return;
    }
    {
        std::lock_guard lock(m_frameMutex);
        m_deliverFrames = false;
    }
    if (m_recording) {
        FinishRecording();
    }
    TearDown();
}

bool CameraPipeline::IsRunning() const {
    return m_running;
}

bool CameraPipeline::IsRecording() const {
    return m_recording && m_running;
}

PipelineFailure CameraPipeline::Failure() const {
    std::lock_guard lock(m_busMutex);
    return m_failure;
}

// source ! videorate ! rate ! videoconvert ! videoscale ! frame ! appsink, all on the source's
// streaming thread: a hand-over to another thread would cost more than the frame's whole trip.
// A recording splits after rate: rate ! tee ! queue ! (frame branch) and tee ! queue ! (file),
// so neither branch waits for the other.
PipelineFailure CameraPipeline::Build(const PipelineRequest& request) {
    m_videoSource =
        m_catalogue.CreateElement(DeviceCategory::VideoCaptureSource, request.videoSource);
    if (!m_videoSource) {
        return PipelineFailure::VideoSource;
    }
    m_pipeline = Sink(gst_pipeline_new(nullptr));
    const std::string rate =
        "framerate=" + std::to_string(std::max(1, request.captureFrameRate)) + "/1";
    // Asking for the rate downstream of videorate lets a source that can produce it do so
    // directly; videorate only drops or repeats for sources that cannot.
    GstPtr<GstElement> rateChange = MakeElement("videorate");
    GstPtr<GstElement> rateCaps = CapsFilter("video/x-raw," + rate);
    GstPtr<GstElement> tee = m_recording ? MakeElement("tee") : nullptr;
    GstPtr<GstElement> queue = m_recording ? MakeElement("queue") : nullptr;
    GstPtr<GstElement> convert = MakeElement("videoconvert");
    GstPtr<GstElement> scale = MakeElement("videoscale");
    GstPtr<GstElement> frameCaps =
        CapsFilter("video/x-raw,format=BGR,width=" + std::to_string(kFrameWidth) +
                   ",height=" + std::to_string(kFrameHeight) + ",pixel-aspect-ratio=1/1," + rate);
    GstPtr<GstElement> sink = MakeElement("appsink");
    if (!AddAll(m_pipeline.get(), {m_videoSource.get(), rateChange.get(), rateCaps.get(),
                                   convert.get(), scale.get(), frameCaps.get(), sink.get()}) ||
        (m_recording && !AddAll(m_pipeline.get(), {tee.get(), queue.get()}))) {
        return PipelineFailure::Other;
    }
    if (!gst_element_link(m_videoSource.get(), rateChange.get())) {
        return PipelineFailure::VideoSource;
    }
    const bool linked =
        m_recording
            ? LinkAll({rateChange.get(), rateCaps.get(), tee.get(), queue.get(), convert.get()})
            : LinkAll({rateChange.get(), rateCaps.get(), convert.get()});
    if (!linked || !LinkAll({convert.get(), scale.get(), frameCaps.get(), sink.get()})) {
        return PipelineFailure::Other;
    }
    m_videoEntry = SinkPadOf(rateChange.get());

    GstAppSink* frames = GST_APP_SINK(sink.get());
    gst_app_sink_set_max_buffers(frames, kQueuedFrames);
    gst_app_sink_set_drop(frames, TRUE);
    // Synchronised, so a file source plays at its own pace instead of racing through.
    g_object_set(sink.get(), "sync", TRUE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Callbacks::OnNewSample;
    gst_app_sink_set_callbacks(frames, &callbacks, this, nullptr);

    if (m_recording) {
        return BuildRecording(request, tee.get());
    }
    return PipelineFailure::None;
}

// tee ! queue ! videoconvert ! (compressor | BGR) ! avimux ! filesink
PipelineFailure CameraPipeline::BuildRecording(const PipelineRequest& request, GstElement* tee) {
    GstPtr<GstElement> queue = MakeElement("queue");
    GstPtr<GstElement> convert = MakeElement("videoconvert");
    GstPtr<GstElement> muxer = MakeElement("avimux");
    GstPtr<GstElement> file = MakeElement("filesink");
    if (!AddAll(m_pipeline.get(), {queue.get(), convert.get(), muxer.get(), file.get()}) ||
        !LinkAll({tee, queue.get(), convert.get()}) || !LinkAll({muxer.get(), file.get()})) {
        return PipelineFailure::Other;
    }
    g_object_set(file.get(), "location", request.recordFile.c_str(), "sync", FALSE, nullptr);

    const bool compressed = request.videoCompressor != kNoDevice;
    const PipelineFailure compressorFailure =
        compressed ? PipelineFailure::VideoCompressor : PipelineFailure::Other;
    GstPtr<GstElement> encoder;
    if (compressed) {
        m_videoCompressor =
            m_catalogue.CreateElement(DeviceCategory::VideoCompressor, request.videoCompressor);
        encoder = Ref(m_videoCompressor.get());
        if (encoder) {
            GuardTimestamps(encoder.get());
        }
    } else {
        // Uncompressed AVI holds 24-bit pictures as blue, green, red.
        encoder = CapsFilter("video/x-raw,format=BGR");
    }
    if (!AddAll(m_pipeline.get(), {encoder.get()}) || !LinkAll({convert.get(), encoder.get()}) ||
        !LinkToMuxer(encoder.get(), muxer.get(), "video_%u")) {
        return compressorFailure;
    }
    if (request.audioSource != kNoDevice) {
        return BuildSound(request, muxer.get());
    }
    return PipelineFailure::None;
}

// source ! audioconvert ! audioresample ! (compressor) ! queue ! avimux
PipelineFailure CameraPipeline::BuildSound(const PipelineRequest& request, GstElement* muxer) {
    m_audioSource =
        m_catalogue.CreateElement(DeviceCategory::AudioCaptureSource, request.audioSource);
    if (!m_audioSource) {
        return PipelineFailure::AudioSource;
    }
    GstPtr<GstElement> convert = MakeElement("audioconvert");
    GstPtr<GstElement> resample = MakeElement("audioresample");
    GstPtr<GstElement> queue = MakeElement("queue");
    if (!AddAll(m_pipeline.get(),
                {m_audioSource.get(), convert.get(), resample.get(), queue.get()})) {
        return PipelineFailure::Other;
    }
    if (!gst_element_link(m_audioSource.get(), convert.get())) {
        return PipelineFailure::AudioSource;
    }
    m_audioEntry = SinkPadOf(convert.get());
    if (!LinkAll({convert.get(), resample.get()})) {
        return PipelineFailure::Other;
    }

    const bool compressed = request.audioCompressor != kNoDevice;
    if (!compressed) {
        if (!LinkAll({resample.get(), queue.get()}) ||
            !LinkToMuxer(queue.get(), muxer, "audio_%u")) {
            return PipelineFailure::Other;
        }
        return PipelineFailure::None;
    }
    m_audioCompressor =
        m_catalogue.CreateElement(DeviceCategory::AudioCompressor, request.audioCompressor);
    if (m_audioCompressor) {
        GuardTimestamps(m_audioCompressor.get());
    }
    if (!AddAll(m_pipeline.get(), {m_audioCompressor.get()}) ||
        !LinkAll({resample.get(), m_audioCompressor.get(), queue.get()}) ||
        !LinkToMuxer(queue.get(), muxer, "audio_%u")) {
        return PipelineFailure::AudioCompressor;
    }
    return PipelineFailure::None;
}

PipelineFailure CameraPipeline::Play() {
    GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &Callbacks::OnBusMessage, this, nullptr);
    {
        std::lock_guard lock(m_frameMutex);
        m_deliverFrames = true;
    }
    m_running = true;
    const GstStateChangeReturn change = gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
    std::lock_guard lock(m_busMutex);
    if (m_failure != PipelineFailure::None) {
        return m_failure;
    }
    return change == GST_STATE_CHANGE_FAILURE ? PipelineFailure::Other : PipelineFailure::None;
}

void CameraPipeline::FinishRecording() {
    {
        std::lock_guard lock(m_busMutex);
        if (m_failure != PipelineFailure::None || m_endOfStream) {
            return;
        }
    }
    m_endSender = std::thread([video = Ref(m_videoEntry.get()), audio = Ref(m_audioEntry.get())] {
        for (GstPad* entry : {video.get(), audio.get()}) {
            if (entry != nullptr) {
                gst_pad_send_event(entry, gst_event_new_eos());
            }
        }
    });
    std::unique_lock lock(m_busMutex);
    m_busChanged.wait_for(lock, kEndOfStreamWait,
                          [this] { return m_endOfStream || m_failure != PipelineFailure::None; });
}

void CameraPipeline::TearDown() {
    {
        std::lock_guard lock(m_frameMutex);
        m_deliverFrames = false;
    }
    if (m_pipeline) {
        // Joins every streaming thread, so no callback runs after this.
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        // Shutting down flushed whatever the end of stream was stuck behind.
        if (m_endSender.joinable()) {
            m_endSender.join();
        }
        GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    m_videoEntry.reset();
    m_audioEntry.reset();
    m_videoSource.reset();
    m_videoCompressor.reset();
    m_audioSource.reset();
    m_audioCompressor.reset();
    m_pipeline.reset();
    m_running = false;
    m_recording = false;
}

PipelineFailure CameraPipeline::Blame(GstObject* origin) const {
    if (IsInside(origin, m_videoSource.get())) {
        return PipelineFailure::VideoSource;
    }
    if (IsInside(origin, m_videoCompressor.get())) {
        return PipelineFailure::VideoCompressor;
    }
    if (IsInside(origin, m_audioSource.get())) {
        return PipelineFailure::AudioSource;
    }
    if (IsInside(origin, m_audioCompressor.get())) {
        return PipelineFailure::AudioCompressor;
    }
    return PipelineFailure::Other;
}

}  // namespace vyra
