// Error texts from the C library's strerror_r.
#include "platform/errortext.h"

#include <array>
#include <cstring>

namespace platform {

namespace {

// strerror_r comes in two shapes: the GNU one returns the text (maybe not in buf), the
// POSIX one fills buf and returns 0. Overloads on the return type take whichever we got.
[[maybe_unused]] const char* pickText(const char* text, const char*)
{
    return text;
}

[[maybe_unused]] const char* pickText(int status, const char* buf)
{
    return status == 0 ? buf : "";
}

} // namespace

std::string errorText(std::uint32_t code)
{
    std::array<char, 256> buf{};
    const char* text = pickText(strerror_r(static_cast<int>(code), buf.data(), buf.size()), buf.data());
    std::string out = text != nullptr ? text : "";
    // Callers put the text in the middle of a log line, so it must stay on one line.
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (out.empty())
        out = "Unknown error " + std::to_string(code);
    return out;
}

} // namespace platform
