#pragma once

#include <gst/gst.h>

#include "platform/log/Log.h"

// Our pipelines' own GStreamer debug category, "vyra": GST_DEBUG=vyra:5 shows what they do
// beside the elements' own detail. Only for this library's .cpp files: it sets the category
// that GST_DEBUG, GST_INFO ... write to.
GST_DEBUG_CATEGORY_EXTERN(vyra_media_debug);
#define GST_CAT_DEFAULT vyra_media_debug
