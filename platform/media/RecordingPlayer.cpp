#include "platform/media/RecordingPlayer.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/media/MediaLog.h"
#include "platform/media/PipelineParts.h"
#include "protocol/Cameras.h"

namespace vyra {

namespace {

// A recording that cannot be played is said once per reason, however often it is asked for.
log::RepeatGuard& FileTroubles() {
    static log::RepeatGuard troubles;
    return troubles;
}

void TellTrouble(const std::string& file, const std::string& reason) {
    if (FileTroubles().IsNew(file, reason)) {
        log::Warning(log::Category::Playback, file + " cannot be played: " + reason);
    }
}

// A file that has not prerolled by then never will: it is not played.
constexpr auto kOpenWait = std::chrono::seconds(5);
constexpr GstSeekFlags kAccurateFlush =
    static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
// A picture's start worked out in whole nanoseconds may fall this far short of its time stamp.
constexpr GstClockTime kRoundingSlack = GST_USECOND;
// Pictures kept for reuse: the one shown, the ones on their way to viewers, and the next.
constexpr std::size_t kPooledPictures = 6;

// The start of the picture the time falls in, at a constant frame rate (numerator > 0).
GstClockTime PictureStart(GstClockTime time, gint rateNumerator, gint rateDenominator) {
    const auto pictures = static_cast<guint64>(rateNumerator);
    const guint64 span = GST_SECOND * static_cast<guint64>(rateDenominator);
    return gst_util_uint64_scale(gst_util_uint64_scale(time, pictures, span), span, pictures);
}

}  // namespace

struct RecordingPlayer::Impl {
    enum class Preroll { Waiting, Done, Failed };

    Impl(PictureCallback onPicture, EndCallback onEnd)
        : m_onPicture(std::move(onPicture)), m_onEnd(std::move(onEnd)) {}

    bool Start(const std::filesystem::path& file, std::chrono::milliseconds position, double rate,
               bool playing);
    bool Build(const std::filesystem::path& file);
    bool WaitForPreroll();
    void ReadStreamFacts();
    bool SeekTo(GstClockTime target, double rate, bool showAgain);
    GstClockTime Target(std::chrono::milliseconds position);
    bool SetRate(double rate);
    bool SetState(GstState state);
    std::chrono::milliseconds PositionOf(GstSample* sample, GstClockTime pts) const;
    void Deliver(GstPtr<GstSample> sample);
    std::shared_ptr<std::uint8_t[]> FreePicture();
    bool ToBgr(GstSample* sample, std::uint8_t* bgr);
    void TellEnd(bool failed, const std::string& reason);
    void Fail(const std::string& reason);
    void TearDown();

    static void OnDemuxerPad(GstElement*, GstPad* pad, gpointer data);
    static void OnDemuxerDone(GstElement*, gpointer data);
    static void OnDecoderPad(GstElement*, GstPad* pad, gpointer data);
    static void OnDecoderPart(GstBin*, GstBin*, GstElement* element, gpointer);
    static GstFlowReturn OnPreroll(GstAppSink* sink, gpointer data) noexcept;
    static GstFlowReturn OnSample(GstAppSink* sink, gpointer data) noexcept;
    static GstPadProbeReturn OnSinkEvent(GstPad*, GstPadProbeInfo* info, gpointer data);
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data);

    const PictureCallback m_onPicture;
    const EndCallback m_onEnd;
    std::string m_file;  // the name of the one open, for the log

    // The caller's: streaming threads only use the elements while the pipeline runs.
    GstPtr<GstElement> m_pipeline;
    GstPtr<GstElement> m_decoder;  // takes the demuxer's first picture stream
    GstPtr<GstElement> m_convert;  // takes the decoder's pictures
    double m_rate = 1.0;
    std::atomic<bool> m_open{false};
    std::atomic<std::int64_t> m_durationMs{0};
    std::atomic<double> m_frameRate{0.0};

    // Shared with the streaming threads. The callbacks are called with it held, so that once
    // delivery is switched off no callback runs or will run.
    std::mutex m_mutex;
    std::condition_variable m_prerolled;
    Preroll m_preroll = Preroll::Waiting;
    bool m_videoLinked = false;
    gint m_rateNumerator = 0;  // the pictures' frame rate; 0 while not known
    gint m_rateDenominator = 1;
    bool m_deliver = false;  // pictures and ends go to the callbacks
    // Whether the current segment has had a picture (shown or not); it has an end of its own.
    bool m_pictureInSegment = false;
    bool m_endTold = false;
    bool m_failed = false;  // for good: the end callback has been told or Open fails
    // The last picture delivered. A flushing seek back to it (a rate change) prerolls it again,
    // and going from paused to playing renders the prerolled picture once more: neither is a
    // new picture. A seek the caller asked for shows its picture even when it is the same one.
    GstClockTime m_shownPts = GST_CLOCK_TIME_NONE;
    bool m_showAgainAfterFlush = false;
    std::vector<std::shared_ptr<std::uint8_t[]>> m_pictures;  // under the mutex
};

RecordingPlayer::RecordingPlayer(PictureCallback onPicture, EndCallback onEnd)
    : m_impl(std::make_unique<Impl>(std::move(onPicture), std::move(onEnd))) {
    EnsureGstreamer();
}

RecordingPlayer::~RecordingPlayer() {
    Close();
}

bool RecordingPlayer::Open(const std::filesystem::path& file, std::chrono::milliseconds position,
                           double rate, bool playing) {
    Close();
    if (rate <= 0.0 || !m_impl->Start(file, position, rate, playing)) {
        m_impl->TearDown();
        return false;
    }
    GST_INFO("playing %s from %lld ms at %g%s", file.c_str(),
             static_cast<long long>(position.count()), rate, playing ? "" : ", paused");
    return true;
}

bool RecordingPlayer::Seek(std::chrono::milliseconds position) {
    return IsOpen() && m_impl->SeekTo(m_impl->Target(position), m_impl->m_rate, true);
}

bool RecordingPlayer::SetRate(double rate) {
    return IsOpen() && rate > 0.0 && m_impl->SetRate(rate);
}

bool RecordingPlayer::Pause() {
    return IsOpen() && m_impl->SetState(GST_STATE_PAUSED);
}

bool RecordingPlayer::Resume() {
    return IsOpen() && m_impl->SetState(GST_STATE_PLAYING);
}

void RecordingPlayer::Close() {
    m_impl->TearDown();
}

bool RecordingPlayer::IsOpen() const {
    return m_impl->m_open;
}

std::chrono::milliseconds RecordingPlayer::Duration() const {
    return std::chrono::milliseconds(m_impl->m_durationMs.load());
}

double RecordingPlayer::FrameRate() const {
    return m_impl->m_frameRate;
}

// Prerolls the file's start without showing it, to learn its length and frame rate, then seeks
// to the position with the callbacks switched on.
bool RecordingPlayer::Impl::Start(const std::filesystem::path& file,
                                  std::chrono::milliseconds position, double rate, bool playing) {
    {
        std::lock_guard lock(m_mutex);
        m_preroll = Preroll::Waiting;
        m_videoLinked = false;
        m_rateNumerator = 0;
        m_pictureInSegment = false;
        m_endTold = false;
        m_failed = false;
    }
    m_file = file.filename().string();
    if (!Build(file)) {
        TellTrouble(m_file, "its pipeline cannot be built");
        return false;
    }
    if (!WaitForPreroll()) {
        std::lock_guard lock(m_mutex);
        // A failure the bus reported has been said already.
        if (!m_failed) {
            TellTrouble(m_file, m_preroll == Preroll::Waiting ? "not ready within 5 s"
                                                              : "no picture at its start");
        }
        return false;
    }
    ReadStreamFacts();
    m_rate = rate;
    {
        std::lock_guard lock(m_mutex);
        m_deliver = true;
    }
    if (!SeekTo(Target(position), rate, true) || (playing && !SetState(GST_STATE_PLAYING))) {
        // Open fails only while the end callback has told nothing.
        std::lock_guard lock(m_mutex);
        if (!m_endTold) {
            m_deliver = false;
            if (!m_failed) {
                TellTrouble(m_file, "the pipeline refused to seek or play");
            }
            return false;
        }
    }
    m_open = true;
    return true;
}

// filesrc ! avidemux, whose first picture stream goes to decodebin ! videoconvertscale ! screen
// caps ! appsink, all on the demuxer's streaming thread. The sound streams stay unlinked: the
// demuxer skips them and goes on with the pictures.
bool RecordingPlayer::Impl::Build(const std::filesystem::path& file) {
    m_pipeline = Sink(gst_pipeline_new(nullptr));
    GstPtr<GstElement> source = MakeElement("filesrc");
    GstPtr<GstElement> demuxer = MakeElement("avidemux");
    m_decoder = MakeElement("decodebin");
    m_convert = MakeElement("videoconvertscale");
    // Planar 4:2:0, what the decoders give: converted to blue, green, red on delivery.
    GstPtr<GstElement> frameCaps = CapsFilter(ScreenFrameCaps("I420"));
    GstPtr<GstElement> sink = MakeElement("appsink");
    if (!AddAll(m_pipeline.get(), {source.get(), demuxer.get(), m_decoder.get(), m_convert.get(),
                                   frameCaps.get(), sink.get()}) ||
        !LinkAll({source.get(), demuxer.get()}) ||
        !LinkAll({m_convert.get(), frameCaps.get(), sink.get()})) {
        return false;
    }
    g_object_set(source.get(), "location", file.c_str(), nullptr);
    g_signal_connect(demuxer.get(), "pad-added", G_CALLBACK(&OnDemuxerPad), this);
    g_signal_connect(demuxer.get(), "no-more-pads", G_CALLBACK(&OnDemuxerDone), this);
    g_signal_connect(m_decoder.get(), "pad-added", G_CALLBACK(&OnDecoderPad), this);
    g_signal_connect(m_decoder.get(), "deep-element-added", G_CALLBACK(&OnDecoderPart), nullptr);

    // Synchronised: forward play goes at the clock's pace, times the rate.
    g_object_set(sink.get(), "sync", TRUE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = &OnPreroll;
    callbacks.new_sample = &OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);
    GstPtr<GstPad> input(gst_element_get_static_pad(sink.get(), "sink"));
    gst_pad_add_probe(input.get(),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_FLUSH |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &OnSinkEvent, this, nullptr);

    GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &OnBusMessage, this, nullptr);
    return SetState(GST_STATE_PAUSED);
}

// A preroll without a picture is a file without one.
bool RecordingPlayer::Impl::WaitForPreroll() {
    std::unique_lock lock(m_mutex);
    m_prerolled.wait_for(lock, kOpenWait, [&] { return m_preroll != Preroll::Waiting; });
    return m_preroll == Preroll::Done && m_pictureInSegment && !m_failed;
}

void RecordingPlayer::Impl::ReadStreamFacts() {
    gint64 length = 0;
    if (gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &length) && length > 0) {
        m_durationMs = length / static_cast<gint64>(GST_MSECOND);
    }
    GstPtr<GstPad> output(gst_element_get_static_pad(m_convert.get(), "src"));
    GstPtr<GstCaps> caps(output ? gst_pad_get_current_caps(output.get()) : nullptr);
    const GstStructure* facts = caps ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    gint numerator = 0;
    gint denominator = 0;
    if (facts != nullptr &&
        gst_structure_get_fraction(facts, "framerate", &numerator, &denominator) && numerator > 0 &&
        denominator > 0) {
        m_frameRate = static_cast<double>(numerator) / denominator;
        std::lock_guard lock(m_mutex);
        m_rateNumerator = numerator;
        m_rateDenominator = denominator;
    }
}

// Accurate: the demuxer starts at the key picture before the target and the decoder drops the
// pictures that end before it, so the first one shown is the one the target falls in.
bool RecordingPlayer::Impl::SeekTo(GstClockTime target, double rate, bool showAgain) {
    {
        std::lock_guard lock(m_mutex);
        if (m_failed) {
            return false;
        }
        m_showAgainAfterFlush = showAgain;
    }
    return gst_element_seek(m_pipeline.get(), rate, GST_FORMAT_TIME, kAccurateFlush,
                            GST_SEEK_TYPE_SET, static_cast<gint64>(target), GST_SEEK_TYPE_NONE, 0);
}

// A position names a whole millisecond, so a picture that begins anywhere in it is "at" it: the
// positions handed out (rounded down) lead back to their own pictures. Past the end it is the
// last picture. The target is just after its picture's start, where no rounding can move it
// into the picture before.
GstClockTime RecordingPlayer::Impl::Target(std::chrono::milliseconds position) {
    GstClockTime target =
        static_cast<GstClockTime>(std::max<std::int64_t>(0, position.count()) + 1) * GST_MSECOND -
        1;
    const auto length = static_cast<GstClockTime>(m_durationMs.load()) * GST_MSECOND;
    if (length > GST_MSECOND) {
        target = std::min(target, length - GST_MSECOND);
    }
    std::lock_guard lock(m_mutex);
    return m_rateNumerator > 0
               ? PictureStart(target, m_rateNumerator, m_rateDenominator) + kRoundingSlack
               : target;
}

// From the picture shown, which the new segment prerolls again without showing it.
bool RecordingPlayer::Impl::SetRate(double rate) {
    GstClockTime from = GST_CLOCK_TIME_NONE;
    {
        std::lock_guard lock(m_mutex);
        from = m_shownPts;
    }
    gint64 now = 0;
    if (!GST_CLOCK_TIME_IS_VALID(from)) {
        from = gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &now) && now > 0
                   ? static_cast<GstClockTime>(now)
                   : 0;
    }
    if (!SeekTo(from, rate, false)) {
        return false;
    }
    m_rate = rate;
    return true;
}

bool RecordingPlayer::Impl::SetState(GstState state) {
    return gst_element_set_state(m_pipeline.get(), state) != GST_STATE_CHANGE_FAILURE;
}

// The picture's time in the file: its stamp in the stream's own time, whichever seek or rate the
// segment came from. The decoder moves the stamp of the picture a seek lands in up to the
// seek's target, so the time goes back to the start of its picture.
std::chrono::milliseconds RecordingPlayer::Impl::PositionOf(GstSample* sample,
                                                            GstClockTime pts) const {
    const GstSegment* segment = gst_sample_get_segment(sample);
    guint64 time = pts;
    if (segment != nullptr && segment->format == GST_FORMAT_TIME &&
        gst_segment_to_stream_time_full(segment, GST_FORMAT_TIME, pts, &time) != 1) {
        time = 0;
    }
    if (!GST_CLOCK_TIME_IS_VALID(time)) {
        time = 0;
    }
    if (m_rateNumerator > 0) {
        time = PictureStart(time + kRoundingSlack, m_rateNumerator, m_rateDenominator);
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(time / GST_MSECOND));
}

void RecordingPlayer::Impl::Deliver(GstPtr<GstSample> sample) {
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
    if (buffer == nullptr) {
        return;
    }
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    std::lock_guard lock(m_mutex);
    m_pictureInSegment = true;
    if (!m_deliver || (GST_CLOCK_TIME_IS_VALID(pts) && pts == m_shownPts)) {
        return;
    }
    const std::chrono::milliseconds position = PositionOf(sample.get(), pts);
    // A picture of its own, as whoever shows it may keep it after the next one came.
    const std::shared_ptr<std::uint8_t[]> bgr = FreePicture();
    if (!ToBgr(sample.get(), bgr.get())) {
        return;
    }
    m_shownPts = pts;
    if (m_onPicture) {
        m_onPicture(position, bgr.get(), kFrameBytes, bgr);
    }
}

// One that nobody holds any more, or a new one: the same few are used over and over, which
// spares the allocator a picture-sized block per picture.
std::shared_ptr<std::uint8_t[]> RecordingPlayer::Impl::FreePicture() {
    for (const auto& picture : m_pictures) {
        // Only the pool can hand out new holders, so a picture held by the pool alone stays free.
        if (picture.use_count() == 1) {
            return picture;
        }
    }
    auto picture = std::make_shared_for_overwrite<std::uint8_t[]>(kFrameBytes);
    if (m_pictures.size() < kPooledPictures) {
        m_pictures.push_back(picture);
    }
    return picture;
}

bool RecordingPlayer::Impl::ToBgr(GstSample* sample, std::uint8_t* bgr) {
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (caps == nullptr || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420 ||
        GST_VIDEO_INFO_WIDTH(&info) != kFrameWidth ||
        GST_VIDEO_INFO_HEIGHT(&info) != kFrameHeight) {
        return false;
    }
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        return false;
    }
    // Decoders give video-range pixels; a JPEG-style stream is the exception.
    const GstVideoColorimetry& colours = GST_VIDEO_INFO_COLORIMETRY(&info);
    const bool full = colours.range == GST_VIDEO_COLOR_RANGE_0_255;
    const bool hd = colours.matrix == GST_VIDEO_COLOR_MATRIX_BT709;
    const libyuv::YuvConstants* matrix =
        hd ? (full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants)
           : (full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants);
    // libyuv's RGB24 lies in memory as blue, green, red.
    const bool converted =
        libyuv::I420ToRGB24Matrix(
            static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
            GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
            static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
            GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1),
            static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)),
            GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2), bgr, static_cast<int>(kFrameRowBytes), matrix,
            kFrameWidth, kFrameHeight) == 0;
    gst_video_frame_unmap(&frame);
    return converted;
}

// With the mutex held.
void RecordingPlayer::Impl::TellEnd(bool failed, const std::string& reason) {
    if (!m_deliver || m_endTold) {
        return;
    }
    m_endTold = true;
    if (m_onEnd) {
        m_onEnd(failed, reason);
    }
}

void RecordingPlayer::Impl::Fail(const std::string& reason) {
    std::lock_guard lock(m_mutex);
    if (m_failed) {
        return;
    }
    m_failed = true;
    TellTrouble(m_file, reason);
    if (m_preroll == Preroll::Waiting) {
        m_preroll = Preroll::Failed;
        m_prerolled.notify_all();
    }
    TellEnd(true, reason);
}

void RecordingPlayer::Impl::TearDown() {
    m_open = false;
    {
        std::lock_guard lock(m_mutex);
        m_deliver = false;
        m_shownPts = GST_CLOCK_TIME_NONE;
    }
    if (m_pipeline) {
        // Joins every streaming thread.
        SetState(GST_STATE_NULL);
        GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    m_convert.reset();
    m_decoder.reset();
    m_pipeline.reset();
    m_durationMs = 0;
    m_frameRate = 0.0;
}

void RecordingPlayer::Impl::OnDemuxerPad(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstPtr<gchar> name(gst_pad_get_name(pad));
    if (name == nullptr || !std::string_view(name.get()).starts_with("video_")) {
        return;
    }
    GstPtr<GstPad> input(gst_element_get_static_pad(self->m_decoder.get(), "sink"));
    if (gst_pad_is_linked(input.get()) || gst_pad_link(pad, input.get()) != GST_PAD_LINK_OK) {
        return;
    }
    std::lock_guard lock(self->m_mutex);
    self->m_videoLinked = true;
}

void RecordingPlayer::Impl::OnDemuxerDone(GstElement*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    bool withPictures = false;
    {
        std::lock_guard lock(self->m_mutex);
        withPictures = self->m_videoLinked;
    }
    if (!withPictures) {
        self->Fail("no pictures in the file");
    }
}

void RecordingPlayer::Impl::OnDecoderPad(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstPtr<GstPad> input(gst_element_get_static_pad(self->m_convert.get(), "sink"));
    if (!gst_pad_is_linked(input.get()) && gst_pad_link(pad, input.get()) != GST_PAD_LINK_OK) {
        // The preroll then finds no picture, and the file is said not to play.
        GST_WARNING_OBJECT(pad, "the decoded pictures cannot be linked to the converter");
    }
}

// Sixteen players decode side by side, each at a modest size: one thread per decoder costs less
// than the decoders' own thread pools, which wake several threads for every picture.
void RecordingPlayer::Impl::OnDecoderPart(GstBin*, GstBin*, GstElement* element, gpointer) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads") != nullptr) {
        g_object_set(element, "max-threads", 1, nullptr);
    }
}

// Paused, the one picture comes as the preroll; playing, each comes when it is due.
GstFlowReturn RecordingPlayer::Impl::OnPreroll(GstAppSink* sink, gpointer data) noexcept {
    static_cast<Impl*>(data)->Deliver(GstPtr<GstSample>(gst_app_sink_pull_preroll(sink)));
    return GST_FLOW_OK;
}

GstFlowReturn RecordingPlayer::Impl::OnSample(GstAppSink* sink, gpointer data) noexcept {
    static_cast<Impl*>(data)->Deliver(GstPtr<GstSample>(gst_app_sink_pull_sample(sink)));
    return GST_FLOW_OK;
}

// On the streaming thread, in order with the pictures. A seek's flush begins a segment with an
// end of its own. A segment that ends without a single picture (a seek into a file cut short)
// has nothing to wait for: its end is told at once, paused or not; any other end is told by
// the bus once its last picture was due.
GstPadProbeReturn RecordingPlayer::Impl::OnSinkEvent(GstPad*, GstPadProbeInfo* info,
                                                     gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
    std::lock_guard lock(self->m_mutex);
    if (type == GST_EVENT_FLUSH_STOP) {
        if (self->m_showAgainAfterFlush) {
            self->m_shownPts = GST_CLOCK_TIME_NONE;
        }
        self->m_pictureInSegment = false;
        self->m_endTold = self->m_failed;
    } else if (type == GST_EVENT_EOS && !self->m_pictureInSegment) {
        self->TellEnd(false, std::string());
    }
    return GST_PAD_PROBE_OK;
}

// Nobody pops the bus, so nothing may stay on it: every message is dropped here, and a dropped
// message is the handler's to release.
GstBusSyncReply RecordingPlayer::Impl::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const GstPtr<GstMessage> dropped(message);
    const bool fromPipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(self->m_pipeline.get());
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        const std::string reason = MessageReason(message);
        GST_WARNING_OBJECT(GST_MESSAGE_SRC(message), "playback failed: %s", reason.c_str());
        self->Fail(reason.empty() ? "the file could not be played" : reason);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
        const std::string reason = MessageReason(message);
        GST_WARNING_OBJECT(GST_MESSAGE_SRC(message), "playback warning: %s", reason.c_str());
        log::Detail(log::Category::Playback, [&] { return self->m_file + ": " + reason; });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE && fromPipeline) {
        std::lock_guard lock(self->m_mutex);
        if (self->m_preroll == Preroll::Waiting) {
            self->m_preroll = Preroll::Done;
            self->m_prerolled.notify_all();
        }
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS && fromPipeline) {
        std::lock_guard lock(self->m_mutex);
        self->TellEnd(false, std::string());
    }
    return GST_BUS_DROP;
}

}  // namespace vyra
