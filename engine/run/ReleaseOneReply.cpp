// Release-one reply decoding; see ReleaseOneReply.h.
#include "engine/Result.h"
#include "engine/run/ReleaseOneReply.h"

#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"

// A reply counts as the newer layout only when it has at least 34 characters with '5','2' at
// offsets 26 and 27 and '3','2' at offsets 32 and 33; the size test keeps those reads inside the
// reply.
ReleaseOneReply decodeReleaseOneReply(std::string_view reply, std::size_t decodeLimit)
{
    ReleaseOneReply decoded;
    const bool newerLayout =
        reply.size() > 33 && reply[26] == '5' && reply[27] == '2' && reply[32] == '3' && reply[33] == '2';
    decoded.result = newerLayout ? Result::AnsweredByOlderIdentification : Result::AnsweredByOlderReleaseOne;

    std::string_view encoded;
    if (newerLayout) {
        // In the newer layout decoding starts after the first two characters.
        encoded = reply.substr(2);
    } else {
        const auto first = reply.find('=');
        if (first == std::string_view::npos)
            return decoded;
        const auto second = reply.find('=', first + 1);
        // Takes the text between the first two '=' signs, or everything after a lone '=';
        // "ab=4142=c" gives "4142". With no '=' or nothing between them, text stays empty and
        // decodedOlder false.
        encoded = reply.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                           : second - first - 1);
        if (encoded.empty())
            return decoded;
    }

    std::string characters;
    // A trailing odd digit is ignored, and the size test stops at decodeLimit - 1 characters (39
    // for 40).
    for (std::size_t i = 0; i + 1 < encoded.size() && characters.size() + 1 < decodeLimit; i += 2) {
        // A pair such as '4','1' gives 4 * 16 + 1 = 65.
        const char c = static_cast<char>(CScanUtility::GetValue(encoded[i]) * 16 + CScanUtility::GetValue(encoded[i + 1]));
        if (c == ' ')
            break;
        characters += c;
    }

    if (newerLayout) {
        // The first four decoded characters are dropped; four or fewer leave the text empty.
        decoded.text = characters.size() > 4 ? characters.substr(4) : "";
    } else {
        // decodedOlder is set even when nothing was decoded, for instance when the first pair is a
        // space.
        decoded.text = std::string(maker::kPartNumberPrefix) + characters;
        decoded.decodedOlder = true;
    }
    return decoded;
}
