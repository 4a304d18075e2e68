#pragma once

#include <gst/gst.h>

#include <mutex>
#include <string>

#include "platform/media/GstPtr.h"

namespace vyra {

// A steady warning tone on the sound output while switched on. The sink is the default audio
// output; tests name "fakesink" so that nothing is heard.
class SirenTone {
public:
    explicit SirenTone(std::string sinkFactory = "autoaudiosink");
    ~SirenTone();
    SirenTone(const SirenTone&) = delete;
    SirenTone& operator=(const SirenTone&) = delete;

    // False, with the reason, when the tone cannot be played (no sound output). Switching on
    // what is on, or off what is off, changes nothing. Safe from any thread.
    bool SwitchOn(std::string& error);
    void SwitchOff();
    bool IsOn() const;

private:
    std::string m_sinkFactory;
    mutable std::mutex m_lock;
    GstPtr<GstElement> m_pipeline;
};

}  // namespace vyra
