#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vyra {

// A public page that answers a GET with a text where the first ":" is followed by the caller's
// dotted address and then "<".
inline constexpr std::string_view kDefaultAddressEchoUrl = "http://checkip.dyndns.org/";

// What the address reads as whenever it cannot be found.
inline constexpr std::string_view kFallbackAddress = "127.0.0.1";

// Only this much of the echo page is ever looked at.
inline constexpr std::size_t kAddressAnswerLimit = 512;

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{3000};
inline constexpr std::chrono::milliseconds kDefaultTotalTimeout{5000};

// Reads the dotted address out of an echo page: the text before the first ":" is skipped, then
// four numbers ended by ".", ".", "." and "<" (or the end of the text) are read the C atoi way
// and clamped to 0..255. Looks at no more than kAddressAnswerLimit bytes and stops at a NUL.
// On false the address is kFallbackAddress.
bool ParseExternalAddress(std::string_view answer, std::string& address);

// Asks an address-echo page over HTTP which address the station is seen from. The timeouts keep
// start-up from hanging on a dead network.
class ExternalAddressFinder {
public:
    explicit ExternalAddressFinder(
        std::string url = std::string(kDefaultAddressEchoUrl),
        std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout,
        std::chrono::milliseconds totalTimeout = kDefaultTotalTimeout);

    // One GET; on any failure the address is kFallbackAddress and the result false. Safe to call
    // from several threads at once.
    bool FindExternalAddress(std::string& address) const;

private:
    std::string m_url;
    std::chrono::milliseconds m_connectTimeout;
    std::chrono::milliseconds m_totalTimeout;
};

}  // namespace vyra
