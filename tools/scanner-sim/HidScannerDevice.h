// The scanner's side of the USB HID protocol (IBM point-of-sale usage page 0xFF45, usage
// 0x4A00): its report descriptor, what it answers to each output report and what it does,
// from the same memory and identity as the serial side. No I/O here: HidLink moves reports.
//
// Output report: the report id, then the message (0x35 0x1D and a command number with its
// parameters, 0x35 0x1B and image bytes, or "00A0"), zero padded. Input report: the report
// id, the length of the reply, then the reply (a status prefix and its data), zero padded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FaultPlan.h"
#include "FlashMemory.h"
#include "SimOptions.h"

namespace sim {

struct HidAction {
    Command command = Command::Unknown;
    std::vector<std::vector<std::uint8_t>> replies; // each one input report's reply
    bool silent = false;      // read it, answer nothing
    bool dropLink = false;    // go away without an answer, come back in the same mode
    bool reenumerate = false; // after the replies: go away, come back in flash mode
    std::string note;
};

class HidScannerDevice {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::uint8_t kInputReportId = 2;
    static constexpr std::uint8_t kOutputReportId = 4;
    // Data bytes of either report, report id not counted.
    static constexpr std::size_t kReportData = 64;
    // Reply bytes an input report carries after its length byte.
    static constexpr std::size_t kReplyBytes = kReportData - 1;
    // Image bytes of one download message and of one upload reply.
    static constexpr std::size_t kDownloadBytes = kReportData - 2;
    static constexpr std::size_t kUploadBytes = 59;

    HidScannerDevice(const SimOptions& options, FlashMemory& memory);

    // With buttonReports, as many real devices have it: a report of one-bit outputs (LEDs,
    // id 3) and an input report of an array (id 1) come before the scanner's own reports.
    static Bytes reportDescriptor(bool buttonReports = false);
    // The message of an output report (report id dropped), by command.
    static Command classify(const Bytes& message);
    // Answers one output report (report id first), faults included.
    HidAction handle(const Bytes& outputReport);
    // The input report for one reply, report id first; with shortReports it ends with the
    // reply instead of being zero padded to its full length.
    static Bytes inputReport(const Bytes& reply, bool shortReports = false);

    bool inFlashMode() const { return m_flashMode; }
    void enterFlashMode() { m_flashMode = true; }
    unsigned flashCounter() const { return m_flashCounter; }

private:
    HidAction injected(Command command, const InjectedFault& fault) const;
    HidAction answer(Command command, const Bytes& message);
    // The steps of the answers, one per command (answer() holds the table); each gets the
    // command and the message without its report id.
    HidAction switchToFlashMode(Command command, const Bytes& message);
    HidAction answerPartNumber(Command command, const Bytes& message);
    HidAction answerPartId(Command command, const Bytes& message);
    HidAction selectSection(Command command, const Bytes& message);
    HidAction answerCrc(Command command, const Bytes& message);
    HidAction eraseSection(Command command, const Bytes& message);
    HidAction selectOffset(Command command, const Bytes& message);
    HidAction download(Command command, const Bytes& message);
    HidAction updateSection(Command command, const Bytes& message);
    HidAction upload(Command command, const Bytes& message);
    HidAction resetScanner(Command command, const Bytes& message);
    HidAction countFlash(Command command, const Bytes& message);
    HidAction answerFlashSize(Command command, const Bytes& message);
    HidAction answerSerialNumber(Command command, const Bytes& message);
    HidAction answerClassModel(Command command, const Bytes& message);
    HidAction answerConfiguration(Command command, const Bytes& message);

    bool flashOpAllowed() const { return m_flashMode || m_options.flashOpsInNormalMode; }
    Bytes faultReply(const std::string& status) const;
    std::string configurationRecord() const;
    // The part number it reports: the updated one once a reset has started flashed firmware.
    const std::string& partNumber() const
    {
        return m_runsUpdate && !m_options.updatedPartNumber.empty() ? m_options.updatedPartNumber : m_options.partNumber;
    }

    const SimOptions& m_options;
    FlashMemory& m_memory;
    FaultPlan m_faults;
    bool m_flashMode = false;
    bool m_runsUpdate = false;   // reset after a flash write
    unsigned m_flashCounter = 0;
    int m_section = -1;
    bool m_offsetSelected = false;
    std::size_t m_offset = 0;
    std::size_t m_length = 0;
    Bytes m_download;        // image bytes received for the selected range so far
    bool m_pending = false;  // the whole range came and waits for the update
};

} // namespace sim
