// CUsbCommands: the command set for a scanner on USB HID in the IBM point-of-sale protocol.
// Every request is one output report and every reply one input report of the scanner's HID
// interface (CWinUsbPortHandler); replies begin with a status prefix (UsbProtocol.h).
//
// Members live in one source file per concern (the logging both command sets write through
// is CCommands', in Commands.cpp):
//   UsbExchange.cpp          dispatch, the exchange of one request and its reply, the
//                            traces, the reply judgement by table, the failure tail, the
//                            byte swaps
//   UsbIdentification.cpp    part number, part id and parseIds, configuration record and its
//                            queries, serial number, flash size, class model, CheckFlashStatus
//   UsbFlashOperations.cpp   switch to flash mode, section select, the polled CRCs, erase and
//                            update, offsets, download, upload, reset, flash counter
//   UsbLinkSetup.cpp         construction, initialize, initCurrentCom, open, reOpen, close
//   UsbValidation.cpp        validateConfig and its checks
//
// The caller owns every CParamObj and its buffers. A command never grows, replaces or frees
// them: a reply that does not fit `data` (or a download beyond `extra`) is refused with 49
// before anything is sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/commands/Commands.h"
#include "engine/commands/UsbProtocol.h"
#include "engine/util/Messages.h"
#include "ports/usbhid/UsbParam.h"
#include "ports/usbhid/WinUsbPortHandler.h"

class CFlashParam;
class CEepromParam;

class CUsbCommands : public CCommands {
    using CommandProfile = usbwire::CommandProfile;
    using Reply = std::array<std::uint8_t, usbwire::kReplyLength>;

public:
    // Wait of every send, milliseconds.
    static constexpr std::uint32_t kSendWaitMs = 3000;
    // In-progress answers one polled operation (CRC, erase, update) accepts before it gives
    // up: at the fixed 100 ms wait between them, two minutes.
    static constexpr unsigned kMaxInProgressAnswers = 1200;
    // Attempts of one switch into flash mode that FLASHRETRY does not count (answers the
    // command does not recognise, re-opens after an in-progress answer) before it gives up.
    static constexpr int kMaxUncountedSwitchAttempts = 10;

    CUsbCommands();
    ~CUsbCommands() override;

    std::uint16_t initCurrentCom(CConfigParam* config, CScanUtility* utility, int comPort) override;
    std::uint16_t initialize(CConfigParam* config, CScanUtility* utility, int comPort) override;
    // The five identification bytes of the part-id reply; whether that reply was a data
    // reply or a refusal is judged from the reply that requestPartId kept.
    std::uint16_t parseIds(const std::uint8_t* reply) override;
    std::uint16_t reOpen() override;
    bool inFlashMode() override { return inFlashMode_; }
    // Never more than one report carries (output report length - 3) while the link is open;
    // 0 keeps that value.
    void setMaxDataSize(std::uint16_t size) override;
    std::uint16_t validateConfig() override;
    void close() override;
    std::uint16_t open() override;
    std::uint16_t queryScannerModel(CParamObj* param, char* text, std::size_t textSize) override;
    std::uint16_t queryFirmwareVersion(CParamObj* param, char* text, std::size_t textSize) override;
    std::uint16_t querySerialNumber(CParamObj* param, char* text, std::size_t textSize) override;
    std::uint16_t CheckFlashStatus() override;

    std::uint16_t getMaxDataSize() const { return maxDataSize_; }
    // The byte swaps of the protocol's numbers: two bytes; the two 16-bit halves.
    static std::uint16_t bigEndian(std::uint16_t value);
    static std::uint32_t bigEndianLong(std::uint32_t value);

private:
    // ---- The exchange (UsbExchange.cpp) ------------------------------------------------------
    using Handler = std::uint16_t (CUsbCommands::*)(CParamObj*);
    static const Handler kCommandTable[];
    std::uint16_t dispatch(COMMANDS command, CParamObj* param) override;

    bool linkOpen() const;
    // Sends request and traces it: 0, the profile's not-open or send-failure code.
    std::uint16_t sendRequest(const CommandProfile& profile, const std::vector<std::uint8_t>& request);
    // Reads one reply within waitMs and traces it: 0, the profile's read-failure code for
    // 52, or the port result unchanged.
    std::uint16_t readReply(const CommandProfile& profile, std::uint8_t* reply, std::uint32_t waitMs);
    // Both, in one: the exchange every command of one request and one reply makes.
    std::uint16_t exchange(const CommandProfile& profile, const std::vector<std::uint8_t>& request,
                           std::uint8_t* reply, std::uint32_t waitMs);
    // A control request of the given length: lead byte, control byte, command number.
    std::vector<std::uint8_t> controlRequest(std::uint8_t command, std::size_t length) const;
    // Length of the requests that carry D bytes of room (D + 3).
    std::size_t longRequestLength() const { return static_cast<std::size_t>(maxDataSize_) + 3; }

    // The pause and line ends before the ERROR message of a command that ends on a negative
    // or unexpected reply.
    void breakLine(CParamObj* param);
    // breakLine, then message; returns result.
    std::uint16_t failureTail(CParamObj* param, const BoundMsg& message, std::uint16_t result);
    // An unrecognised reply, kept for the failure report: the status prefix and what follows.
    void keepReply(const std::uint8_t* reply);
    // The reply judged by the first of rules it matches: 0 on an Accept line, else that
    // line's result, logged as the line says.
    std::uint16_t judgeReply(const std::uint8_t* reply, CParamObj* param, usbwire::ReplyRules rules);
    // exchange, then judgeReply: a command of one request and one judged reply.
    std::uint16_t requestJudged(const CommandProfile& profile, const std::vector<std::uint8_t>& request,
                                CParamObj* param, usbwire::ReplyRules rules, std::uint8_t* reply);
    // Sends a polled request until the scanner stops answering in-progress (bounded).
    std::uint16_t pollLongOperation(const CommandProfile& profile, std::uint8_t command, CParamObj* param,
                                    std::uint16_t pauseMs, std::uint8_t* reply);
    // pollLongOperation with the operation's pause, then judgeReply with its rules.
    std::uint16_t runLongOperation(const usbwire::LongOperation& operation, CParamObj* param, std::uint8_t* reply);

    void traceRequest(const CommandProfile& profile, const std::vector<std::uint8_t>& request);
    void traceReply(const CommandProfile& profile, const std::uint8_t* reply);
    static std::string hexBytes(const std::uint8_t* bytes, std::size_t count, const char* format);

    // ---- Identification and queries (UsbIdentification.cpp) ----------------------------------
    std::uint16_t requestPartNumber(CParamObj* param);
    std::uint16_t requestPartId(CParamObj* param);
    std::uint16_t requestConfiguration(CParamObj* param);
    std::uint16_t requestSerialNumber(CParamObj* param);
    std::uint16_t requestFlashSize(CParamObj* param);
    std::uint16_t requestClassModel(CParamObj* param);
    std::uint16_t releaseOneNotOnUsb(CParamObj* param);
    enum class RecordItem : std::uint8_t { Model, SerialNumber, FirmwareVersion };
    std::uint16_t queryRecord(CParamObj* param, char* text, std::size_t textSize, RecordItem item);

    // ---- Flash operations (UsbFlashOperations.cpp) -------------------------------------------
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
    std::uint16_t incrementFlashCounter(CParamObj* param);

    // ---- Link setup (UsbLinkSetup.cpp) -------------------------------------------------------
    // Records the configuration and the utility.
    void bind(CConfigParam* config, CScanUtility* utility, int comPort);
    // The USB check, opening (with one device refresh when DEVCON asks) and message 1.
    std::uint16_t initialize();
    CFlashParam* currentFlashParam() const;
    CEepromParam* currentEepromParam() const;
    void refreshDevice();

    // ---- Validation (UsbValidation.cpp) ------------------------------------------------------
    std::uint16_t validateFlash();
    std::uint16_t validateEeprom();
    std::uint16_t validateMisc();
    std::uint16_t validateUsb();
    std::uint16_t validateCombinations();

    // ---- Fields ----
    CConfigParam* config_ = nullptr;     // not owned
    int flashModeRetryCount_ = 0;        // failed sends of the switch; never reset
    std::string flashId_;                // flash map the flash sections are looked up by
    std::string eepromId_;               // EEPROM map likewise
    std::uint16_t maxDataSize_ = 0;      // image bytes of one download message (D)
    std::uint32_t sendWait_ = kSendWaitMs;
    std::unique_ptr<CUsbParam> usbParam_;            // created at the first open
    std::unique_ptr<CWinUsbPortHandler> portHandler_; // likewise; closed with the command set
    bool inFlashMode_ = false;
    int comPort_ = 0;                    // kept, not used on USB
};
