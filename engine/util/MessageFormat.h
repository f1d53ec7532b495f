// Safe printf-style formatting of message texts.
//
// Catalogue texts are data from a file a person can edit, so they are never handed to the
// C library's printf as they stand: each conversion is checked against the argument it
// consumes, rebuilt with the matching C type and formatted on its own. A conversion without
// an argument, or of the wrong kind, prints "(?)" instead of reading memory it was not
// given. The result is cut at kFormatLimit characters.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/util/Messages.h"

inline constexpr std::size_t kFormatLimit = 3999;

// Fills fmt with args.
std::string formatMessage(const char* fmt, const LogArg* args, std::size_t count);
std::string formatMessage(const char* fmt, std::initializer_list<LogArg> args);

// A text built from a format written in the code, for the text forms of the log calls.
template <class... A>
std::string formatText(const char* fmt, A... args)
{
    return formatMessage(fmt, {LogArg(args)...});
}

// The argument kinds that the conversions of fmt ask for, one letter each ('i' a number,
// 's' a text), in order; "%%" asks for none. Used to check the catalogue.
std::string conversionKinds(const char* fmt);
