/*
 * Switches the tone on into a sink that plays nothing aloud, again while it is already on, then
 * off, and checks that an unknown sink leaves it off.
 */
#include "platform/media/SirenTone.h"

#include <gtest/gtest.h>

namespace vyra {
namespace {

TEST(SirenToneTest, PlaysIntoTheSinkUntilSwitchedOff) {
    SirenTone tone("fakesink");  // never heard
    std::string error;
    ASSERT_TRUE(tone.SwitchOn(error)) << error;
    EXPECT_TRUE(tone.IsOn());
    EXPECT_TRUE(tone.SwitchOn(error));
    tone.SwitchOff();
    EXPECT_FALSE(tone.IsOn());

    SirenTone missing("no-such-sink");
    EXPECT_FALSE(missing.SwitchOn(error));
    EXPECT_FALSE(missing.IsOn());
}

}  // namespace
}  // namespace vyra
