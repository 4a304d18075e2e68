#include <gtest/gtest.h>

#include "server/alarm/AlarmTypes.h"

namespace vyra {
namespace {

TEST(AlarmTypes, StateTextsReadBackAndAnythingElseIsNoState) {
    for (AlarmState state :
         {AlarmState::Disarmed, AlarmState::Arming, AlarmState::Armed, AlarmState::Intruder}) {
        EXPECT_EQ(ParseAlarmState(AlarmStateText(state)), state) << AlarmStateText(state);
    }
    EXPECT_EQ(ParseAlarmState(""), AlarmState::Disarmed);
    for (const char* text : {"armed", " ARMED", "ARMED ", "ON", "0"}) {
        EXPECT_EQ(ParseAlarmState(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace vyra
