// Decoding of a release-one identification reply, as the query falls back to it for the
// oldest scanners: decodeReleaseOneReply on any reply text.
//
// Input: the reply bytes. The command set hands the decoder the reply up to its first zero
// byte, so the input is cut there too.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/run/ReleaseOneReply.h"
#include "maker/MakerIds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzzsupport::textOf(data, size);
    const std::string_view reply = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));

    const ReleaseOneReply decoded = decodeReleaseOneReply(reply, 40);
    FUZZ_CHECK(decoded.result == 57 || decoded.result == 75);
    // At most 39 decoded characters: the newer layout drops the first four, the older one
    // puts the part-number prefix before them.
    if (decoded.result == 57) {
        FUZZ_CHECK(!decoded.decodedOlder);
        FUZZ_CHECK(decoded.text.size() <= 35); // 39 less the four dropped
    } else if (decoded.decodedOlder) {
        FUZZ_CHECK(decoded.text.rfind(maker::kPartNumberPrefix, 0) == 0);
        FUZZ_CHECK(decoded.text.size() <= std::strlen(maker::kPartNumberPrefix) + 39);
    } else {
        FUZZ_CHECK(decoded.text.empty());
    }
    // A decoded text never holds the space that ends it.
    FUZZ_CHECK(decoded.text.find(' ') == std::string_view::npos ||
               std::string_view(maker::kPartNumberPrefix).find(' ') != std::string_view::npos);
    return 0;
}
