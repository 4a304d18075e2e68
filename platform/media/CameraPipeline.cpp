#include "platform/media/CameraPipeline.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "platform/media/MediaLog.h"
#include "platform/media/PipelineParts.h"

namespace vyra {

namespace {

// A source is said to fail once for a reason, and again when the reason changes; pictures
// from it clear it. Shared by all pipelines: each retry of a camera is a new pipeline.
log::RepeatGuard& SourceTroubles() {
    static log::RepeatGuard troubles;
    return troubles;
}

std::string WarningKey(const std::string& device) {
    return device + "\nwarning";
}

constexpr auto kEndOfStreamWait = std::chrono::seconds(5);
constexpr GstClockTime kClipPrerollWait = 5 * GST_SECOND;
constexpr std::string_view kClipScheme = "file://";
// The screen wants the newest frame; older ones are dropped rather than queued.
constexpr guint kQueuedFrames = 2;

// avimux's pads are made on request, one per stream; the template says which kind.
bool LinkToMuxer(GstElement* upstream, GstElement* muxer, const char* padTemplate) {
    GstPtr<GstPad> input(gst_element_request_pad_simple(muxer, padTemplate));
    GstPtr<GstPad> output(gst_element_get_static_pad(upstream, "src"));
    return input && output && gst_pad_link(output.get(), input.get()) == GST_PAD_LINK_OK;
}

// The element's input as an input of the bin, under name.
GstPtr<GstPad> GhostInput(GstElement* bin, GstElement* element, const char* name) {
    GstPtr<GstPad> input(gst_element_get_static_pad(element, "sink"));
    GstPtr<GstPad> ghost = Sink(gst_ghost_pad_new(name, input.get()));
    gst_element_add_pad(bin, ghost.get());
    return ghost;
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

// From a thread of GStreamer's own: a seek from the thread that ended the segment could be
// undone by that thread pausing its task afterwards. The next segment goes on from the time the
// last one ended (Callbacks::OnClipData makes its pictures seem one stream).
void SeekToClipStart(GstElement*, gpointer clipEntry) {
    gst_pad_push_event(static_cast<GstPad*>(clipEntry),
                       gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_SEGMENT,
                                          GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, 0));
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

// One recording: a bin that takes the pictures (and the sound) from the tees and writes an AVI
// file. It ends when its inputs are unlinked and given the end of stream, which makes the muxer
// write its index.
struct CameraPipeline::Recording {
    std::filesystem::path file;
    GstPtr<GstElement> bin;
    GstPtr<GstPad> videoEntry;
    GstPtr<GstPad> audioEntry;
    GstPtr<GstPad> videoTeePad;
    GstPtr<GstPad> audioTeePad;
    // Kept to tell which device a bus error came from.
    GstPtr<GstElement> videoCompressor;
    GstPtr<GstElement> audioCompressor;

    std::mutex mutex;
    std::condition_variable changed;
    // Which tee pads were taken off by their idle probes.
    bool videoTaken = false;
    bool audioTaken = false;
    // The end of stream reached the file writer: all the muxer wrote is in the file.
    bool fileComplete = false;
    // A picture or some sound entered the recording; set by the first buffer on either input.
    std::atomic<bool> holdsMedia{false};
};

// GStreamer calls these on its own threads.
struct CameraPipeline::Callbacks {
    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data) noexcept {
        auto* self = static_cast<CameraPipeline*>(data);
        auto frame =
            std::make_shared<MappedSample>(GstPtr<GstSample>(gst_app_sink_pull_sample(sink)));
        if (!frame->IsMapped()) {
            return GST_FLOW_OK;
        }
        self->m_pictureSinceLoop.store(true, std::memory_order_relaxed);
        if (!self->m_sawPicture.load(std::memory_order_relaxed) &&
            !self->m_sawPicture.exchange(true)) {
            GST_INFO("first picture from %s",
                     log::WithoutCredentials(self->m_sources.videoSource).c_str());
            SourceTroubles().Clear(self->m_sources.videoSource);
            SourceTroubles().Clear(WarningKey(self->m_sources.videoSource));
        }
        std::lock_guard lock(self->m_frameMutex);
        if (self->m_deliverFrames && self->m_onFrame) {
            self->m_onFrame(frame->Data(), frame->Size(), frame);
        }
        return GST_FLOW_OK;
    }

    // Between a clip and the rest: the passes of the clip leave as one stream, stamped with
    // their running time in one segment, so that the encoders and muxers of the recordings take
    // them for a camera that goes on (an encoder given a second segment of the same times stops
    // delivering).
    static GstPadProbeReturn OnClipData(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<CameraPipeline*>(data);
        if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
            GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            for (GstClockTime* time : {&GST_BUFFER_PTS(buffer), &GST_BUFFER_DTS(buffer)}) {
                if (GST_CLOCK_TIME_IS_VALID(*time)) {
                    *time =
                        gst_segment_to_running_time(&self->m_clipSegment, GST_FORMAT_TIME, *time);
                }
            }
            return GST_PAD_PROBE_OK;
        }
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        switch (GST_EVENT_TYPE(event)) {
            case GST_EVENT_FLUSH_STOP:
                // Running time starts again: so does the one stream.
                self->m_clipSegmentSent = false;
                return GST_PAD_PROBE_OK;
            case GST_EVENT_SEGMENT_DONE:
                return GST_PAD_PROBE_DROP;
            case GST_EVENT_SEGMENT: {
                gst_event_copy_segment(event, &self->m_clipSegment);
                if (std::exchange(self->m_clipSegmentSent, true)) {
                    return GST_PAD_PROBE_DROP;
                }
                GstSegment running;
                gst_segment_init(&running, GST_FORMAT_TIME);
                gst_event_unref(event);
                GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&running);
                return GST_PAD_PROBE_OK;
            }
            default:
                return GST_PAD_PROBE_OK;
        }
    }

    // Nobody pops the bus, so nothing may stay on it: every message is dropped here, and a
    // dropped message is the handler's to release.
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<CameraPipeline*>(data);
        const GstPtr<GstMessage> dropped(message);
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_WARNING) {
            self->Warn(message);
            return GST_BUS_DROP;
        }
        // A clip's pass that showed pictures begins again; one that showed none would only
        // spin, and ends the pipeline like an end of stream.
        if (type == GST_MESSAGE_SEGMENT_DONE && self->m_clipEntry &&
            self->m_pictureSinceLoop.exchange(false)) {
            gst_element_call_async(self->m_pipeline.get(), &SeekToClipStart,
                                   gst_object_ref(self->m_clipEntry.get()), &gst_object_unref);
            return GST_BUS_DROP;
        }
        if (type != GST_MESSAGE_ERROR && type != GST_MESSAGE_EOS &&
            type != GST_MESSAGE_SEGMENT_DONE) {
            return GST_BUS_DROP;
        }
        PipelineFailure failure = PipelineFailure::None;
        std::string reason;
        if (type == GST_MESSAGE_ERROR) {
            reason = MessageReason(message);
            GST_WARNING_OBJECT(GST_MESSAGE_SRC(message), "camera pipeline failed: %s",
                               reason.c_str());
            failure = self->Blame(GST_MESSAGE_SRC(message));
        } else {
            GST_INFO("end of stream from %s",
                     log::WithoutCredentials(self->m_sources.videoSource).c_str());
        }
        EndedCallback ended;
        bool firstError = false;
        {
            std::lock_guard lock(self->m_busMutex);
            if (self->m_failure == PipelineFailure::None) {
                self->m_failure = failure;
                self->m_lastError = reason;
                firstError = !reason.empty();
            }
            if (self->m_running.exchange(false)) {
                ended = self->m_ended;
            }
        }
        // The errors that follow the first are its consequences ("Internal data stream error").
        if (firstError) {
            const std::string& device = self->DeviceAt(failure);
            if (SourceTroubles().IsNew(device, reason)) {
                log::Warning(log::Category::Camera,
                             log::WithoutCredentials(device) + ": " + reason);
            }
        }
        if (ended) {
            ended(failure, reason);
        }
        return GST_BUS_DROP;
    }

    // On the file writer's input: the muxer has written everything once the end arrives.
    static GstPadProbeReturn OnFileEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
            auto* recording = static_cast<Recording*>(data);
            std::lock_guard lock(recording->mutex);
            recording->fileComplete = true;
            recording->changed.notify_all();
        }
        return GST_PAD_PROBE_OK;
    }

    // Once no data passes the tee's pad, the recording is taken off it and ended. The probe
    // holds the recording, which the pipeline may drop meanwhile.
    static GstPadProbeReturn OnTeePadIdle(GstPad* teePad, GstPadProbeInfo*, gpointer data) {
        Recording& recording = **static_cast<std::shared_ptr<Recording>*>(data);
        const bool video = teePad == recording.videoTeePad.get();
        GstPad* entry = video ? recording.videoEntry.get() : recording.audioEntry.get();
        gst_pad_unlink(teePad, entry);
        gst_pad_send_event(entry, gst_event_new_eos());
        std::lock_guard lock(recording.mutex);
        (video ? recording.videoTaken : recording.audioTaken) = true;
        recording.changed.notify_all();
        return GST_PAD_PROBE_REMOVE;
    }

    // Told once per input, by its first buffer; the probe goes with it, off the frame path.
    static GstPadProbeReturn OnFirstMedia(GstPad*, GstPadProbeInfo*, gpointer data) {
        static_cast<Recording*>(data)->holdsMedia = true;
        return GST_PAD_PROBE_REMOVE;
    }

    static void ReleaseRecording(gpointer data) {
        delete static_cast<std::shared_ptr<Recording>*>(data);
    }
};

CameraPipeline::CameraPipeline(const DeviceLookup& devices, FrameCallback onFrame)
    : m_devices(devices), m_onFrame(std::move(onFrame)) {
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
        m_lastError.clear();
    }
    m_sources = request;
    m_sawPicture = false;
    m_pictureSinceLoop = false;
    GST_INFO("starting %s at %d frames a second%s",
             log::WithoutCredentials(request.videoSource).c_str(), request.captureFrameRate,
             request.recordFile.empty() ? "" : ", recording");
    PipelineFailure failure = Build(request);
    if (failure == PipelineFailure::None) {
        failure = Play();
    }
    if (failure == PipelineFailure::None && !request.recordFile.empty()) {
        failure = BeginRecording(request);
    }
    if (failure != PipelineFailure::None) {
        TearDown();
    }
    return failure;
}

bool CameraPipeline::Serves(const PipelineRequest& request) const {
    const bool withSound = request.audioSource != kNoDevice;
    return IsRunning() && request.videoSource == m_sources.videoSource &&
           request.captureFrameRate == m_sources.captureFrameRate &&
           (!withSound || (m_audioTee && request.audioSource == m_sources.audioSource));
}

std::vector<EndedRecording> CameraPipeline::Stop() {
    std::vector<EndedRecording> ended;
    if (!m_pipeline) {
        return ended;
    }
    {
        std::lock_guard lock(m_frameMutex);
        m_deliverFrames = false;
    }
    ended = EndRecordings(false);
    TearDown();
    return ended;
}

bool CameraPipeline::IsRunning() const {
    return m_running;
}

bool CameraPipeline::IsRecording() const {
    std::lock_guard lock(m_recordingsMutex);
    return m_running && !m_recordings.empty();
}

PipelineFailure CameraPipeline::Failure() const {
    std::lock_guard lock(m_busMutex);
    return m_failure;
}

std::string CameraPipeline::LastError() const {
    std::lock_guard lock(m_busMutex);
    return m_lastError;
}

void CameraPipeline::SetEndedCallback(EndedCallback ended) {
    std::lock_guard lock(m_busMutex);
    m_ended = std::move(ended);
}

// source ! videorate ! rate ! tee ! videoconvert ! videoscale ! frame ! appsink, all on the
// source's streaming thread: a hand-over to another thread would cost more than the frame's
// whole trip. Recordings take their pictures from the tee through a queue of their own.
PipelineFailure CameraPipeline::Build(const PipelineRequest& request) {
    m_videoSource =
        m_devices.CreateElement(DeviceCategory::VideoCaptureSource, request.videoSource);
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
    m_videoTee = MakeElement("tee");
    GstPtr<GstElement> convert = MakeElement("videoconvert");
    GstPtr<GstElement> scale = MakeElement("videoscale");
    GstPtr<GstElement> frameCaps = CapsFilter(ScreenFrameCaps() + "," + rate);
    GstPtr<GstElement> sink = MakeElement("appsink");
    if (!AddAll(m_pipeline.get(),
                {m_videoSource.get(), rateChange.get(), rateCaps.get(), m_videoTee.get(),
                 convert.get(), scale.get(), frameCaps.get(), sink.get()})) {
        return PipelineFailure::Other;
    }
    if (!gst_element_link(m_videoSource.get(), rateChange.get())) {
        return PipelineFailure::VideoSource;
    }
    if (!LinkAll({rateChange.get(), rateCaps.get(), m_videoTee.get(), convert.get(), scale.get(),
                  frameCaps.get(), sink.get()})) {
        return PipelineFailure::Other;
    }
    if (request.videoSource.starts_with(kClipScheme)) {
        m_clipEntry.reset(gst_element_get_static_pad(rateChange.get(), "sink"));
        m_clipSegmentSent = false;
        gst_segment_init(&m_clipSegment, GST_FORMAT_TIME);
        gst_pad_add_probe(m_clipEntry.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                          &Callbacks::OnClipData, this, nullptr);
    }

    GstAppSink* frames = GST_APP_SINK(sink.get());
    gst_app_sink_set_max_buffers(frames, kQueuedFrames);
    gst_app_sink_set_drop(frames, TRUE);
    // Synchronised, so a file source plays at its own pace instead of racing through.
    g_object_set(sink.get(), "sync", TRUE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Callbacks::OnNewSample;
    gst_app_sink_set_callbacks(frames, &callbacks, this, nullptr);

    if (request.audioSource != kNoDevice) {
        return BuildSound(request);
    }
    return PipelineFailure::None;
}

// source ! audioconvert ! audioresample ! tee: the sound is for the recordings only, and the tee
// may have nobody to feed between two of them.
PipelineFailure CameraPipeline::BuildSound(const PipelineRequest& request) {
    m_audioSource =
        m_devices.CreateElement(DeviceCategory::AudioCaptureSource, request.audioSource);
    if (!m_audioSource) {
        return PipelineFailure::AudioSource;
    }
    GstPtr<GstElement> convert = MakeElement("audioconvert");
    GstPtr<GstElement> resample = MakeElement("audioresample");
    m_audioTee = MakeElement("tee");
    if (!AddAll(m_pipeline.get(),
                {m_audioSource.get(), convert.get(), resample.get(), m_audioTee.get()})) {
        return PipelineFailure::Other;
    }
    g_object_set(m_audioTee.get(), "allow-not-linked", TRUE, nullptr);
    if (!gst_element_link(m_audioSource.get(), convert.get())) {
        return PipelineFailure::AudioSource;
    }
    return LinkAll({convert.get(), resample.get(), m_audioTee.get()}) ? PipelineFailure::None
                                                                      : PipelineFailure::Other;
}

PipelineFailure CameraPipeline::Play() {
    GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &Callbacks::OnBusMessage, this, nullptr);
    {
        std::lock_guard lock(m_frameMutex);
        m_deliverFrames = true;
    }
    m_running = true;
    GstStateChangeReturn change = GST_STATE_CHANGE_SUCCESS;
    if (m_clipEntry) {
        // A clip plays in segments that end without an end of stream (see SeekToClipStart),
        // asked for once it has prerolled. One that cannot be sought ends at its end.
        change = gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
        if (change != GST_STATE_CHANGE_FAILURE &&
            gst_element_get_state(m_pipeline.get(), nullptr, nullptr, kClipPrerollWait) ==
                GST_STATE_CHANGE_SUCCESS &&
            !gst_element_seek(
                m_pipeline.get(), 1.0, GST_FORMAT_TIME,
                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT),
                GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, 0)) {
            GST_INFO("%s cannot be sought: it ends at its end",
                     log::WithoutCredentials(m_sources.videoSource).c_str());
        }
    }
    if (change != GST_STATE_CHANGE_FAILURE) {
        change = gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
    }
    std::lock_guard lock(m_busMutex);
    if (m_failure != PipelineFailure::None) {
        return m_failure;
    }
    return change == GST_STATE_CHANGE_FAILURE ? PipelineFailure::Other : PipelineFailure::None;
}

PipelineFailure CameraPipeline::BeginRecording(const PipelineRequest& request) {
    if (!m_pipeline || !m_running) {
        return PipelineFailure::Other;
    }
    auto recording = std::make_shared<Recording>();
    recording->file = request.recordFile;
    PipelineFailure failure = BuildRecording(request, *recording);
    if (failure == PipelineFailure::None) {
        // Playing before it is linked: the tee must never push into an input that is not ready.
        if (!gst_bin_add(GST_BIN(m_pipeline.get()), recording->bin.get()) ||
            !gst_element_sync_state_with_parent(recording->bin.get())) {
            failure = PipelineFailure::Other;
        }
    }
    if (failure == PipelineFailure::None && !Attach(*recording)) {
        failure = PipelineFailure::Other;
    }
    if (failure != PipelineFailure::None) {
        GST_WARNING("recording %s could not begin", request.recordFile.c_str());
        Discard(*recording);
        return failure;
    }
    GST_INFO("recording into %s", request.recordFile.c_str());
    std::lock_guard lock(m_recordingsMutex);
    m_recordings.push_back(std::move(recording));
    return PipelineFailure::None;
}

// queue ! videoconvert ! (compressor | BGR) ! avimux ! filesink, and for sound
// queue ! audioconvert ! audioresample ! (compressor) ! avimux, inside one bin whose inputs are
// "video" and "audio".
PipelineFailure CameraPipeline::BuildRecording(const PipelineRequest& request,
                                               Recording& recording) {
    recording.bin = Sink(gst_bin_new(nullptr));
    GstPtr<GstElement> queue = MakeElement("queue");
    GstPtr<GstElement> convert = MakeElement("videoconvert");
    GstPtr<GstElement> muxer = MakeElement("avimux");
    GstPtr<GstElement> file = MakeElement("filesink");
    if (!AddAll(recording.bin.get(), {queue.get(), convert.get(), muxer.get(), file.get()}) ||
        !LinkAll({queue.get(), convert.get()}) || !LinkAll({muxer.get(), file.get()})) {
        return PipelineFailure::Other;
    }
    // Neither synchronised nor prerolled: a recording joins a pipeline that plays already. Each
    // chunk goes to the file as it comes, so a crash loses no more than the frames in flight.
    g_object_set(file.get(), "location", request.recordFile.c_str(), "sync", FALSE, "async", FALSE,
                 "buffer-mode", 2, nullptr);
    GstPtr<GstPad> written(gst_element_get_static_pad(file.get(), "sink"));
    gst_pad_add_probe(written.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Callbacks::OnFileEvent,
                      &recording, nullptr);

    const bool compressed = request.videoCompressor != kNoDevice;
    const PipelineFailure compressorFailure =
        compressed ? PipelineFailure::VideoCompressor : PipelineFailure::Other;
    GstPtr<GstElement> encoder;
    if (compressed) {
        recording.videoCompressor =
            m_devices.CreateElement(DeviceCategory::VideoCompressor, request.videoCompressor);
        encoder = Ref(recording.videoCompressor.get());
        if (encoder) {
            GuardTimestamps(encoder.get());
        }
    } else {
        // Uncompressed AVI holds 24-bit pictures as blue, green, red.
        encoder = CapsFilter("video/x-raw,format=BGR");
    }
    if (!AddAll(recording.bin.get(), {encoder.get()}) || !LinkAll({convert.get(), encoder.get()}) ||
        !LinkToMuxer(encoder.get(), muxer.get(), "video_%u")) {
        return compressorFailure;
    }
    recording.videoEntry = GhostInput(recording.bin.get(), queue.get(), "video");
    if (m_audioTee) {
        return BuildSoundBranch(request, recording, muxer.get());
    }
    return PipelineFailure::None;
}

PipelineFailure CameraPipeline::BuildSoundBranch(const PipelineRequest& request,
                                                 Recording& recording, GstElement* muxer) {
    GstPtr<GstElement> queue = MakeElement("queue");
    GstPtr<GstElement> convert = MakeElement("audioconvert");
    GstPtr<GstElement> resample = MakeElement("audioresample");
    if (!AddAll(recording.bin.get(), {queue.get(), convert.get(), resample.get()}) ||
        !LinkAll({queue.get(), convert.get(), resample.get()})) {
        return PipelineFailure::Other;
    }
    recording.audioEntry = GhostInput(recording.bin.get(), queue.get(), "audio");
    if (request.audioCompressor == kNoDevice) {
        return LinkToMuxer(resample.get(), muxer, "audio_%u") ? PipelineFailure::None
                                                              : PipelineFailure::Other;
    }
    recording.audioCompressor =
        m_devices.CreateElement(DeviceCategory::AudioCompressor, request.audioCompressor);
    if (recording.audioCompressor) {
        GuardTimestamps(recording.audioCompressor.get());
    }
    GstPtr<GstElement> encoder = Ref(recording.audioCompressor.get());
    if (!AddAll(recording.bin.get(), {encoder.get()}) ||
        !LinkAll({resample.get(), encoder.get()}) ||
        !LinkToMuxer(encoder.get(), muxer, "audio_%u")) {
        return PipelineFailure::AudioCompressor;
    }
    return PipelineFailure::None;
}

bool CameraPipeline::Attach(Recording& recording) {
    auto link = [&recording](GstElement* tee, GstPad* entry, GstPtr<GstPad>& teePad) {
        gst_pad_add_probe(entry, GST_PAD_PROBE_TYPE_BUFFER, &Callbacks::OnFirstMedia, &recording,
                          nullptr);
        teePad.reset(gst_element_request_pad_simple(tee, "src_%u"));
        return teePad && gst_pad_link(teePad.get(), entry) == GST_PAD_LINK_OK;
    };
    return link(m_videoTee.get(), recording.videoEntry.get(), recording.videoTeePad) &&
           (!recording.audioEntry ||
            link(m_audioTee.get(), recording.audioEntry.get(), recording.audioTeePad));
}

std::vector<EndedRecording> CameraPipeline::EndRecordings(bool keepNewest) {
    std::vector<std::shared_ptr<Recording>> ending;
    {
        std::lock_guard lock(m_recordingsMutex);
        const std::size_t kept = keepNewest && !m_recordings.empty() ? 1 : 0;
        const auto last = m_recordings.end() - static_cast<std::ptrdiff_t>(kept);
        std::move(m_recordings.begin(), last, std::back_inserter(ending));
        m_recordings.erase(m_recordings.begin(), last);
    }
    // All ends are in flight together: the waits overlap instead of adding up.
    for (auto& recording : ending) {
        for (GstPad* teePad : {recording->videoTeePad.get(), recording->audioTeePad.get()}) {
            if (teePad != nullptr) {
                gst_pad_add_probe(teePad, GST_PAD_PROBE_TYPE_IDLE, &Callbacks::OnTeePadIdle,
                                  new std::shared_ptr<Recording>(recording),
                                  &Callbacks::ReleaseRecording);
            }
        }
    }
    std::vector<EndedRecording> ended;
    for (auto& recording : ending) {
        ended.push_back(End(*recording));
    }
    // Whatever a recording's ends did not reach, the bin's shut-down flushes.
    for (auto& recording : ending) {
        Discard(*recording);
    }
    return ended;
}

EndedRecording CameraPipeline::End(Recording& recording) {
    std::unique_lock lock(recording.mutex);
    recording.changed.wait_for(lock, kEndOfStreamWait, [&] { return recording.fileComplete; });
    if (!recording.fileComplete) {
        log::Warning(log::Category::Record,
                     recording.file.filename().string() +
                         ": the muxer did not finish within 5 s; the file is closed without "
                         "its index");
    }
    GST_INFO("recording %s ended%s", recording.file.c_str(),
             recording.fileComplete ? "" : " without its index");
    return EndedRecording{recording.file, recording.fileComplete, recording.holdsMedia};
}

// Takes a recording's bin out of the pipeline and gives back the tees' pads.
void CameraPipeline::Discard(Recording& recording) {
    if (!recording.bin) {
        return;
    }
    // A pad whose idle moment never came (a stalled recording) is taken off here; its probe
    // is removed with the pad below.
    if (recording.videoTeePad) {
        gst_pad_unlink(recording.videoTeePad.get(), recording.videoEntry.get());
    }
    if (recording.audioTeePad) {
        gst_pad_unlink(recording.audioTeePad.get(), recording.audioEntry.get());
    }
    gst_element_set_state(recording.bin.get(), GST_STATE_NULL);
    GstObject* parent = gst_element_get_parent(recording.bin.get());
    if (parent != nullptr) {
        gst_bin_remove(GST_BIN(parent), recording.bin.get());
        gst_object_unref(parent);
    }
    for (const auto& [teePad, tee] : {std::pair(recording.videoTeePad.get(), m_videoTee.get()),
                                      std::pair(recording.audioTeePad.get(), m_audioTee.get())}) {
        if (teePad != nullptr) {
            gst_element_release_request_pad(tee, teePad);
        }
    }
    recording.bin.reset();
}

void CameraPipeline::TearDown() {
    {
        std::lock_guard lock(m_frameMutex);
        m_deliverFrames = false;
    }
    std::vector<std::shared_ptr<Recording>> left;
    {
        std::lock_guard lock(m_recordingsMutex);
        left.swap(m_recordings);
    }
    for (auto& recording : left) {
        Discard(*recording);
    }
    if (m_pipeline) {
        // Joins every streaming thread, so no callback runs after this.
        if (gst_element_set_state(m_pipeline.get(), GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE) {
            GST_WARNING_OBJECT(m_pipeline.get(), "the pipeline refused to stop");
        }
        GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    m_videoSource.reset();
    m_audioSource.reset();
    m_clipEntry.reset();
    m_videoTee.reset();
    m_audioTee.reset();
    m_pipeline.reset();
    m_running = false;
}

const std::string& CameraPipeline::DeviceAt(PipelineFailure failure) const {
    switch (failure) {
        case PipelineFailure::VideoCompressor:
            return m_sources.videoCompressor;
        case PipelineFailure::AudioSource:
            return m_sources.audioSource;
        case PipelineFailure::AudioCompressor:
            return m_sources.audioCompressor;
        case PipelineFailure::None:
        case PipelineFailure::VideoSource:
        case PipelineFailure::Other:
            break;
    }
    return m_sources.videoSource;
}

// A warning does not end the pipeline, but often says why pictures stop coming (a network
// camera's UDP packets that never arrive).
void CameraPipeline::Warn(GstMessage* message) {
    const std::string reason = MessageReason(message);
    GST_WARNING_OBJECT(GST_MESSAGE_SRC(message), "camera pipeline warning: %s", reason.c_str());
    const PipelineFailure origin = Blame(GST_MESSAGE_SRC(message));
    const std::string& device = DeviceAt(origin);
    // Our own elements' warnings (a sink's latency note on every start) are detail.
    if (origin == PipelineFailure::Other) {
        log::Detail(log::Category::Camera,
                    [&] { return log::WithoutCredentials(device) + ": " + reason; });
    } else if (SourceTroubles().IsNew(WarningKey(device), reason)) {
        log::Warning(log::Category::Camera, log::WithoutCredentials(device) + ": " + reason);
    }
}

PipelineFailure CameraPipeline::Blame(GstObject* origin) const {
    if (IsInside(origin, m_videoSource.get())) {
        return PipelineFailure::VideoSource;
    }
    if (IsInside(origin, m_audioSource.get())) {
        return PipelineFailure::AudioSource;
    }
    std::lock_guard lock(m_recordingsMutex);
    for (const auto& recording : m_recordings) {
        if (IsInside(origin, recording->videoCompressor.get())) {
            return PipelineFailure::VideoCompressor;
        }
        if (IsInside(origin, recording->audioCompressor.get())) {
            return PipelineFailure::AudioCompressor;
        }
    }
    return PipelineFailure::Other;
}

}  // namespace vyra
