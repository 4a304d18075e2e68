#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace vyra {

// curl_global_init, once for the process, before any handle exists; what it returned.
CURLcode PrepareCurl();

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
// A new easy handle, libcurl prepared first; null with the reason when there is none.
CurlHandle NewCurlHandle(std::string& error);

}  // namespace vyra
