#include "platform/fetch/PageFetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/fetch/CurlSetup.h"

namespace vyra {
namespace {

struct Body {
    std::string text;
    std::size_t limit = 0;
    bool tooLarge = false;
};

std::size_t TakeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* body = static_cast<Body*>(context);
    const std::size_t offered = size * count;
    // The text never outgrows the limit, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, a piece of 2 fits and a piece of 3 is refused whole.
    if (offered > body->limit - body->text.size()) {
        body->tooLarge = true;
        return 0;  // a short count ends the transfer
    }
    body->text.append(data, offered);
    return offered;
}

}  // namespace

FetchedPage FetchPage(const std::string& url, const PageFetchOptions& options) {
    FetchedPage page;
    const CurlHandle handle = NewCurlHandle(page.error);
    if (!handle) {
        return page;
    }
    CURL* curl = handle.get();
    Body body;
    body.limit = options.sizeLimit;
    char reason[CURL_ERROR_SIZE] = {};
    CURLcode set = CURLE_OK;
    const auto option = [&set](CURLcode code) {
        if (set == CURLE_OK) {
            set = code;
        }
    };
    option(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
    option(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason));
    // The page names where to go next, but only over the web: never a file, a mail or a shell
    // scheme.
    option(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    option(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    option(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
    option(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.maxRedirects));
    option(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
    option(curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L));
    option(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    option(curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str()));
    option(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                            static_cast<long>(options.connectTimeout.count())));
    option(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                            static_cast<long>(options.totalTimeout.count())));
    option(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TakeBody));
    option(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body));
    if (set != CURLE_OK) {
        page.error = curl_easy_strerror(set);
        return page;
    }

    const CURLcode result = curl_easy_perform(curl);
    if (body.tooLarge) {
        page.error = "the page is larger than " + std::to_string(options.sizeLimit) + " bytes";
        return page;
    }
    if (result != CURLE_OK) {
        page.error = reason[0] != '\0' ? reason : curl_easy_strerror(result);
        return page;
    }
    char* finalUrl = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &finalUrl) == CURLE_OK &&
        finalUrl != nullptr) {
        page.finalUrl = finalUrl;
    }
    page.body = std::move(body.text);
    page.ok = true;
    return page;
}

}  // namespace vyra
