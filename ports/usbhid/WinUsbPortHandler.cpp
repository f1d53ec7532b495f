// CWinUsbPortHandler on the HID device facility: the device search, whole-report writes and
// reads with a time-out.
#include "ports/usbhid/WinUsbPortHandler.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "maker/MakerIds.h"

using platform::HidReportType;

namespace {

bool isModelProductId(unsigned short productId)
{
    return std::find(std::begin(maker::kUsbHidModelProductIds), std::end(maker::kUsbHidModelProductIds),
                     productId) != std::end(maker::kUsbHidModelProductIds);
}

} // namespace

CWinUsbPortHandler::CWinUsbPortHandler() : m_library(platform::HidLibrary::acquire()) {}

CWinUsbPortHandler::CWinUsbPortHandler(const CWinUsbPortHandler& other) = default;

CWinUsbPortHandler& CWinUsbPortHandler::operator=(const CWinUsbPortHandler& other) = default;

CWinUsbPortHandler::~CWinUsbPortHandler()
{
    closeConn();
}

bool CWinUsbPortHandler::CheckFunctions() const
{
    return m_library && m_library->available();
}

int CWinUsbPortHandler::openConn(CUsbParam* param)
{
    if (param != nullptr)
        CUsbParam::operator=(*param);
    Open();
    return m_isOpen ? 0 : 1;
}

int CWinUsbPortHandler::setConnParams(CUsbParam* param)
{
    if (param != nullptr)
        CUsbParam::operator=(*param);
    closeConn();
    Open();
    return 0;
}

int CWinUsbPortHandler::closeConn()
{
    m_device.reset();
    m_isOpen = false;
    m_inputReportLength = 0;
    m_outputReportLength = 0;
    return 0;
}

void CWinUsbPortHandler::Open()
{
    if (!CheckFunctions())
        return;
    closeConn();
    m_reportIds.fill(0);
    // Every listed interface is looked at: one that cannot be opened (another user's
    // device, say) does not hide a scanner listed after it.
    for (const platform::HidDeviceEntry& entry : m_library->enumerate()) {
        // Only the maker's devices are opened at all.
        if (entry.vendorId != getVendorID())
            continue;
        platform::HidLibrary::Device device = GetDeviceHandle(entry);
        if (!device)
            continue;
        if (VerifyScannerDevice(entry, device)) {
            m_device = std::move(device);
            m_isOpen = true;
            return;
        }
    }
}

platform::HidLibrary::Device CWinUsbPortHandler::GetDeviceHandle(const platform::HidDeviceEntry& entry)
{
    int error = 0;
    return m_library->open(entry.path, &error);
}

bool CWinUsbPortHandler::VerifyScannerDevice(const platform::HidDeviceEntry& entry,
                                             const platform::HidLibrary::Device& device)
{
    // A scanner that knows its model reports its model's product id, whatever was asked for;
    // it is taken as the one to look for from now on.
    if (entry.vendorId == getVendorID() && isModelProductId(entry.productId))
        setProductID(entry.productId);
    if (entry.vendorId != getVendorID() || entry.productId != getProductID())
        return false;

    std::vector<std::uint8_t> descriptor;
    if (!m_library->reportDescriptor(device, entry.path, descriptor))
        return false;
    std::vector<platform::HidCollectionCaps> collections;
    if (!platform::parseHidReportDescriptor(descriptor.data(), descriptor.size(), collections))
        return false;
    for (const platform::HidCollectionCaps& caps : collections) {
        if (caps.usagePage != getUsagePage() || caps.usage != getUsage())
            continue;
        m_inputReportLength = caps.length(HidReportType::Input);
        m_outputReportLength = caps.length(HidReportType::Output);
        for (const HidReportType type : {HidReportType::Input, HidReportType::Output, HidReportType::Feature})
            m_reportIds[static_cast<std::size_t>(type)] = caps.reportId(type);
        return true;
    }
    return false;
}

void CWinUsbPortHandler::storeError(unsigned long* osError, int error) const
{
    if (osError != nullptr)
        *osError = static_cast<unsigned long>(error != 0 ? error : EIO);
}

int CWinUsbPortHandler::sendMsg(const unsigned char* data, unsigned int length, unsigned long /*wait*/,
                                unsigned long* osError)
{
    if (!m_isOpen || data == nullptr || length > kReportBufferSize - 1 || m_outputReportLength > kReportBufferSize ||
        m_outputReportLength == 0)
        return kRefused;

    std::fill_n(m_report.begin(), m_outputReportLength, 0);
    m_report[0] = getReportId(HidReportType::Output);
    std::memcpy(m_report.data() + 1, data, length);

    int error = 0;
    const long written = m_library->write(m_device, m_report.data(), m_outputReportLength, &error);
    if (written == static_cast<long>(m_outputReportLength))
        return 0;
    storeError(osError, written < 0 ? error : EIO);
    return kPortFailure;
}

int CWinUsbPortHandler::getReply(unsigned char* destination, int length, unsigned long wait, unsigned long* osError)
{
    if (!m_isOpen || destination == nullptr || length < 0 || length > static_cast<int>(kReportBufferSize) ||
        m_inputReportLength > kReportBufferSize || m_inputReportLength == 0)
        return kRefused;

    // A device that does not number its reports delivers them without the id byte; the
    // report is laid out the same either way, the id (0 then) in byte 0.
    const std::uint8_t reportId = getReportId(HidReportType::Input);
    const std::size_t idBytes = reportId == 0 ? 1 : 0;
    m_report.fill(0);
    m_report[0] = reportId;
    int error = 0;
    const int waitMs = static_cast<int>(std::min<unsigned long>(wait, 0x7FFFFFFF));
    const long count = m_library->read(m_device, m_report.data() + idBytes, m_inputReportLength - idBytes, waitMs,
                                       &error);
    if (count <= 0) {
        storeError(osError, error);
        return kPortFailure;
    }
    // hidraw hands a report over at the length the device sent, where the system the
    // protocol was made for pads it to the input report length: a shorter report of the
    // right id is that report with zeros after it. The length asked for must still be the
    // device's input report length.
    if (m_inputReportLength != static_cast<unsigned>(length) + 1 || (reportId != 0 && m_report[0] != reportId)) {
        storeError(osError, EPROTO);
        return kPortFailure;
    }
    // Bytes past the report were cleared above, so the missing bytes of a short report and
    // the last delivered byte are 0 rather than whatever an earlier report left behind.
    std::memcpy(destination, m_report.data() + 2, static_cast<std::size_t>(length));
    return 0;
}
