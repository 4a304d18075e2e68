#include "server/net/LivePage.h"

#include "server/net/ViewerPage.h"

// The page's source file goes into the program as it is (VYRA_LIVE_PAGE_SOURCE is its path).
asm(".section .rodata\n"
    ".global vyra_live_page_begin\n"
    "vyra_live_page_begin:\n"
    ".incbin \"" VYRA_LIVE_PAGE_SOURCE
    "\"\n"
    ".global vyra_live_page_end\n"
    "vyra_live_page_end:\n"
    ".previous\n");

extern "C" const char vyra_live_page_begin[];
extern "C" const char vyra_live_page_end[];

namespace vyra {

std::string_view LivePageText() {
    return std::string_view(vyra_live_page_begin,
                            static_cast<std::size_t>(vyra_live_page_end - vyra_live_page_begin));
}

bool WriteLivePage(const std::filesystem::path& page, std::recursive_mutex& pageLock) {
    return ReplacePageFile(page, LivePageText(), pageLock);
}

}  // namespace vyra
