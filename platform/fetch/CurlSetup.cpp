#include "platform/fetch/CurlSetup.h"

#include <mutex>

namespace vyra {

// curl_global_init is not thread-safe; it is never undone, since other parts of the process may
// hold handles until exit.
CURLcode PrepareCurl() {
    static std::once_flag prepared;
    static CURLcode outcome = CURLE_FAILED_INIT;
    std::call_once(prepared, [] { outcome = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return outcome;
}

CurlHandle NewCurlHandle(std::string& error) {
    if (const CURLcode prepared = PrepareCurl(); prepared != CURLE_OK) {
        error = curl_easy_strerror(prepared);
        return CurlHandle(nullptr, &curl_easy_cleanup);
    }
    CurlHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) {
        error = "cannot start a libcurl transfer";
    }
    return handle;
}

}  // namespace vyra
