// Construction, opening and closing of the HID connection: initialize and initCurrentCom,
// reOpen (which creates the port handler and its parameters at the first use), open (which
// also switches the scanner into flash mode) and close.
#include <cstring>

#include "engine/Result.h"
#include "engine/commands/DeviceRefresh.h"
#include "engine/commands/UsbCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"
#include "platform/clock.h"
#include "platform/shell.h"

namespace {

// The device refresh is given this long before the second attempt to open.
constexpr std::uint32_t kRefreshPauseMs = 100;
constexpr std::uint16_t kDefaultMsgWait = 5;
// Bytes a report spends on the report id and a control request's lead, control and
// command bytes: the rest is the maximum data size.
constexpr unsigned kReportOverhead = 3;

} // namespace

CUsbCommands::CUsbCommands() = default;

CUsbCommands::~CUsbCommands()
{
    // The handler closes its device as it goes.
    portHandler_.reset();
}

void CUsbCommands::bind(CConfigParam* config, CScanUtility* utility, int comPort)
{
    config_ = config;
    utility_ = utility;
    comPort_ = comPort;
}

std::uint16_t CUsbCommands::initCurrentCom(CConfigParam* config, CScanUtility* utility, int comPort)
{
    bind(config, utility, comPort);
    inFlashMode_ = false;
    return initialize();
}

std::uint16_t CUsbCommands::initialize(CConfigParam* config, CScanUtility* utility, int comPort)
{
    bind(config, utility, comPort);
    const std::uint16_t result = initialize();
    if (result == Result::Success && portHandler_) {
        inFlashMode_ = CheckFlashStatus() == 0;
        if (inFlashMode_) {
            log(0, SEV_INFORMATION, msg::InFlashModeWithBlockSize(static_cast<unsigned>(maxDataSize_)), LOG_FILE_ONLY);
            logSame(0, "\n");
        }
    } else if (result != Result::Success) {
        inFlashMode_ = false;
    }
    return result;
}

std::uint16_t CUsbCommands::initialize()
{
    if (config_ == nullptr)
        return Result::LinkNotOpened;
    CMiscParam* misc = config_->getMiscParam();
    if (misc->getMsgWait() == 0)
        misc->setMsgWait(kDefaultMsgWait);
    if (const std::uint16_t result = validateUsb(); result != Result::Success)
        return result;
    if (reOpen() != 0 && misc->useDevcon()) {
        refreshDevice();
        platform::sleepMs(kRefreshPauseMs);
        reOpen();
    }
    if (!linkOpen()) {
        log(0, SEV_ERROR, msg::LinkNotOpened, LOG_FILE_ONLY);
        return Result::LinkNotOpened;
    }
    return Result::Success;
}

void CUsbCommands::refreshDevice()
{
    refreshMakerDevices(utility_);
}

std::uint16_t CUsbCommands::reOpen()
{
    if (!portHandler_)
        portHandler_ = std::make_unique<CWinUsbPortHandler>();
    if (!usbParam_ && config_ != nullptr) {
        const CFlashUsbParam* usb = config_->getUsbParam();
        usbParam_ = std::make_unique<CUsbParam>(static_cast<unsigned short>(usb->getVid()),
                                                static_cast<unsigned short>(usb->getPid()), usb->getUsagePage(),
                                                usb->getUsage());
    }
    if (!portHandler_ || !usbParam_)
        return Result::LinkNotOpened;
    portHandler_->openConn(usbParam_.get());
    if (!portHandler_->isOpen())
        return Result::LinkNotOpened;
    const unsigned output = portHandler_->getMaxOutputLength();
    setMaxDataSize(static_cast<std::uint16_t>(output > kReportOverhead ? output - kReportOverhead : 0));
    return Result::Success;
}

void CUsbCommands::setMaxDataSize(std::uint16_t size)
{
    // A download message is one report: more than the report carries would be cut off on
    // the wire with the scanner none the wiser.
    if (linkOpen()) {
        const unsigned output = portHandler_->getMaxOutputLength();
        const auto linkMax = static_cast<std::uint16_t>(output > kReportOverhead ? output - kReportOverhead : 0);
        if (size == 0 || size > linkMax)
            size = linkMax;
    }
    maxDataSize_ = size;
}

void CUsbCommands::close()
{
    if (portHandler_)
        portHandler_->closeConn();
}

std::uint16_t CUsbCommands::open()
{
    CParamObj param;
    if (linkOpen())
        return Result::Success;
    std::uint16_t result = reOpen();
    const CFlashParam* flash = currentFlashParam();
    const std::uint32_t msgWaitMs = flash != nullptr ? flash->getFlashMsgWait() * 1000u : 0;
    if (result == Result::Success) {
        param.waitTime = msgWaitMs;
        param.modeWaitTime = flash != nullptr ? flash->getFlashModeWait() * 1000u : 0;
        param.data.assign(3, 0);
        result = invokeCmd(SWITCH_TO_FLASH_MODE, &param) != Result::Success ? Result::LinkNotOpened : Result::Success;
    } else {
        platform::sleepMs(msgWaitMs);
    }
    return result;
}

CFlashParam* CUsbCommands::currentFlashParam() const
{
    return config_ != nullptr && !flashId_.empty() ? config_->getFlashParam(flashId_.c_str()) : nullptr;
}

CEepromParam* CUsbCommands::currentEepromParam() const
{
    return config_ != nullptr && !eepromId_.empty() ? config_->getEepromParam(eepromId_.c_str()) : nullptr;
}
