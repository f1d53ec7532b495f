// The tables that describe the serial wire protocol to CSerialCommands: for each command the
// codes of its port failures and its trace messages, and its status judgement (status ->
// message -> result code). The command sources hold one table each; the exchange steps in
// SerialExchange.cpp read them. Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/util/Messages.h"

namespace serialwire {

// "0U", the lead-in of every flash-protocol request.
inline constexpr std::uint8_t kLeadIn0 = 0x30;
inline constexpr std::uint8_t kLeadInU = 0x55;

// Command characters, the third byte of a flash-protocol request.
enum CommandChar : std::uint8_t {
    CMD_SWITCH_TO_FLASH_MODE = 0x20,
    CMD_REQUEST_PART_NUMBER = 0x21,
    CMD_REQUEST_PART_ID = 0x22,
    CMD_SELECT_FLASH_SECTION = 0x23,
    CMD_GET_CRC16 = 0x24,
    CMD_ERASE_SECTION = 0x25,
    CMD_SELECT_OFFSET = 0x26,
    CMD_DOWNLOAD = 0x27,
    CMD_UPDATE_DEVICE = 0x28,
    CMD_UPLOAD = 0x29,
    CMD_RESET = 0x2A,
    CMD_GET_CRC32 = 0x2B,
    CMD_INCREMENT_FLASH_COUNTER = 0x2C,
    CMD_SELECT_EXTENDED_OFFSET = 0x2D,
    CMD_REQUEST_FLASH_SIZE = 0x2E,
    CMD_REQUEST_SERIAL_NUMBER = 0x2F,
    CMD_REQUEST_CLASS_MODEL = 0x30,
};

// How a trace shows bytes: " %.2X", or " %2X" (blank-padded) for the two commands whose
// traces have always looked so.
enum class ByteStyle : std::uint8_t { ZeroPadded, BlankPadded };

// Which read failures a command gives its read-failure code for.
enum class ReadFailure : std::uint8_t {
    Port52,      // a port result of 52; any other result passes unchanged
    Any,         // every failed read
    WithOsError, // 52 when an operating-system error is recorded, else the port result
};

// How a refusal is logged and waited for.
enum class Tail : std::uint8_t {
    Full,     // wait modeWaitTime, then the message between line breaks
    NoWait,   // the message between line breaks, no wait
    Bare,     // the message alone
    WaitOnly, // wait, then the message without line breaks
};

// One command of the flash protocol: its codes for a closed link and for port failures,
// and its trace messages.
struct CommandProfile {
    std::uint16_t notOpen;
    std::uint16_t writeFailed;
    bool writeAnyFailure; // every failed write gives writeFailed, not only a port result of 52
    std::uint16_t readFailed;
    ReadFailure readFailure;
    Msg<const char*> sentTrace;
    Msg<const char*> receivedTrace;
    ByteStyle sentStyle;
    ByteStyle receivedStyle;
};

// One line of a command's status judgement. A null status is the line for every status that
// the command does not list; its result is 33.
struct StatusRule {
    const char* status;
    Msg<int, int> message; // with the two status characters
    std::uint16_t result;
    Tail tail;
    bool warning; // logged as WARNING instead of ERROR
};

// What a status exchange came to.
struct Verdict {
    bool accepted;        // the scanner answered "01"
    std::uint16_t result; // 0 when accepted; else the refusal's or the port failure's code
};

} // namespace serialwire
