#pragma once

#include <gst/gst.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/media/GstPtr.h"

// Pieces both the camera pipelines and the recording players are built from.
namespace vyra {

GstPtr<GstElement> CapsFilter(const std::string& description);

// False when an element could not be made (is null); then none is added.
bool AddAll(GstElement* bin, std::initializer_list<GstElement*> elements);

bool LinkAll(std::initializer_list<GstElement*> chain);

// Why an error or warning message was posted, in one bounded line: the error's text, then the
// element that posted it and the cause from its debug text, which names what went wrong
// ("Could not connect: Connection refused"). Addresses in it lose their user and password.
std::string MessageReason(GstMessage* message);

// The pictures for the screen: 320 x 240, square pixels (a picture of another shape is
// letterboxed), in blue, green, red unless another format is named.
std::string ScreenFrameCaps(std::string_view format = "BGR");

}  // namespace vyra
