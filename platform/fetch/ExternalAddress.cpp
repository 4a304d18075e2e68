#include "platform/fetch/ExternalAddress.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/log/Log.h"
#include "protocol/SettingsCatalogue.h"
#include "protocol/Tokens.h"

namespace vyra {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// curl_global_init is not thread-safe and must run once before any handle exists; it is never
// undone because other parts of the process may still hold handles at exit.
bool EnsureCurlReady() {
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

struct BodySink {
    std::string body;
    bool stoppedByUs = false;
};

std::size_t KeepBodyHead(char* data, std::size_t size, std::size_t count, void* context) {
    auto* sink = static_cast<BodySink*>(context);
    const std::size_t offered = size * count;
    const std::size_t room = kAddressAnswerLimit - std::min(sink->body.size(), kAddressAnswerLimit);
    const std::size_t taken = std::min(offered, room);
    sink->body.append(data, taken);
    if (sink->body.size() >= kAddressAnswerLimit && offered > 0) {
        // Anything past the limit is never looked at, so there is no point downloading it.
        // Answering with a short count makes curl end the transfer.
        sink->stoppedByUs = true;
        return 0;
    }
    return offered;
}

// Asked at every Internet apply and for the INTERNET defaults: a network that stays down is
// said once for each reason.
void TellLookupFailed(const std::string& url, const std::string& reason) {
    static log::RepeatGuard failures;
    if (failures.IsNew(url, reason)) {
        log::Warning(log::Category::Net, "the external address from " +
                                             log::WithoutCredentials(url) + " is not known (" +
                                             reason + "); " + std::string(kFallbackAddress) +
                                             " stands for it");
    }
}

}  // namespace

bool ParseExternalAddress(std::string_view answer, std::string& address) {
    address = std::string(kFallbackAddress);

    std::string_view text = answer.substr(0, std::min(answer.size(), kAddressAnswerLimit));
    text = text.substr(0, std::min(text.size(), text.find('\0')));

    TokenReader reader(text);
    std::string_view token;
    if (!reader.Next(":", token)) {
        return false;
    }
    static constexpr std::array<std::string_view, 4> kNumberEnds = {".", ".", ".", "<"};
    std::array<int, 4> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (!reader.Next(kNumberEnds[i], token)) {
            return false;
        }
        numbers[i] = std::clamp(ToInteger(token), 0, 255);
    }

    address = std::to_string(numbers[0]) + '.' + std::to_string(numbers[1]) + '.' +
              std::to_string(numbers[2]) + '.' + std::to_string(numbers[3]);
    return true;
}

ExternalAddressFinder::ExternalAddressFinder(std::string url,
                                             std::chrono::milliseconds connectTimeout,
                                             std::chrono::milliseconds totalTimeout)
    : m_url(std::move(url)), m_connectTimeout(connectTimeout), m_totalTimeout(totalTimeout) {}

bool ExternalAddressFinder::FindExternalAddress(std::string& address) const {
    address = std::string(kFallbackAddress);
    if (!EnsureCurlReady()) {
        TellLookupFailed(m_url, "libcurl cannot be started");
        return false;
    }
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        TellLookupFailed(m_url, "libcurl cannot be started");
        return false;
    }
    char reason[CURL_ERROR_SIZE] = {};

    BodySink sink;
    const std::string userAgent(kProductTitle);
    CURL* curl = handle.get();
    bool configured = true;
    const auto set = [&configured](CURLcode code) { configured = configured && code == CURLE_OK; };
    set(curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason));
    set(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str()));
    // The echo page must see the station's own address, never a proxy's from the environment.
    set(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(curl, CURLOPT_NOPROXY, "*"));
    set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
    // Signals would disturb the rest of the process and break the timeouts off the main thread.
    set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L));
    set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(m_connectTimeout.count())));
    set(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_totalTimeout.count())));
    set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepBodyHead));
    set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink));
    if (!configured) {
        TellLookupFailed(m_url, "the transfer cannot be set up");
        return false;
    }

    const CURLcode result = curl_easy_perform(curl);
    const bool fetched = result == CURLE_OK || (result == CURLE_WRITE_ERROR && sink.stoppedByUs);
    if (!fetched) {
        TellLookupFailed(m_url,
                         log::OneLine(reason[0] != '\0' ? reason : curl_easy_strerror(result)));
        return false;
    }
    if (!ParseExternalAddress(sink.body, address)) {
        TellLookupFailed(m_url, "the answer holds no address");
        return false;
    }
    return true;
}

}  // namespace vyra
