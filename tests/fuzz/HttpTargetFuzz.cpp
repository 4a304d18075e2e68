// The target finder on a real program folder that holds a page, the program, a settings file, a
// file outside it and symbolic links both ways: whatever the request names, a file that is sent
// is one the station serves and lies right inside the program folder, and its bytes are never
// the program's, the settings' or the outside file's.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/net/HttpRequest.h"
#include "tests/fuzz/FuzzCheck.h"

using vyra::fuzz::Check;

namespace fs = std::filesystem;

namespace {

struct Site {
    fs::path top;
    vyra::HttpSite site;

    Site() {
        top = fs::temp_directory_path() / ("vyra-http-fuzz-" + std::to_string(::getpid()));
        const fs::path program = top / "program";
        fs::create_directories(program / "Settings");
        std::ofstream(program / "index.htm") << "<html></html>";
        std::ofstream(program / "VyraClient.cab") << "cab";
        std::ofstream(program / "VyraServer") << "program";
        std::ofstream(program / "Settings" / "PASSWORDValue.ini") << "3172\r\n";
        std::ofstream(top / "outside.txt") << "outside";
        std::error_code error;
        fs::create_symlink(top / "outside.txt", program / "outside.htm", error);
        fs::create_symlink(program / "Settings" / "PASSWORDValue.ini", program / "code.htm", error);
        fs::create_symlink(top / "outside.txt", program / "live.htm", error);
        fs::create_directory_symlink(top, program / "up", error);
        site.programFolder = program;
        site.host = "127.0.0.1";
        site.port = 80;
    }
    ~Site() {
        std::error_code error;
        fs::remove_all(top, error);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Site site;
    // The input is what follows the method: the target, maybe a version and headers.
    std::string request = "GET ";
    request.append(reinterpret_cast<const char*>(data), size);
    request.append("\r\n\r\n");
    vyra::HttpParseResult parsed = vyra::ParseHttpRequest(request);
    if (parsed.status != vyra::HttpParseStatus::Complete) {
        return 0;
    }
    vyra::HttpReply reply = vyra::AnswerHttpRequest(parsed.request, site.site, 1'800'000'000);
    Check(!reply.head.empty());
    if (reply.sendFile) {
        std::error_code error;
        const fs::path real = fs::canonical(parsed.request.fullPath, error);
        Check(!error && real.parent_path() == fs::canonical(site.site.programFolder));
        Check(real.filename() == "index.htm" || real.filename() == "VyraClient.cab");
        Check(vyra::IsServedFile(parsed.request.fullPath.filename().string()));
    }
    return 0;
}
