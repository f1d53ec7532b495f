// CSerialCommands: the command set for a scanner on a COM port - a real RS-232 line or the
// maker's USB link seen as a virtual COM port. Every exchange is one raw write of a request
// and one raw read of a reply whose length the command fixes; there is no length field, no
// checksum over the flash-protocol requests and no acknowledge layer.
//
// Members live in one source file per concern (the logging both command sets write through
// is CCommands', in Commands.cpp):
//   SerialExchange.cpp         dispatch, the exchange steps, the byte traces, the refusal tail,
//                              the configuration frame (buildMessage, sendReceive)
//   SerialIdentification.cpp   part number, part id and parseIds, flash counter, configuration
//                              record and its queries, release-one requests, serial number,
//                              flash size, class model, CheckFlashStatus
//   SerialFlashOperations.cpp  switch to flash mode, section select, CRCs, erase, offsets,
//                              download, update, upload, reset
//   SerialLinkSetup.cpp        construction, initialize, initCurrentCom, open, reOpen, close,
//                              the conversions of the INI line words
//   SerialValidation.cpp       validateConfig and its checks, the two link checks
//
// The caller owns every CParamObj and its buffers. A command never grows, replaces or frees
// them: a reply that does not fit `data` (or a download beyond `extra`) is refused with 49
// before anything is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/commands/Commands.h"
#include "engine/commands/SerialProtocol.h"
#include "engine/util/Messages.h"
#include "ports/rs232/Rs232Param.h"
#include "ports/rs232/WinRs232PortHandler.h"

class CFlashParam;
class CEepromParam;

// Which attempt of the configuration request a frame is built for.
enum MESSAGETYPE : std::uint8_t {
    MESSAGE_FIRST = 0,          // first attempt, block check character as configured
    MESSAGE_RETRY_WITH_BCC = 1, // retry when BCC is configured: sent without it
    MESSAGE_RETRY_NO_BCC = 2,   // retry when BCC is not configured: sent with it
};

class CSerialCommands : public CCommands {
    using CommandProfile = serialwire::CommandProfile;
    using StatusRule = serialwire::StatusRule;
    using ByteStyle = serialwire::ByteStyle;
    using Tail = serialwire::Tail;
    using Verdict = serialwire::Verdict;

public:
    // Re-enumeration rounds that one switch into flash mode may make, whatever FLASHRETRY
    // says: each round costs ENUMERATEWAIT and a settle time, so a scanner that keeps
    // answering "00" must not hold the run for hours.
    static constexpr int kMaxReEnumerationRounds = 10;
    // Write time-out of every request, milliseconds.
    static constexpr std::uint32_t kWriteTimeoutMs = 10000;

    CSerialCommands();
    ~CSerialCommands() override;

    std::uint16_t initCurrentCom(CConfigParam* config, CScanUtility* utility, int comPort) override;
    std::uint16_t initialize(CConfigParam* config, CScanUtility* utility, int comPort) override;
    std::uint16_t parseIds(const std::uint8_t* ids) override;
    std::uint16_t reOpen() override;
    bool inFlashMode() override { return inFlashMode_; }
    void setMaxDataSize(std::uint16_t size) override { maxDataSize_ = size; }
    std::uint16_t validateConfig() override;
    void close() override;
    std::uint16_t open() override;
    std::uint16_t queryScannerModel(CParamObj* param, char* text, std::size_t textSize) override;
    std::uint16_t queryFirmwareVersion(CParamObj* param, char* text, std::size_t textSize) override;
    std::uint16_t querySerialNumber(CParamObj* param, char* text, std::size_t textSize) override;
    std::uint16_t CheckFlashStatus() override;

    // Conversions of the INI line words to the port library's settings; any other word
    // gives one stop bit, no parity, no flow control.
    static COMMPARAM_STOPBITS convertStopBits(std::uint16_t stopBits);
    static COMMPARAM_PARITY convertParity(const char* parity);
    static COMMPARAM_SWFLOW convertSwFlow(const char* swFlow);
    // Settings that [CURRENT COM] may name.
    static bool isValidBaud(std::uint32_t baud);
    static bool isValidDataBits(std::uint16_t dataBits);
    static bool isValidStopBits(std::uint16_t stopBits);
    static bool isValidParity(const char* parity);
    static bool isValidSwFlow(const char* swFlow);

    // The configuration frame for one attempt: written into frame (7 zeroed bytes), and
    // length (the reply body length on entry) grows by one per framing byte written.
    void buildMessage(MESSAGETYPE type, std::uint8_t* frame, std::uint16_t& length) const;

private:
    // ---- The exchange (SerialExchange.cpp) ------------------------------------------------
    using Handler = std::uint16_t (CSerialCommands::*)(CParamObj*);
    static const Handler kCommandTable[];
    std::uint16_t dispatch(COMMANDS command, CParamObj* param) override;

    bool linkOpen();
    // The first half of an exchange: the closed-link check, the write and its trace. The
    // block form traces the first three bytes at level 1, the rest at level 2 and the length.
    std::uint16_t sendRequest(const CommandProfile& profile, const std::vector<std::uint8_t>& request,
                              bool blockTrace = false);
    // The second half: read count bytes within waitMs, trace them, map a failure.
    std::uint16_t readReply(const CommandProfile& profile, std::uint8_t* buffer, std::size_t count,
                            std::uint32_t waitMs);
    // The rest of a reply whose first bytes were read already: traced at level 2 with the
    // whole length at level 1.
    std::uint16_t readRest(const CommandProfile& profile, std::uint8_t* buffer, std::size_t count,
                           std::uint32_t waitMs, std::size_t wholeLength);
    std::uint16_t mapReadFailure(const CommandProfile& profile, int portResult) const;
    // The read and its trace without the mapping: the port result (failures logged).
    int receive(const CommandProfile& profile, std::uint8_t* buffer, std::size_t count, std::uint32_t waitMs);
    // Send request, read a two-character status, judge it by rules. Port failures come back
    // as the verdict's result.
    Verdict statusExchange(const CommandProfile& profile, const std::vector<std::uint8_t>& request,
                           CParamObj* param, const StatusRule* rules, std::size_t ruleCount);
    Verdict judgeStatus(const std::uint8_t* status, CParamObj* param, const StatusRule* rules,
                        std::size_t ruleCount);
    // Logs a refused or unexpected status as its rule says; returns the rule's result.
    std::uint16_t refuse(const StatusRule& rule, const std::uint8_t* status, CParamObj* param);
    // A status the command does not recognise is kept for the failure report.
    void recordUnexpectedReply(const std::uint8_t* reply, std::size_t length);

    // Trace lines of the exchange.
    void traceBytes(std::uint16_t level, Msg<const char*> message, const std::uint8_t* bytes,
                    std::size_t count, ByteStyle style);
    static std::string formatBytes(const std::uint8_t* bytes, std::size_t count, ByteStyle style);
    void screen(const BoundMsg& message);

    // Hex forms of the wire: upper-case digits, most significant first, exactly digits wide.
    static void appendHex(std::vector<std::uint8_t>& out, std::uint32_t value, int digits);
    // Decodes pairs of hex digits; false when a character is not a hex digit (it counts as 0).
    static bool decodeHex(const std::uint8_t* text, std::size_t pairs, std::uint8_t* out);
    static bool decodeHexNumber(const std::uint8_t* text, std::size_t digits, std::uint32_t& value);
    // A reply as a readable text for the failure report: printable characters as they
    // are, every other byte as \xNN.
    static std::string printableReply(const std::uint8_t* reply, std::size_t length);

    // The configuration exchange.
    std::uint16_t sendReceive(CParamObj* param, const std::uint8_t* frame, std::uint16_t replyLength);

    // ---- Identification, queries and release (SerialIdentification.cpp) -------------------
    std::uint16_t requestPartNumber(CParamObj* param);
    std::uint16_t requestPartId(CParamObj* param);
    std::uint16_t incrementFlashCounter(CParamObj* param);
    std::uint16_t requestConfiguration(CParamObj* param);
    std::uint16_t releaseOneScannerScale(CParamObj* param);
    std::uint16_t releaseOneScannerOnly(CParamObj* param);
    std::uint16_t requestSerialNumber(CParamObj* param);
    std::uint16_t requestFlashSize(CParamObj* param);
    std::uint16_t requestClassModel(CParamObj* param);
    // One release-one request with the given body and reply body length.
    std::uint16_t releaseOne(CParamObj* param, const std::vector<std::uint8_t>& body,
                             std::size_t writeLength, std::size_t replyBodyLength,
                             const CommandProfile& profile, Msg<> success);
    // Runs the configuration request and takes items of the record: M and N as the model,
    // then the items after them.
    enum class RecordItem : std::uint8_t { Model, SerialNumber, FirmwareVersion };
    std::uint16_t queryRecord(CParamObj* param, char* text, std::size_t textSize, RecordItem item);
    // A request read twice: both readings formatted, compared as texts, 353 when they differ.
    // The reading is formatted as its first splitAt characters, "-", the rest, and lands in
    // data with its terminating zero.
    std::uint16_t readTwiceAndCompare(CParamObj* param, const CommandProfile& profile,
                                      std::uint8_t command, std::size_t replyLength,
                                      std::uint32_t waitMs, std::size_t splitAt);
    // Keeps the first of two differing readings for the failure report; returns 353.
    std::uint16_t recordDifferentReplies(const std::uint8_t* first, std::size_t length);

    // ---- Flash operations (SerialFlashOperations.cpp) --------------------------------------
    std::uint16_t switchToFlashMode(CParamObj* param);
    std::uint16_t selectFlashSection(CParamObj* param);
    std::uint16_t getCrc16(CParamObj* param);
    std::uint16_t eraseSection(CParamObj* param);
    std::uint16_t selectFlashSectionOffset(CParamObj* param);
    std::uint16_t downloadToSectionOffset(CParamObj* param);
    std::uint16_t updateDevice(CParamObj* param);
    std::uint16_t uploadFromSectionOffset(CParamObj* param);
    std::uint16_t reset(CParamObj* param);
    std::uint16_t getCrc32(CParamObj* param);
    // Reads the hex digits of a CRC that follow an accepted status.
    std::uint16_t readCrcDigits(const CommandProfile& profile, std::size_t digits, std::uint32_t waitMs,
                                std::uint32_t& value);
    // The re-enumeration of a switch answered "00": 0 when the link is open again, else 34.
    std::uint16_t reEnumerate();

    // ---- Link setup (SerialLinkSetup.cpp) --------------------------------------------------
    // Records the configuration and utility, names the port and runs the link checks.
    std::uint16_t bind(CConfigParam* config, CScanUtility* utility, int comPort, bool& alreadyOpen);
    // The link checks and the conversion of both line settings: 0, 2 or 3.
    std::uint16_t setUpLink();
    // Opens the port with param and asks its driver for low latency. True when open.
    bool openWith(CRs232Param& param);
    bool isQlxUsb() const;
    CFlashParam* currentFlashParam() const;
    CEepromParam* currentEepromParam() const;
    // FLASHMSGWAIT and FLASHMODEWAIT of the current flash id into a block.
    void setFlashWaits(CParamObj& param) const;
    std::uint16_t refreshDevice();

    // ---- Validation (SerialValidation.cpp) -------------------------------------------------
    std::uint16_t validateFlashCom();
    std::uint16_t validateCurrentCom();
    std::uint16_t validateEeprom();
    std::uint16_t validateMisc();
    std::uint16_t validateFlash();
    std::uint16_t validateCombinations();

    // ---- Fields ----
    bool inFlashMode_ = false;
    int flashModeRetryCount_ = 0;         // re-enumeration rounds of the current switch
    std::string currentFlashId_;          // flash map the flash sections are looked up by
    std::string currentEepromId_;         // EEPROM map likewise
    std::string lowLatencyLoggedFor_;     // port whose driver latency the log has told
    std::uint16_t maxDataSize_ = 0;       // stored only; transfers size themselves by length
    std::uint32_t writeTimeout_ = kWriteTimeoutMs;
    CConfigParam* config_ = nullptr;      // not owned
    CRs232Param flashModeParams_;         // [FLASH COM]
    CRs232Param operatingParams_;         // [CURRENT COM]
    CWinRs232PortHandler port_;
};
