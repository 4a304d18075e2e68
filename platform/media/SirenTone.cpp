/*
 * Sounds a steady 880 Hz tone through a GStreamer pipeline that is built afresh at each switch-on
 * and dropped at switch-off. Whether a pipeline is held is the whole on/off state, guarded by one
 * lock.
 */
#include "platform/media/SirenTone.h"

#include <utility>

namespace vyra {

SirenTone::SirenTone(std::string sinkFactory) : m_sinkFactory(std::move(sinkFactory)) {}

SirenTone::~SirenTone() {
    SwitchOff();
}

bool SirenTone::SwitchOn(std::string& error) {
    const std::lock_guard lock(m_lock);
    // Already on: the running tone is left alone and the error text untouched.
    if (m_pipeline) {
        return true;
    }
    EnsureGstreamer();
    auto pipeline = Sink(gst_pipeline_new("siren"));
    auto source = MakeElement("audiotestsrc");
    auto convert = MakeElement("audioconvert");
    auto sink = MakeElement(m_sinkFactory.c_str());
    if (!pipeline || !source || !convert || !sink) {
        error = "the elements for a tone are not installed (" + m_sinkFactory + ")";
        return false;
    }
    // A live source, so a sink that does not sync (fakesink) is not handed tone as fast as the
    // processor can make it.
    g_object_set(source.get(), "wave", 0, "freq", 880.0, "volume", 0.8, "is-live", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), convert.get(), sink.get(), nullptr);
    if (!gst_element_link_many(source.get(), convert.get(), sink.get(), nullptr)) {
        error = "the tone cannot reach " + m_sinkFactory;
        return false;
    }
    // Only an immediate refusal fails here; a change still under way (ASYNC) counts as on.
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        error = "the sound output refused the tone";
        return false;
    }
    // Kept only now, so after a failure IsOn stays false and the next call starts over.
    m_pipeline = std::move(pipeline);
    return true;
}

void SirenTone::SwitchOff() {
    GstPtr<GstElement> pipeline;
    {
        const std::lock_guard lock(m_lock);
        pipeline = std::move(m_pipeline);
    }
    // Stopped outside the lock, as going to NULL waits for the streaming threads.
    if (pipeline) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
}

bool SirenTone::IsOn() const {
    const std::lock_guard lock(m_lock);
    return m_pipeline != nullptr;
}

}  // namespace vyra
