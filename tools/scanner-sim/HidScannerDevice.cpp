// Answers and memory effects of the simulated scanner on USB HID.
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

constexpr std::uint8_t kLead = 0x35;
constexpr std::uint8_t kControl = 0x1D;
constexpr std::uint8_t kData = 0x1B;

const HidScannerDevice::Bytes kAcknowledge{0x10, 0x03, 0x08};
const HidScannerDevice::Bytes kRefused{0x10, 0x03, 0x20};
const HidScannerDevice::Bytes kNotReady{0x10, 0x03, 0x10};
const HidScannerDevice::Bytes kDataReply{0x50, 0x03, 0x08, 0x00};
const HidScannerDevice::Bytes kInProgress{0x50, 0x03, 0x08, 0x00, 0x05};
const HidScannerDevice::Bytes kComplete{0x50, 0x03, 0x08, 0x00, 0x06};
const HidScannerDevice::Bytes kFailed{0x50, 0x03, 0x08, 0x00, 0x07};
const HidScannerDevice::Bytes kMoreData{0x50, 0x03, 0x08, 0x10};

struct ControlCommand {
    std::uint8_t number;
    Command command;
};

constexpr ControlCommand kControlCommands[] = {
    {0x00, Command::SwitchToFlashMode}, {0x01, Command::PartNumber},   {0x02, Command::PartId},
    {0x03, Command::SelectSection},     {0x04, Command::Crc16},        {0x05, Command::Erase},
    {0x06, Command::SelectOffset},      {0x0D, Command::SelectOffset}, {0x07, Command::Update},
    {0x08, Command::Upload},            {0x09, Command::Reset},        {0x0A, Command::Crc32},
    {0x0B, Command::FlashCounter},      {0x0E, Command::FlashSize},    {0x0F, Command::SerialNumber},
    {0x10, Command::ClassModel},
};

HidScannerDevice::Bytes concat(HidScannerDevice::Bytes head, const HidScannerDevice::Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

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
    text.resize(length, fill);
    return text;
}

} // namespace

HidScannerDevice::HidScannerDevice(const SimOptions& options, FlashMemory& memory)
    : m_options(options), m_memory(memory), m_flashMode(options.startInFlashMode)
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
    return concat(buttonReports ? concat(kCollection, kButtonReports) : kCollection, kScannerReports);
}

Command HidScannerDevice::classify(const Bytes& m)
{
    if (m.size() >= 4 && m[0] == '0' && m[1] == '0' && m[2] == 'A' && m[3] == '0')
        return Command::Configuration;
    if (m.size() >= 2 && m[0] == kLead && m[1] == kData)
        return Command::Download;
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
    const std::size_t count = std::min(reply.size(), kReplyBytes);
    Bytes report(shortReports ? count + 2 : kReportData + 1, 0);
    report[0] = kInputReportId;
    report[1] = static_cast<std::uint8_t>(count);
    std::copy_n(reply.begin(), count, report.begin() + 2);
    return report;
}

HidAction HidScannerDevice::handle(const Bytes& outputReport)
{
    HidAction action;
    if (outputReport.empty() || outputReport[0] != kOutputReportId) {
        action.silent = true;
        action.note = "not the output report";
        return action;
    }
    const Bytes message(outputReport.begin() + 1, outputReport.end());
    const Command command = classify(message);
    action.command = command;
    const unsigned nth = ++m_counts[command];
    auto hits = [&](const CountedFault& f) { return f.command == command && (f.nth == 0 || f.nth == nth); };
    for (const CountedFault& f : m_options.drops) {
        if (hits(f)) {
            action.dropLink = true;
            action.note = "fault: device gone";
            return action;
        }
    }
    for (const CountedFault& f : m_options.silences) {
        if (hits(f)) {
            action.silent = true;
            action.note = "fault: no answer";
            return action;
        }
    }
    for (const CountedFault& f : m_options.refusals) {
        if (hits(f)) {
            action.replies.push_back(faultReply(f.status));
            action.note = "fault: status " + f.status;
            return action;
        }
    }
    return answer(command, message);
}

HidScannerDevice::Bytes HidScannerDevice::faultReply(const std::string& status) const
{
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
    if (!m_options.configRecord.empty())
        return m_options.configRecord;
    const std::string classModel = padded(m_options.classModel, 8, '0');
    const std::size_t dash = partNumber().find('-');
    const std::string firmware = dash == std::string::npos ? partNumber() : partNumber().substr(dash + 1);
    return "0A," + classModel.substr(0, 4) + "," + classModel.substr(4, 4) + "," + m_options.serialNumber + "," +
           firmware + ",";
}

bool HidScannerDevice::spoilCrc(int section)
{
    const auto it = m_options.badCrcSections.find(section);
    if (it == m_options.badCrcSections.end())
        return false;
    if (it->second == 0)
        return true;
    unsigned& used = m_spoiledCrcs[section];
    if (used >= it->second)
        return false;
    ++used;
    return true;
}

HidAction HidScannerDevice::download(const Bytes& m)
{
    HidAction action;
    action.command = Command::Download;
    if (!flashOpAllowed()) {
        action.replies.push_back(kNotReady);
        action.note = "not in flash mode";
        return action;
    }
    if (!m_offsetSelected || m_pending) {
        action.replies.push_back(kRefused);
        action.note = m_pending ? "more data than the selected range" : "no range selected";
        return action;
    }
    // The message's zero fill past the range is padding, not data.
    const std::size_t take = std::min(kDownloadBytes, m_length - m_download.size());
    for (std::size_t i = 0; i < take; ++i)
        m_download.push_back(2 + i < m.size() ? m[2 + i] : 0);
    if (m_download.size() == m_length)
        m_pending = true;
    action.replies.push_back(kAcknowledge);
    return action;
}

HidAction HidScannerDevice::upload()
{
    HidAction action;
    action.command = Command::Upload;
    if (!flashOpAllowed()) {
        action.replies.push_back(kNotReady);
        return action;
    }
    if (!m_offsetSelected || !m_memory.fitsRead(m_section, m_offset, m_length)) {
        action.replies.push_back(kRefused);
        action.note = "range not readable";
        return action;
    }
    const Bytes data = m_memory.read(m_section, m_offset, m_length);
    for (std::size_t at = 0; at < data.size(); at += kUploadBytes) {
        const std::size_t count = std::min(kUploadBytes, data.size() - at);
        const bool last = at + count == data.size();
        Bytes reply = last ? kDataReply : kMoreData;
        reply.insert(reply.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + count));
        action.replies.push_back(std::move(reply));
    }
    return action;
}

HidAction HidScannerDevice::answer(Command command, const Bytes& m)
{
    HidAction action;
    action.command = command;
    auto reply = [&](Bytes bytes) { action.replies.push_back(std::move(bytes)); };
    auto flashOnly = [&]() {
        if (flashOpAllowed())
            return false;
        reply(kNotReady);
        action.note = "not in flash mode";
        return true;
    };
    auto at = [&](std::size_t i) -> std::size_t { return i < m.size() ? m[i] : 0; };

    switch (command) {
    case Command::SwitchToFlashMode:
        if (!m_flashMode && m_options.reenumerateOnSwitch) {
            reply(kInProgress);
            action.reenumerate = true;
            action.note = "leaves the bus to come back in flash mode";
        } else {
            m_flashMode = true;
            reply(kComplete);
        }
        break;
    case Command::PartNumber:
        reply(concat(kDataReply, Bytes(partNumber().begin(), partNumber().end())));
        break;
    case Command::PartId:
        reply(concat(kDataReply, Bytes(m_options.ids.begin(), m_options.ids.end())));
        break;
    case Command::SelectSection:
        if (flashOnly())
            break;
        if (!m_memory.hasSection(static_cast<int>(at(3)))) {
            reply(kRefused);
            action.note = "no such section";
            break;
        }
        m_section = static_cast<int>(at(3));
        m_offsetSelected = false;
        m_pending = false;
        m_download.clear();
        reply(kAcknowledge);
        break;
    case Command::Crc16:
    case Command::Crc32: {
        if (flashOnly())
            break;
        if (m_section < 0) {
            reply(kFailed);
            action.note = "no section selected";
            break;
        }
        const Bytes& c = m_memory.contents(m_section);
        Bytes result = kComplete;
        if (command == Command::Crc16) {
            std::uint16_t crc = crc16(c.data(), c.size());
            if (spoilCrc(m_section))
                crc ^= 0xA5A5;
            result.push_back(static_cast<std::uint8_t>(crc >> 8));
            result.push_back(static_cast<std::uint8_t>(crc));
        } else {
            std::uint32_t crc = crc32(c.data(), c.size());
            if (spoilCrc(m_section))
                crc ^= 0xA5A5A5A5u;
            for (int shift = 24; shift >= 0; shift -= 8)
                result.push_back(static_cast<std::uint8_t>(crc >> shift));
        }
        reply(result);
        break;
    }
    case Command::Erase:
        if (flashOnly())
            break;
        if (m_section < 0) {
            reply(kFailed);
            action.note = "no section selected";
            break;
        }
        m_memory.erase(m_section);
        m_pending = false;
        m_download.clear();
        reply(kComplete);
        break;
    case Command::SelectOffset: {
        if (flashOnly())
            break;
        // 0x06: offset low byte first, length high byte first. 0x0D (extended): bits 16-23,
        // 8-15 and 24-31 of the offset, then the length; the offset counts whole 256-byte
        // blocks.
        std::size_t offset = 0;
        std::size_t length = 0;
        if (at(2) == 0x06) {
            offset = at(3) | at(4) << 8;
            length = at(5) << 8 | at(6);
        } else {
            offset = at(3) << 16 | at(4) << 8 | at(5) << 24;
            length = at(6) << 8 | at(7);
        }
        if (m_section < 0 || (!m_memory.fitsWrite(m_section, offset, length) &&
                              !m_memory.fitsRead(m_section, offset, length))) {
            reply(kRefused);
            action.note = "range not in the section";
            break;
        }
        m_offset = offset;
        m_length = length;
        m_offsetSelected = true;
        m_pending = false;
        m_download.clear();
        reply(kAcknowledge);
        break;
    }
    case Command::Download:
        return download(m);
    case Command::Update:
        if (flashOnly())
            break;
        if (!m_pending || !m_memory.fitsWrite(m_section, m_offset, m_download.size())) {
            reply(kFailed);
            action.note = "nothing downloaded";
            break;
        }
        m_memory.program(m_section, m_offset, m_download);
        m_pending = false;
        m_download.clear();
        reply(kComplete);
        break;
    case Command::Upload:
        return upload();
    case Command::Reset:
        m_flashMode = false;
        m_runsUpdate = m_runsUpdate || m_memory.flashProgrammed;
        m_section = -1;
        m_offsetSelected = false;
        m_pending = false;
        m_download.clear();
        reply(kAcknowledge);
        break;
    case Command::FlashCounter:
        ++m_flashCounter;
        reply(kAcknowledge);
        break;
    case Command::FlashSize: {
        // The size code is the last byte of the reply's data.
        Bytes result = concat(kDataReply, Bytes{'F', 'S', 'I', 'Z', 'E'});
        const std::string code = m_options.flashSizeCode;
        unsigned value = 0;
        for (char c : code)
            value = value * 16 + static_cast<unsigned>(std::max(hexDigit(c), 0));
        result.push_back(static_cast<std::uint8_t>(value));
        reply(result);
        break;
    }
    case Command::SerialNumber:
        reply(concat(kDataReply, digitPairs(m_options.serialNumber, 5)));
        break;
    case Command::ClassModel:
        reply(concat(kDataReply, digitPairs(m_options.classModel, 4)));
        break;
    case Command::Configuration: {
        const std::string record = padded(configurationRecord(), 60, '\0');
        reply(concat(kDataReply, Bytes(record.begin(), record.end())));
        break;
    }
    default:
        action.silent = true;
        action.note = "unknown request";
        break;
    }
    return action;
}

} // namespace sim
