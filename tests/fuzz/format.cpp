// Message formatting on any format and arguments: formatMessage, as every catalogue text a
// person may edit goes through it, and conversionKinds, which checks those texts.
//
// Input: the format up to the first zero byte; after it the arguments, each a kind byte
// (low two bits: 0 signed, 1 unsigned, 2 text) and then 8 bytes of a number or a text up
// to the next zero byte. At most BoundMsg::kMaxArgs arguments are taken, as a message has.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/util/MessageFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(fuzzsupport::textOf(data, size));
    const std::size_t formatEnd = std::min(input.find('\0'), input.size());
    const std::string format = input.substr(0, formatEnd);

    std::vector<std::string> texts; // owned here; the arguments borrow them
    texts.reserve(BoundMsg::kMaxArgs);
    std::vector<LogArg> args;
    std::size_t at = formatEnd + 1;
    while (at < input.size() && args.size() < BoundMsg::kMaxArgs) {
        const unsigned kind = static_cast<unsigned char>(input[at++]) & 3U;
        if (kind == 2) {
            const std::size_t end = std::min(input.find('\0', at), input.size());
            texts.push_back(input.substr(at, end - at));
            args.emplace_back(texts.back().c_str());
            at = end + 1;
            continue;
        }
        std::uint64_t number = 0;
        const std::size_t take = std::min<std::size_t>(8, input.size() - at);
        std::memcpy(&number, input.data() + at, take);
        at += take;
        if (kind == 1)
            args.emplace_back(static_cast<unsigned long long>(number));
        else
            args.emplace_back(static_cast<long long>(number));
    }

    const std::string out = formatMessage(format.c_str(), args.data(), args.size());
    FUZZ_CHECK(out.size() <= kFormatLimit);
    // Text without conversions comes out as it stands (up to the limit).
    if (format.find('%') == std::string::npos)
        FUZZ_CHECK(out == format.substr(0, kFormatLimit));
    const std::string kinds = conversionKinds(format.c_str());
    FUZZ_CHECK(kinds.find_first_not_of("is?") == std::string::npos);
    // With no argument at all, every conversion shows "(?)" rather than reading memory.
    const std::string bare = formatMessage(format.c_str(), nullptr, 0);
    FUZZ_CHECK(bare.size() <= kFormatLimit);
    return 0;
}
