// The serial command set's link: construction, binding to the run's configuration, opening
// the COM port with the flash-mode settings ([FLASH COM]) or the operating settings
// ([CURRENT COM]), bringing the scanner into flash mode before a firmware update (open), and
// the conversion of the INI line words for the port library.
#include <cstring>

#include "engine/Result.h"
#include "engine/commands/DeviceRefresh.h"
#include "engine/commands/SerialCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"
#include "platform/clock.h"
#include "platform/shell.h"

namespace {

constexpr char kPortType[] = "QLX-USB";
constexpr std::uint32_t kQlxUsbOpenPauseMs = 10;
constexpr std::uint32_t kQlxUsbBeforeOpenMs = 1000;
constexpr std::uint32_t kAfterRefreshMs = 100;
constexpr std::uint32_t kXonWriteTimeoutMs = 1000;
constexpr int kPartIdProbes = 3;
constexpr std::size_t kProbeData = 15;
constexpr std::size_t kSwitchData = 3;

bool startsWith(const char* text, const char* word, std::size_t n)
{
    return text != nullptr && std::strncmp(text, word, n) == 0;
}

} // namespace

CSerialCommands::CSerialCommands() = default;

// The port handler closes the port as it goes.
CSerialCommands::~CSerialCommands() = default;

// ---- Binding and the line settings ---------------------------------------------------------

std::uint16_t CSerialCommands::bind(CConfigParam* config, CScanUtility* utility, int comPort, bool& alreadyOpen)
{
    alreadyOpen = false;
    if (config == nullptr || utility == nullptr)
        return Result::LinkNotOpened;
    config_ = config;
    utility_ = utility;
    const std::string portName = "\\\\.\\COM" + std::to_string(comPort);
    log(0, SEV_INFORMATION, msg::OpeningComPort(comPort), LOG_SCREEN_AND_FILE);
    if (linkOpen()) {
        alreadyOpen = true;
        return Result::Success;
    }
    if (const std::uint16_t result = setUpLink(); result != Result::Success)
        return result;
    flashModeParams_.SetComPortName(portName.c_str());
    operatingParams_.SetComPortName(portName.c_str());
    return Result::Success;
}

std::uint16_t CSerialCommands::setUpLink()
{
    CMiscParam* misc = config_->getMiscParam();
    if (misc->getMsgWait() == 0)
        misc->setMsgWait(5);
    if (const std::uint16_t result = validateFlashCom(); result != Result::Success)
        return result;
    if (const std::uint16_t result = validateCurrentCom(); result != Result::Success)
        return result;

    const CFlashComParam* flash = config_->getFlashComParam();
    flashModeParams_.SetBaudRate(flash->getBaud());
    flashModeParams_.SetDataBits(static_cast<unsigned char>(flash->getDataBits()));
    flashModeParams_.SetParity(convertParity(flash->getParity()));
    flashModeParams_.SetStopBits(convertStopBits(flash->getStopBits()));
    flashModeParams_.SetSWFlow(convertSwFlow(flash->getSwFlow()));

    const CCurrentComParam* current = config_->getCurrentComParam();
    operatingParams_.SetBaudRate(current->getBaud());
    operatingParams_.SetDataBits(static_cast<unsigned char>(current->getDataBits()));
    operatingParams_.SetParity(convertParity(current->getParity()));
    operatingParams_.SetStopBits(convertStopBits(current->getStopBits()));
    operatingParams_.SetSWFlow(convertSwFlow(current->getSwFlow()));
    return Result::Success;
}

COMMPARAM_STOPBITS CSerialCommands::convertStopBits(std::uint16_t stopBits)
{
    return stopBits == 2 ? STOPBITS_TWO : STOPBITS_ONE;
}

COMMPARAM_PARITY CSerialCommands::convertParity(const char* parity)
{
    struct Word {
        const char* text;
        std::size_t compared;
        COMMPARAM_PARITY value;
    };
    static constexpr Word kWords[] = {
        {"EVEN", 4, PARITY_EVEN}, {"MARK", 4, PARITY_MARK},   {"NONE", 4, PARITY_NONE},
        {"ODD", 3, PARITY_ODD},   {"SPACE", 5, PARITY_SPACE},
    };
    for (const Word& w : kWords) {
        if (startsWith(parity, w.text, w.compared))
            return w.value;
    }
    return PARITY_NONE;
}

COMMPARAM_SWFLOW CSerialCommands::convertSwFlow(const char* swFlow)
{
    if (startsWith(swFlow, "XON/XOFF", 8))
        return SWFLOW_XONXOFF;
    if (startsWith(swFlow, "HARDWARE", 8))
        return SWFLOW_HARDWARE;
    return SWFLOW_NONE;
}

bool CSerialCommands::openWith(CRs232Param& param)
{
    port_.openConn(&param, false);
    if (!port_.isOpen())
        return false;
    // Every flash operation is a request and a wait for its reply, so a USB-serial adapter
    // that holds received bytes for its latency timer (16 ms by default) adds that to each
    // exchange; its driver can be told to pass them on at once. A driver without the
    // setting (a plain UART, a pseudo-terminal) is used as it is.
    const int refusal = port_.requestLowLatency();
    char portName[CRs232Param::kMaxPortName + 1] = {};
    param.GetComPortName(portName);
    if (lowLatencyLoggedFor_ != portName) {
        lowLatencyLoggedFor_ = portName;
        if (refusal == 0) {
            log(1, SEV_INFORMATION, msg::LowLatencySet(portName), LOG_FILE_ONLY);
        } else {
            std::string reason;
            if (utility_ != nullptr)
                utility_->getErrorCodeDescription(static_cast<std::uint32_t>(refusal), reason);
            log(1, SEV_INFORMATION, msg::LatencyKept(portName, reason.c_str()), LOG_FILE_ONLY);
        }
        logSame(1, "\n");
    }
    return true;
}

bool CSerialCommands::isQlxUsb() const
{
    const char* type = config_ != nullptr ? config_->getCurrentComParam()->getPortType() : nullptr;
    return type != nullptr && std::strcmp(type, kPortType) == 0;
}

CFlashParam* CSerialCommands::currentFlashParam() const
{
    return config_ != nullptr ? config_->getFlashParam(currentFlashId_.c_str()) : nullptr;
}

CEepromParam* CSerialCommands::currentEepromParam() const
{
    return config_ != nullptr ? config_->getEepromParam(currentEepromId_.c_str()) : nullptr;
}

void CSerialCommands::setFlashWaits(CParamObj& param) const
{
    // Without a flash section for the scanner (the run checks that it has one) the waits
    // that validation would have filled in stand in.
    const CFlashParam* flash = currentFlashParam();
    param.waitTime = static_cast<std::uint32_t>(flash != nullptr ? flash->getFlashMsgWait() : 30) * 1000;
    param.modeWaitTime = static_cast<std::uint32_t>(flash != nullptr ? flash->getFlashModeWait() : 5) * 1000;
}

// ---- The public initialisers ---------------------------------------------------------------

std::uint16_t CSerialCommands::initialize(CConfigParam* config, CScanUtility* utility, int comPort)
{
    bool alreadyOpen = false;
    if (const std::uint16_t result = bind(config, utility, comPort, alreadyOpen);
        result != Result::Success || alreadyOpen)
        return result;
    screen(msg::Connecting);
    openWith(flashModeParams_);
    if (isQlxUsb())
        platform::sleepMs(kQlxUsbOpenPauseMs);
    if (!linkOpen()) {
        log(0, SEV_ERROR, msg::ComPortNotOpened, LOG_FILE_ONLY);
        inFlashMode_ = false;
        return Result::LinkNotOpened;
    }
    inFlashMode_ = CheckFlashStatus() == 0;
    return Result::Success;
}

std::uint16_t CSerialCommands::initCurrentCom(CConfigParam* config, CScanUtility* utility, int comPort)
{
    bool alreadyOpen = false;
    if (const std::uint16_t result = bind(config, utility, comPort, alreadyOpen);
        result != Result::Success || alreadyOpen)
        return result;
    if (!openWith(operatingParams_)) {
        if (config_->getMiscParam()->useDevcon()) {
            // A USB link that dropped off may come back once the device is announced again.
            refreshDevice();
            platform::sleepMs(kAfterRefreshMs);
            reOpen();
        }
        if (!linkOpen()) {
            log(0, SEV_ERROR, msg::ComPortNotOpened, LOG_FILE_ONLY);
            inFlashMode_ = false;
            return Result::LinkNotOpened;
        }
    }
    if (startsWith(config_->getCurrentComParam()->getSwFlow(), "XON/XOFF", 8)) {
        // A scanner that saw XOFF last would stay silent; the result does not matter.
        static constexpr unsigned char kXon = 0x11;
        port_.sendMsg(&kXon, 1, kXonWriteTimeoutMs, &osError_);
    }
    inFlashMode_ = false;
    return Result::Success;
}

std::uint16_t CSerialCommands::refreshDevice()
{
    refreshMakerDevices(utility_);
    return Result::Success;
}

// ---- Opening, re-opening, closing ----------------------------------------------------------

std::uint16_t CSerialCommands::reOpen()
{
    if (linkOpen())
        return Result::Success;
    return openWith(flashModeParams_) ? Result::Success : Result::LinkNotOpened;
}

void CSerialCommands::close()
{
    port_.closeConn();
}

std::uint16_t CSerialCommands::open()
{
    if (linkOpen())
        return Result::Success;
    if (config_ == nullptr)
        return Result::LinkNotOpened;
    const bool qlxUsb = isQlxUsb();
    CParamObj work;
    if (qlxUsb)
        platform::sleepMs(kQlxUsbBeforeOpenMs);
    const CFlashParam* flash = currentFlashParam();
    const std::uint32_t msgWaitMs = static_cast<std::uint32_t>(flash != nullptr ? flash->getFlashMsgWait() : 30) * 1000;
    if (!openWith(flashModeParams_)) {
        if (qlxUsb)
            platform::sleepMs(msgWaitMs);
        return Result::LinkNotOpened;
    }
    setFlashWaits(work);

    std::uint16_t result = Result::Success;
    if (qlxUsb) {
        work.data.assign(kSwitchData, 0);
        result = invokeCmd(SWITCH_TO_FLASH_MODE, &work);
    } else {
        // A scanner already in flash mode answers the part-id request on these settings.
        work.data.assign(kProbeData, 0);
        for (int probe = 1; probe <= kPartIdProbes; ++probe) {
            result = invokeCmd(REQUEST_PART_ID, &work);
            if (result == Result::Success)
                break;
            port_.closeConn();
            if (result == Result::InconsistentIdentification || probe == kPartIdProbes)
                break;
            platform::sleepMs(work.modeWaitTime);
            openWith(flashModeParams_);
        }
    }
    work.data.clear();
    if (result == Result::Success)
        return Result::Success;

    // The scanner is taken to be in normal operation: ask it to switch on its own settings.
    platform::sleepMs(work.modeWaitTime);
    port_.closeConn();
    platform::sleepMs(work.modeWaitTime);
    screen(msg::ReopeningWithOperatingSettings);
    if (!openWith(operatingParams_)) {
        if (qlxUsb)
            platform::sleepMs(msgWaitMs);
        return Result::LinkNotOpened;
    }
    setFlashWaits(work);
    work.data.assign(kSwitchData, 0);
    result = invokeCmd(SWITCH_TO_FLASH_MODE, &work);
    work.data.clear();
    if (result != Result::Success) {
        port_.closeConn();
        return Result::LinkNotOpened;
    }
    return Result::Success;
}
