#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vyra {

// Where mail is handed over: smtp://host:port (STARTTLS) or smtps://host:port (TLS from the
// first byte). No user means no login.
struct SmtpServer {
    std::string url;
    std::string user;
    std::string password;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{60000};
};

struct SmtpOutcome {
    bool sent = false;
    std::string error;  // why not, in one line, without the password
};

// Hands one finished message (headers, blank line, body, CR LF line ends) to the server for
// one recipient. A login never goes out in clear: with a user, an smtp:// server must offer
// STARTTLS or nothing is sent. stop is asked now and then during the transfer; true ends it.
// Safe to call from several threads at once.
SmtpOutcome SendSmtpMail(const SmtpServer& server, const std::string& from, const std::string& to,
                         const std::string& message, const std::function<bool()>& stop = {});

}  // namespace vyra
