// Answers and memory effects of the simulated scanner on USB HID, one step per command
// picked from the table in answer(); FaultPlan decides which request meets a fault, this
// file says how the fault looks in a report.
//
// Replies (the first bytes are the status prefix):
//   10 03 08            acknowledge          10 03 20            refused
//   10 03 10            not ready            50 03 08 00 ...     data reply / last data
//   50 03 08 00 05      in progress          50 03 08 00 06 ...  complete, results follow
//   50 03 08 00 07      failed               50 03 08 10 ...     more data follows
// In normal operation the flash operations answer "not ready"; a section, range or state
// the request cannot have is refused; an erase or update that cannot be done fails.
#include "HidScannerDevice.h"

#include <algorithm>

#include "SimCrc.h"

namespace sim {

namespace {

// classify recognises messages by these bytes: kLead first, then kControl for control commands or
// kData for download data.
constexpr std::uint8_t kLead = 0x35;
constexpr std::uint8_t kControl = 0x1D;
constexpr std::uint8_t kData = 0x1B;

const HidScannerDevice::Bytes kAcknowledge{0x10, 0x03, 0x08};
const HidScannerDevice::Bytes kRefused{0x10, 0x03, 0x20};
const HidScannerDevice::Bytes kNotReady{0x10, 0x03, 0x10};
// kDataReply and kMoreData are prefixes: the reply's data bytes are appended after them.
const HidScannerDevice::Bytes kDataReply{0x50, 0x03, 0x08, 0x00};
const HidScannerDevice::Bytes kInProgress{0x50, 0x03, 0x08, 0x00, 0x05};
const HidScannerDevice::Bytes kComplete{0x50, 0x03, 0x08, 0x00, 0x06};
const HidScannerDevice::Bytes kFailed{0x50, 0x03, 0x08, 0x00, 0x07};
const HidScannerDevice::Bytes kMoreData{0x50, 0x03, 0x08, 0x10};

struct ControlCommand {
    std::uint8_t number;
    Command command;
};

// The key is the third byte of a control message. 0x06 and 0x0D both select an offset, and
// selectOffset tells them apart by that byte.
constexpr ControlCommand kControlCommands[] = {
    {0x00, Command::SwitchToFlashMode}, {0x01, Command::PartNumber},   {0x02, Command::PartId},
    {0x03, Command::SelectSection},     {0x04, Command::Crc16},        {0x05, Command::Erase},
    {0x06, Command::SelectOffset},      {0x0D, Command::SelectOffset}, {0x07, Command::Update},
    {0x08, Command::Upload},            {0x09, Command::Reset},        {0x0A, Command::Crc32},
    {0x0B, Command::FlashCounter},      {0x0E, Command::FlashSize},    {0x0F, Command::SerialNumber},
    {0x10, Command::ClassModel},
};

// head is taken by value, so the constant reply prefixes passed in stay unchanged.
HidScannerDevice::Bytes concat(HidScannerDevice::Bytes head, const HidScannerDevice::Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Returns -1 for anything not a hex digit, in either case.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Pairs of hex digits as bytes ("0512345678" -> 05 12 34 56 78); a non-digit counts as 0.
HidScannerDevice::Bytes digitPairs(const std::string& text, std::size_t count)
{
    // Text shorter than 2 * count leaves the trailing bytes 0, and an odd last digit is ignored.
    // For example, "0512" with count 5 gives 05 12 00 00 00.
    HidScannerDevice::Bytes bytes(count, 0);
    for (std::size_t i = 0; i < count && 2 * i + 1 < text.size(); ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        bytes[i] = static_cast<std::uint8_t>((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low));
    }
    return bytes;
}

std::string padded(std::string text, std::size_t length, char fill)
{
    // Cuts text longer than length and fills shorter text with fill.
    text.resize(length, fill);
    return text;
}

// Byte i of a message; a message cut short reads as zero fill.
std::size_t byteAt(const HidScannerDevice::Bytes& message, std::size_t i)
{
    return i < message.size() ? message[i] : 0;
}

// Builds an action carrying one reply and no fault flags; the command is filled in later by
// answer().
HidAction replied(HidScannerDevice::Bytes reply, std::string note = {})
{
    HidAction action;
    action.replies.push_back(std::move(reply));
    action.note = std::move(note);
    return action;
}

} // namespace

// The fault plan is built from the same options, so its counts live as long as this device. Flash
// mode starts as the options say.
HidScannerDevice::HidScannerDevice(const SimOptions& options, FlashMemory& memory)
    : m_options(options), m_memory(memory), m_faults(options), m_flashMode(options.startInFlashMode)
{
}

HidScannerDevice::Bytes HidScannerDevice::reportDescriptor(bool buttonReports)
{
    static const Bytes kCollection{
        0x06, 0x45, 0xFF,       // Usage Page (0xFF45)
        0x0A, 0x00, 0x4A,       // Usage (0x4A00)
        0xA1, 0x01,             // Collection (Application)
    };
    static const Bytes kButtonReports{
        0x85, 0x03,             //   Report ID (3)
        0x15, 0x00,             //   Logical Minimum (0)
        0x25, 0x01,             //   Logical Maximum (1)
        0x75, 0x01,             //   Report Size (1)
        0x95, 0x05,             //   Report Count (5)
        0x19, 0x10,             //   Usage Minimum (0x10)
        0x29, 0x14,             //   Usage Maximum (0x14)
        0x91, 0x02,             //   Output (Data, Variable, Absolute): five one-bit buttons
        0x95, 0x03,             //   Report Count (3)
        0x91, 0x03,             //   Output (Constant): padding
        0x85, 0x01,             //   Report ID (1)
        0x26, 0xFF, 0x00,       //   Logical Maximum (255)
        0x75, 0x08,             //   Report Size (8)
        0x95, 0x06,             //   Report Count (6)
        0x19, 0x00,             //   Usage Minimum (0)
        0x29, 0xFF,             //   Usage Maximum (255)
        0x81, 0x00,             //   Input (Data, Array, Absolute)
    };
    static const Bytes kScannerReports{
        0x15, 0x00,             //   Logical Minimum (0)
        0x26, 0xFF, 0x00,       //   Logical Maximum (255)
        0x75, 0x08,             //   Report Size (8)
        0x85, kInputReportId,   //   Report ID
        0x09, 0x01,             //   Usage (1)
        0x95, kReportData,      //   Report Count (64)
        0x81, 0x02,             //   Input (Data, Variable, Absolute)
        0x85, kOutputReportId,  //   Report ID
        0x09, 0x02,             //   Usage (2)
        0x95, kReportData,      //   Report Count (64)
        0x91, 0x02,             //   Output (Data, Variable, Absolute)
        0xC0,                   // End Collection
    };
    // kScannerReports ends with End Collection, so it must come last. The button reports, when
    // wanted, go between the collection header and it.
    return concat(buttonReports ? concat(kCollection, kButtonReports) : kCollection, kScannerReports);
}

Command HidScannerDevice::classify(const Bytes& m)
{
    // The configuration request is plain text starting "00A0" and is recognised before the binary
    // prefixes.
    if (m.size() >= 4 && m[0] == '0' && m[1] == '0' && m[2] == 'A' && m[3] == '0')
        return Command::Configuration;
    if (m.size() >= 2 && m[0] == kLead && m[1] == kData)
        return Command::Download;
    // A control message whose third byte is not in the table is Unknown.
    if (m.size() >= 3 && m[0] == kLead && m[1] == kControl) {
        for (const ControlCommand& c : kControlCommands) {
            if (c.number == m[2])
                return c.command;
        }
    }
    return Command::Unknown;
}

HidScannerDevice::Bytes HidScannerDevice::inputReport(const Bytes& reply, bool shortReports)
{
    // The reply is cut to kReplyBytes. The report is the input report id, the reply length and
    // then the reply. Short reports stop there, so a 3-byte acknowledge gives 5 bytes; otherwise
    // the report is zero-filled to kReportData + 1 bytes.
    const std::size_t count = std::min(reply.size(), kReplyBytes);
    Bytes report(shortReports ? count + 2 : kReportData + 1, 0);
    report[0] = kInputReportId;
    report[1] = static_cast<std::uint8_t>(count);
    std::copy_n(reply.begin(), count, report.begin() + 2);
    return report;
}

HidAction HidScannerDevice::handle(const Bytes& outputReport)
{
    // A report without the output report id is ignored before it is counted, so it does not shift
    // the fault plan's numbering.
    if (outputReport.empty() || outputReport[0] != kOutputReportId) {
        HidAction action;
        action.silent = true;
        action.note = "not the output report";
        return action;
    }
    const Bytes message(outputReport.begin() + 1, outputReport.end());
    const Command command = classify(message);
    // Every classified request, Unknown included, is counted before the fault check. A faulted
    // request never reaches answer(), so it changes no device state.
    const InjectedFault fault = m_faults.faultFor(command, m_faults.count(command));
    if (fault.kind != FaultKind::None)
        return injected(command, fault);
    return answer(command, message);
}

HidAction HidScannerDevice::injected(Command command, const InjectedFault& fault) const
{
    HidAction action;
    action.command = command;
    switch (fault.kind) {
    case FaultKind::DropLink:
        action.dropLink = true;
        action.note = "fault: device gone";
        break;
    case FaultKind::Silence:
        action.silent = true;
        action.note = "fault: no answer";
        break;
    case FaultKind::Refusal:
        action.replies.push_back(faultReply(fault.status));
        action.note = "fault: status " + fault.status;
        break;
    case FaultKind::None:
        break;
    }
    return action;
}

HidScannerDevice::Bytes HidScannerDevice::faultReply(const std::string& status) const
{
    // The status must be exactly two hex digits; anything else becomes code 0xFF. For example,
    // "20" gives the refused reply, and "3C" gives 10 03 3C.
    const int high = status.size() == 2 ? hexDigit(status[0]) : -1;
    const int low = status.size() == 2 ? hexDigit(status[1]) : -1;
    const auto code = static_cast<std::uint8_t>(high < 0 || low < 0 ? 0xFF : high << 4 | low);
    switch (code) {
    case 0x20:
        return kRefused;
    case 0x10:
        return kNotReady;
    case 0x05:
        return kInProgress;
    case 0x07:
        return kFailed;
    default:
        return {0x10, 0x03, code};
    }
}

std::string HidScannerDevice::configurationRecord() const
{
    // A record given on the command line is sent as it is, without padding into fields here.
    if (!m_options.configRecord.empty())
        return m_options.configRecord;
    // The class model is padded or cut to 8 characters and split 4 + 4: "1234" becomes
    // "1234,0000". The firmware field is the part number after its first dash, or the whole part
    // number when it has none.
    const std::string classModel = padded(m_options.classModel, 8, '0');
    const std::size_t dash = partNumber().find('-');
    const std::string firmware = dash == std::string::npos ? partNumber() : partNumber().substr(dash + 1);
    return "0A," + classModel.substr(0, 4) + "," + classModel.substr(4, 4) + "," + m_options.serialNumber + "," +
           firmware + ",";
}

HidAction HidScannerDevice::download(Command, const Bytes& m)
{
    HidAction action;
    action.command = Command::Download;
    // The table marks download as not a flash operation, so it checks flash mode itself.
    if (!flashOpAllowed()) {
        action.replies.push_back(kNotReady);
        action.note = "not in flash mode";
        return action;
    }
    // Refused before a range is chosen, and also once the whole range has arrived and waits for
    // Update.
    if (!m_offsetSelected || m_pending) {
        action.replies.push_back(kRefused);
        action.note = m_pending ? "more data than the selected range" : "no range selected";
        return action;
    }
    // The message's zero fill past the range is padding, not data.
    const std::size_t take = std::min(kDownloadBytes, m_length - m_download.size());
    // Bytes the message lacks count as 0. m_pending is set exactly when the collected data reaches
    // the selected length. The range is checked against the section only at Update.
    for (std::size_t i = 0; i < take; ++i)
        m_download.push_back(2 + i < m.size() ? m[2 + i] : 0);
    if (m_download.size() == m_length)
        m_pending = true;
    action.replies.push_back(kAcknowledge);
    return action;
}

HidAction HidScannerDevice::upload(Command, const Bytes&)
{
    HidAction action;
    action.command = Command::Upload;
    if (!flashOpAllowed()) {
        action.replies.push_back(kNotReady);
        return action;
    }
    // fitsRead refuses a zero length, so a successful upload sends at least one reply.
    if (!m_offsetSelected || !m_memory.fitsRead(m_section, m_offset, m_length)) {
        action.replies.push_back(kRefused);
        action.note = "range not readable";
        return action;
    }
    const Bytes data = m_memory.read(m_section, m_offset, m_length);
    // The data goes out in kUploadBytes chunks. Every chunk but the last starts with the more-data
    // prefix, and the last one with the plain data-reply prefix.
    for (std::size_t at = 0; at < data.size(); at += kUploadBytes) {
        const std::size_t count = std::min(kUploadBytes, data.size() - at);
        const bool last = at + count == data.size();
        Bytes reply = last ? kDataReply : kMoreData;
        reply.insert(reply.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + count));
        action.replies.push_back(std::move(reply));
    }
    return action;
}

HidAction HidScannerDevice::answer(Command command, const Bytes& message)
{
    // The steps that answer each message; a flash operation is answered "not ready" before
    // its step runs while the scanner is in normal operation.
    struct CommandAnswer {
        Command command;
        bool flashOperation;
        HidAction (HidScannerDevice::*step)(Command, const Bytes&);
    };
    static constexpr CommandAnswer kAnswers[] = {
        {Command::SwitchToFlashMode, false, &HidScannerDevice::switchToFlashMode},
        {Command::PartNumber, false, &HidScannerDevice::answerPartNumber},
        {Command::PartId, false, &HidScannerDevice::answerPartId},
        {Command::SelectSection, true, &HidScannerDevice::selectSection},
        {Command::Crc16, true, &HidScannerDevice::answerCrc},
        {Command::Crc32, true, &HidScannerDevice::answerCrc},
        {Command::Erase, true, &HidScannerDevice::eraseSection},
        {Command::SelectOffset, true, &HidScannerDevice::selectOffset},
        {Command::Download, false, &HidScannerDevice::download},
        {Command::Update, true, &HidScannerDevice::updateSection},
        {Command::Upload, false, &HidScannerDevice::upload},
        {Command::Reset, false, &HidScannerDevice::resetScanner},
        {Command::FlashCounter, false, &HidScannerDevice::countFlash},
        {Command::FlashSize, false, &HidScannerDevice::answerFlashSize},
        {Command::SerialNumber, false, &HidScannerDevice::answerSerialNumber},
        {Command::ClassModel, false, &HidScannerDevice::answerClassModel},
        {Command::Configuration, false, &HidScannerDevice::answerConfiguration},
    };
    for (const CommandAnswer& a : kAnswers) {
        if (a.command != command)
            continue;
        // A flash operation outside flash mode is answered "not ready" without running its step,
        // so it changes no state.
        HidAction action = a.flashOperation && !flashOpAllowed() ? replied(kNotReady, "not in flash mode")
                                                                 : (this->*a.step)(command, message);
        action.command = command;
        return action;
    }
    // A request with no step gets no reply at all.
    HidAction action;
    action.command = command;
    action.silent = true;
    action.note = "unknown request";
    return action;
}

HidAction HidScannerDevice::switchToFlashMode(Command, const Bytes&)
{
    // When the options ask for re-enumeration, the first switch from normal operation answers "in
    // progress" and asks the caller to re-enumerate; m_flashMode is not changed by this call.
    if (!m_flashMode && m_options.reenumerateOnSwitch) {
        HidAction action = replied(kInProgress, "leaves the bus to come back in flash mode");
        action.reenumerate = true;
        return action;
    }
    // Already in flash mode, or without re-enumeration, the switch takes effect at once.
    m_flashMode = true;
    return replied(kComplete);
}

HidAction HidScannerDevice::answerPartNumber(Command, const Bytes&)
{
    return replied(concat(kDataReply, Bytes(partNumber().begin(), partNumber().end())));
}

HidAction HidScannerDevice::answerPartId(Command, const Bytes&)
{
    return replied(concat(kDataReply, Bytes(m_options.ids.begin(), m_options.ids.end())));
}

HidAction HidScannerDevice::selectSection(Command, const Bytes& m)
{
    // The section number is one byte (byte 3), so only sections 0 to 255 can be selected.
    const int section = static_cast<int>(byteAt(m, 3));
    if (!m_memory.hasSection(section))
        return replied(kRefused, "no such section");
    // A new section discards any chosen range and downloaded data, so an Update must follow a
    // fresh range and download.
    m_section = section;
    m_offsetSelected = false;
    m_pending = false;
    m_download.clear();
    return replied(kAcknowledge);
}

HidAction HidScannerDevice::answerCrc(Command command, const Bytes&)
{
    // -1, as resetScanner leaves it, means no section is chosen.
    if (m_section < 0)
        return replied(kFailed, "no section selected");
    const Bytes& c = m_memory.contents(m_section);
    Bytes result = kComplete;
    // The CRC covers the section's whole contents (for the EEPROM, its contents without the user
    // definition) and follows the complete prefix high byte first: 2 bytes for CRC-16, 4 for
    // CRC-32. The fault plan may spoil the value.
    if (command == Command::Crc16) {
        const std::uint16_t crc = m_faults.reportedCrc16(m_section, crc16(c.data(), c.size()));
        result.push_back(static_cast<std::uint8_t>(crc >> 8));
        result.push_back(static_cast<std::uint8_t>(crc));
    } else {
        const std::uint32_t crc = m_faults.reportedCrc32(m_section, crc32(c.data(), c.size()));
        for (int shift = 24; shift >= 0; shift -= 8)
            result.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return replied(result);
}

HidAction HidScannerDevice::eraseSection(Command, const Bytes&)
{
    if (m_section < 0)
        return replied(kFailed, "no section selected");
    // Erasing drops a pending download but keeps the chosen range, so new data can be downloaded
    // into it.
    m_memory.erase(m_section);
    m_pending = false;
    m_download.clear();
    return replied(kComplete);
}

HidAction HidScannerDevice::selectOffset(Command, const Bytes& m)
{
    // 0x06: offset low byte first, length high byte first. 0x0D (extended): bits 16-23,
    // 8-15 and 24-31 of the offset, then the length; the offset counts whole 256-byte
    // blocks.
    std::size_t offset = 0;
    std::size_t length = 0;
    if (byteAt(m, 2) == 0x06) {
        // byteAt returns std::size_t, so these shifts are done in that type. For example, the 0x06
        // bytes 34 12 00 80 give offset 0x1234 and length 0x0080.
        offset = byteAt(m, 3) | byteAt(m, 4) << 8;
        length = byteAt(m, 5) << 8 | byteAt(m, 6);
    } else {
        offset = byteAt(m, 3) << 16 | byteAt(m, 4) << 8 | byteAt(m, 5) << 24;
        length = byteAt(m, 6) << 8 | byteAt(m, 7);
    }
    // A range is accepted if it fits either way, which lets the EEPROM's double-size combined
    // write through by way of fitsWrite.
    if (m_section < 0 ||
        (!m_memory.fitsWrite(m_section, offset, length) && !m_memory.fitsRead(m_section, offset, length)))
        return replied(kRefused, "range not in the section");
    m_offset = offset;
    m_length = length;
    m_offsetSelected = true;
    m_pending = false;
    m_download.clear();
    return replied(kAcknowledge);
}

HidAction HidScannerDevice::updateSection(Command, const Bytes&)
{
    // Update needs the whole chosen range downloaded, and the data must still fit the current
    // section at the chosen offset.
    if (!m_pending || !m_memory.fitsWrite(m_section, m_offset, m_download.size()))
        return replied(kFailed, "nothing downloaded");
    m_memory.program(m_section, m_offset, m_download);
    m_pending = false;
    m_download.clear();
    return replied(kComplete);
}

HidAction HidScannerDevice::resetScanner(Command, const Bytes&)
{
    m_flashMode = false;
    // Once set, m_runsUpdate stays set across later resets. It records that flash was programmed
    // before some reset.
    m_runsUpdate = m_runsUpdate || m_memory.flashProgrammed;
    m_section = -1;
    m_offsetSelected = false;
    m_pending = false;
    m_download.clear();
    return replied(kAcknowledge);
}

HidAction HidScannerDevice::countFlash(Command, const Bytes&)
{
    // The count only goes up here; no command shown reports it.
    ++m_flashCounter;
    return replied(kAcknowledge);
}

HidAction HidScannerDevice::answerFlashSize(Command, const Bytes&)
{
    // The size code is the last byte of the reply's data.
    Bytes result = concat(kDataReply, Bytes{'F', 'S', 'I', 'Z', 'E'});
    unsigned value = 0;
    // Hex digits are read left to right, with a non-hex character counting as 0, and only the low
    // 8 bits are sent. For example, "1A" sends 0x1A and "123" sends 0x23.
    for (char c : m_options.flashSizeCode)
        value = value * 16 + static_cast<unsigned>(std::max(hexDigit(c), 0));
    result.push_back(static_cast<std::uint8_t>(value));
    return replied(result);
}

HidAction HidScannerDevice::answerSerialNumber(Command, const Bytes&)
{
    // Ten hex digits of the serial number become 5 bytes; digits past the tenth are not sent.
    return replied(concat(kDataReply, digitPairs(m_options.serialNumber, 5)));
}

HidAction HidScannerDevice::answerClassModel(Command, const Bytes&)
{
    // The first 8 digits of the class model are sent as 4 bytes.
    return replied(concat(kDataReply, digitPairs(m_options.classModel, 4)));
}

HidAction HidScannerDevice::answerConfiguration(Command, const Bytes&)
{
    // The record is padded with NUL bytes, or cut, to exactly 60 bytes.
    const std::string record = padded(configurationRecord(), 60, '\0');
    return replied(concat(kDataReply, Bytes(record.begin(), record.end())));
}

} // namespace sim
