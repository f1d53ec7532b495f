// The USB HID wire protocol of CUsbCommands: the request forms, the status prefixes a reply
// begins with, and for each command the codes of its port failures and its trace messages
// and its reply judgement (status prefix -> message -> result code). The command sources
// hold their own tables; the exchange in UsbExchange.cpp reads them. Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/util/Messages.h"

class CFlashParam;

namespace usbwire {

// Every request begins with the lead byte; a control request goes on with kControl and the
// command number, a download with kData and the image bytes. The configuration request is
// the four characters "00A0" instead.
inline constexpr std::uint8_t kLead = 0x35;
inline constexpr std::uint8_t kControl = 0x1D;
inline constexpr std::uint8_t kData = 0x1B;
inline constexpr std::uint8_t kConfigurationRequest[] = {0x30, 0x30, 0x41, 0x30};

enum CommandNumber : std::uint8_t {
    CMD_SWITCH_TO_FLASH_MODE = 0x00,
    CMD_REQUEST_PART_NUMBER = 0x01,
    CMD_REQUEST_PART_ID = 0x02,
    CMD_SELECT_FLASH_SECTION = 0x03,
    CMD_GET_CRC16 = 0x04,
    CMD_ERASE_SECTION = 0x05,
    CMD_SELECT_OFFSET = 0x06,
    CMD_UPDATE_DEVICE = 0x07,
    CMD_UPLOAD = 0x08,
    CMD_RESET = 0x09,
    CMD_GET_CRC32 = 0x0A,
    CMD_INCREMENT_FLASH_COUNTER = 0x0B,
    CMD_SELECT_EXTENDED_OFFSET = 0x0D,
    CMD_REQUEST_FLASH_SIZE = 0x0E,
    CMD_REQUEST_SERIAL_NUMBER = 0x0F,
    CMD_REQUEST_CLASS_MODEL = 0x10,
};

// The offsets a select-offset request can carry: the short form 16 bits, the extended
// form (the "PXA" family) bits 8 to 31, that is whole blocks of 256 bytes.
inline constexpr std::uint32_t kShortOffsetLimit = 0xFFFF;
inline constexpr std::uint32_t kExtendedOffsetBlock = 0x100;
// The largest section number a select request carries (one byte).
inline constexpr std::uint16_t kSectionLimit = 0xFF;

// A reply is read as this many bytes.
inline constexpr std::size_t kReplyLength = 64;
// Data bytes of one upload reply (reply bytes 4 to 62).
inline constexpr std::size_t kUploadBlock = 59;
inline constexpr std::size_t kUploadDataAt = 4;

// The status prefixes, longest first where one begins another: a reply is what the first
// matching line of a command's own test says it is.
struct Prefix {
    std::uint8_t bytes[5];
    std::uint8_t length;
};
inline constexpr Prefix kAcknowledge{{0x10, 0x03, 0x08}, 3};
inline constexpr Prefix kRefusal{{0x10, 0x03, 0x20}, 3};
inline constexpr Prefix kNotReady{{0x10, 0x03, 0x10}, 3};
inline constexpr Prefix kDataReply{{0x50, 0x03, 0x08}, 3};
inline constexpr Prefix kInProgress{{0x50, 0x03, 0x08, 0x00, 0x05}, 5};
inline constexpr Prefix kComplete{{0x50, 0x03, 0x08, 0x00, 0x06}, 5};
inline constexpr Prefix kFailed{{0x50, 0x03, 0x08, 0x00, 0x07}, 5};
inline constexpr Prefix kMoreData{{0x50, 0x03, 0x08, 0x10}, 4};
inline constexpr Prefix kLastData{{0x50, 0x03, 0x08, 0x00}, 4};

inline bool starts(const std::uint8_t* reply, const Prefix& prefix)
{
    for (std::uint8_t i = 0; i < prefix.length; ++i) {
        if (reply[i] != prefix.bytes[i])
            return false;
    }
    return true;
}

// How a command's request and reply bytes go into the trace.
enum class TraceForm : std::uint8_t {
    Head,  // "%.2X " of the first three request bytes, all 64 reply bytes
    Ids,   // " %02X" of every request byte, the reply up to its first zero byte
};

// What a command answers when the link or the port library fails it.
struct CommandProfile {
    std::uint16_t notOpen;      // the port handler is not open: nothing is sent
    std::uint16_t sendFailed;   // sendMsg did not succeed
    std::uint16_t readFailed;   // getReply reported 52; any other failure is passed on
    Msg<const char*> sentTrace;
    Msg<const char*> receivedTrace;
    TraceForm form = TraceForm::Head;
};

// What a reply that a judgement line matches comes to.
enum class Outcome : std::uint8_t {
    Accept,     // the command goes on: 0
    Refuse,     // wait modeWaitTime, end the log line (TRACELEVEL 0) and the console's progress
                // line, then the message: the line's result
    Unexpected, // the reply kept for the failure report, then as Refuse
    Quiet,      // as Refuse without the message
    Bare,       // the message alone
    LineEnd,    // wait modeWaitTime, a line end in the log, then the message
};

// One line of a command's reply judgement; the first line whose prefix the reply begins
// with decides. A null prefix is the line for every reply that no earlier line took.
struct ReplyRule {
    const Prefix* prefix;
    Outcome outcome;
    Msg<> message{0};
    std::uint16_t result = 0;
};

using ReplyRules = std::span<const ReplyRule>;

// A long operation the scanner answers in-progress to until it is done: its command, its
// port failures and traces, the FLASH setting of its pause between polls (100 ms without a
// flash section) and the judgement of its last reply.
struct LongOperation {
    std::uint8_t command;
    CommandProfile profile;
    std::uint16_t (CFlashParam::*pause)() const;
    ReplyRules rules;
};

} // namespace usbwire
