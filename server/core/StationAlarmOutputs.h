#pragma once

#include <functional>
#include <memory>

#include "platform/media/SirenTone.h"
#include "server/alarm/AlarmDeliveries.h"
#include "server/core/LiveController.h"
#include "server/core/StationServices.h"

namespace vyra {

// What the station's alarm panel sounds and sends through: the deliveries, with the cameras'
// current pictures from the live engines and the siren tone on the sound output.
class StationAlarmOutputs {
public:
    StationAlarmOutputs(StationServices& services, LiveController& live);

    AlarmAlerts& Alerts() { return *m_deliveries; }
    // To be added to the panel's listeners: it takes the pictures at the intrusion itself.
    AlarmListener& IntrusionWitness() { return *m_deliveries; }
    // Hears the siren go on and off (the MQTT link publishes it). Set before the first alert.
    void SetSirenListener(std::function<void(bool on)> listener) {
        m_sirenListener = std::move(listener);
    }

private:
    SirenTone m_tone;
    std::function<void(bool on)> m_sirenListener;
    // Last: its workers use the tone and the engines until it goes.
    std::unique_ptr<AlarmDeliveries> m_deliveries;
};

}  // namespace vyra
