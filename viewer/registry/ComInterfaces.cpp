/*
 * Formats a result as eight hexadecimal digits; the unsigned cast turns E_FAIL into "0x80004005".
 */
#include "viewer/registry/ComInterfaces.h"

#include <cstdio>

namespace vyra::com {

std::string FormatResult(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace vyra::com
