#include "platform/fetch/SmtpMail.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/fetch/CurlSetup.h"
#include "platform/log/Log.h"

namespace vyra {
namespace {

struct Upload {
    std::string_view rest;
};

std::size_t GiveMessage(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto* upload = static_cast<Upload*>(context);
    const std::size_t length = std::min(size * count, upload->rest.size());
    std::memcpy(buffer, upload->rest.data(), length);
    upload->rest.remove_prefix(length);
    return length;
}

int AskStop(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::function<bool()>*>(context);
    return (*stop && (*stop)()) ? 1 : 0;
}

}  // namespace

SmtpOutcome SendSmtpMail(const SmtpServer& server, const std::string& from, const std::string& to,
                         const std::string& message, const std::function<bool()>& stop) {
    SmtpOutcome outcome;
    const bool implicitTls = server.url.starts_with("smtps://");
    if (!implicitTls && !server.url.starts_with("smtp://")) {
        outcome.error = "the server address must start with smtp:// or smtps://";
        return outcome;
    }
    const CurlHandle handle = NewCurlHandle(outcome.error);
    if (!handle) {
        return outcome;
    }
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
        curl_slist_append(nullptr, ("<" + to + ">").c_str()), &curl_slist_free_all);
    CURL* curl = handle.get();
    Upload upload{message};
    char reason[CURL_ERROR_SIZE] = {};
    CURLcode set = CURLE_OK;
    const auto option = [&set](CURLcode code) {
        if (set == CURLE_OK) {
            set = code;
        }
    };
    option(curl_easy_setopt(curl, CURLOPT_URL, server.url.c_str()));
    option(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps"));
    option(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason));
    option(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    // Without a login nothing secret travels, so a server without TLS is taken as it is; a
    // login waits for TLS.
    const bool login = !server.user.empty();
    if (!implicitTls) {
        option(curl_easy_setopt(curl, CURLOPT_USE_SSL, login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    }
    if (login) {
        option(curl_easy_setopt(curl, CURLOPT_USERNAME, server.user.c_str()));
        option(curl_easy_setopt(curl, CURLOPT_PASSWORD, server.password.c_str()));
    }
    option(curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + from + ">").c_str()));
    option(curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get()));
    option(curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L));
    option(curl_easy_setopt(curl, CURLOPT_READFUNCTION, &GiveMessage));
    option(curl_easy_setopt(curl, CURLOPT_READDATA, &upload));
    option(
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size())));
    option(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                            static_cast<long>(server.connectTimeout.count())));
    option(
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(server.totalTimeout.count())));
    option(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    option(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AskStop));
    option(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop));
    if (set != CURLE_OK) {
        outcome.error = curl_easy_strerror(set);
        return outcome;
    }
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        outcome.error = log::OneLine(
            log::WithoutCredentials(reason[0] != '\0' ? reason : curl_easy_strerror(result)));
        return outcome;
    }
    outcome.sent = true;
    return outcome;
}

}  // namespace vyra
