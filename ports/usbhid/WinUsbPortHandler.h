// CWinUsbPortHandler: one HID connection to a scanner that speaks the IBM point-of-sale HID
// protocol. It finds the scanner's interface among the HID devices present by vendor id,
// product id and the usage page and usage of its top-level collection, learns the report
// lengths and ids from the device's report descriptor, writes one whole output report per
// message and reads one input report per reply, each on the caller's thread.
//
// Results: openConn 0 or 1; sendMsg and getReply 0, 1 (refused before any I/O) or 52 (the
// I/O failed; the errno is stored through osError when it is not null). closeConn and
// setConnParams always 0. The library never logs; the caller does. Without the HID library
// (see platform/hidloader.h) the handler constructs and simply never opens.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/hidloader.h"
#include "platform/hidreport.h"
#include "ports/usbhid/UsbParam.h"

class CWinUsbPortHandler : public CUsbParam {
public:
    // Shared by writing and reading; byte 0 holds the report id.
    static constexpr unsigned kReportBufferSize = 1024;
    static constexpr int kPortFailure = 52;
    static constexpr int kRefused = 1;

    // Binds the HID library; the parameters take their defaults.
    CWinUsbPortHandler();
    // A copy refers to the same open device as the original; the device closes when the
    // last handler holding it closes or goes away.
    CWinUsbPortHandler(const CWinUsbPortHandler& other);
    CWinUsbPortHandler& operator=(const CWinUsbPortHandler& other);
    ~CWinUsbPortHandler() override;

    // Copies the four parameters, then looks for the device: 0 when one is open afterwards.
    int openConn(CUsbParam* param);
    // Lets go of the device. Always 0.
    int closeConn();
    bool isOpen() const { return m_isOpen; }
    // Copies the parameters, closes, looks for the device again. Always 0; ask isOpen().
    int setConnParams(CUsbParam* param);
    // Writes one output report: the report id, then length bytes of data, the rest of the
    // report zero; bytes past the report are not sent. wait is accepted and not used: a
    // write on a HID node does not block for long.
    int sendMsg(const unsigned char* data, unsigned int length, unsigned long wait, unsigned long* osError);
    // Reads one input report within wait milliseconds. The device's input report length
    // must be length + 1 bytes (report id included) and the report must carry the input
    // report id; a report shorter than that reads as if padded with zeros. destination then
    // receives length bytes from report byte 2 on - the scanner puts the length of its reply
    // in report byte 1 - and the byte past the end of the report reads as 0.
    int getReply(unsigned char* destination, int length, unsigned long wait, unsigned long* osError);
    // The output report length, report id included; 0 when not open.
    unsigned int getMaxOutputLength() const { return m_outputReportLength; }

    // Steps of the open procedure.
    // True when the HID library and every function the handler calls are there.
    bool CheckFunctions() const;
    // Gives up the device held, then opens the first interface that VerifyScannerDevice
    // accepts.
    void Open();

    // What was learned at the last open (0 when not open).
    unsigned int getInputReportLength() const { return m_inputReportLength; }
    std::uint8_t getReportId(platform::HidReportType type) const
    {
        return m_reportIds[static_cast<std::size_t>(type)];
    }

private:
    // Opens one listed interface for reading and writing; null when it cannot be opened.
    platform::HidLibrary::Device GetDeviceHandle(const platform::HidDeviceEntry& entry);
    // Whether the opened interface is the scanner's; on success the report lengths and ids
    // are taken from its collection.
    bool VerifyScannerDevice(const platform::HidDeviceEntry& entry, const platform::HidLibrary::Device& device);
    void storeError(unsigned long* osError, int error) const;

    std::shared_ptr<platform::HidLibrary> m_library;
    platform::HidLibrary::Device m_device;
    bool m_isOpen = false;
    unsigned int m_inputReportLength = 0;
    unsigned int m_outputReportLength = 0;
    std::array<std::uint8_t, kReportBufferSize + 1> m_report{};
    std::array<std::uint8_t, 3> m_reportIds{};
};
