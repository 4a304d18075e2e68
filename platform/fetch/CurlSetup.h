#pragma once

#include <curl/curl.h>

namespace vyra {

// curl_global_init, once for the process, before any handle exists; what it returned.
CURLcode PrepareCurl();

}  // namespace vyra
