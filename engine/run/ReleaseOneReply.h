// Decoding of the reply to a release-one identification request, the only identification
// that the oldest scanners answer. Kept apart from the exchange so that the decoding of
// what a device sends can be tested and fuzzed without a port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Result.h"

// What a release-one reply says. result is 57 for the newer layout, 75 for the older one
// (both reported as the failure of the newer query that led here); text is the firmware
// number it carries (with the part-number prefix for the older layout), empty when the
// older layout holds no '='-delimited number; decodedOlder tells that an older-layout
// number was decoded.
struct ReleaseOneReply {
    std::uint16_t result = Result::AnsweredByOlderReleaseOne;
    std::string text;
    bool decodedOlder = false;
};

// reply: the reply as a text, up to its first zero byte. Each pair of hex digits in it is
// one character; a space ends the text, and at most decodeLimit - 1 characters are taken.
ReleaseOneReply decodeReleaseOneReply(std::string_view reply, std::size_t decodeLimit = 40);
