#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vyra {

// A page larger than this is refused rather than read.
inline constexpr std::size_t kPageSizeLimit = 1024 * 1024;

struct PageFetchOptions {
    std::string userAgent;
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds totalTimeout{15000};
    std::size_t sizeLimit = kPageSizeLimit;
    long maxRedirects = 5;
};

struct FetchedPage {
    bool ok = false;
    std::string body;
    std::string finalUrl;  // where the redirects led
    std::string error;     // why it failed, in one line
};

// GETs an http or https URL, following redirects to http and https only. A failure (no
// connection, a time-out, an HTTP error status, a page over the size limit, another scheme)
// comes back with the reason. Safe to call from several threads at once.
FetchedPage FetchPage(const std::string& url, const PageFetchOptions& options = {});

}  // namespace vyra
