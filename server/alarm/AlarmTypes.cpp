/*
 * Turns alarm states into their stored text and back through one table, so both directions keep
 * the same spelling.
 */
#include "server/alarm/AlarmTypes.h"

#include <array>
#include <utility>

namespace vyra {
namespace {

constexpr std::array<std::pair<AlarmState, std::string_view>, 4> kStateTexts = {{
    {AlarmState::Disarmed, "DISARMED"},
    {AlarmState::Arming, "ARMING"},
    {AlarmState::Armed, "ARMED"},
    {AlarmState::Intruder, "INTRUDER"},
}};

}  // namespace

std::string_view AlarmStateText(AlarmState state) {
    for (const auto& [candidate, text] : kStateTexts) {
        if (candidate == state) {
            return text;
        }
    }
    // Not reached for the four named states; a value outside the enum reads as disarmed.
    return "DISARMED";
}

std::optional<AlarmState> ParseAlarmState(std::string_view text) {
    // The factory value is empty, and means the panel was never armed.
    if (text.empty()) {
        return AlarmState::Disarmed;
    }
    // The match is exact, so "ARMED" gives Armed while "armed" gives nothing.
    for (const auto& [state, stateText] : kStateTexts) {
        if (stateText == text) {
            return state;
        }
    }
    return std::nullopt;
}

}  // namespace vyra
