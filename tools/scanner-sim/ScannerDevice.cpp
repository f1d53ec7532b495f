// Request lengths, answers and memory effects of the simulated scanner. Each request is
// answered by one step, picked from the table in answer(); which request meets a fault
// FaultPlan decides, this file only says how a fault looks on the serial line.
//
// Status answers of the flash operations (besides "01", success):
//   "0F" the scanner is not in flash mode (flash operations in normal operation)
//   "00" no section selected (CRC requests)
//   "02" no section, offset or pending download for the request; unknown section
//   "03" a malformed number, or an offset past the end of the section
//   "04" a length of 0, or one that runs past the end of the section
//   "0B" a download whose ASCII data is not hexadecimal
//   "0C" a download whose data does not match its CRC-16
#include "ScannerDevice.h"

#include <cstdio>

#include "SimCrc.h"

namespace sim {

namespace {

// Body lengths of the framed replies: configurationBody pads to 43 characters, and releaseBody
// pads to 60 or 59.
constexpr std::size_t kConfigurationBodyLength = 43;
constexpr std::size_t kReleaseScaleBodyLength = 60;
constexpr std::size_t kReleaseOnlyBodyLength = 59;
// Software flow-control characters, which frame skips wherever they appear at the front.
constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;

// The byte after "0U" selects both the command and the total request length.
struct FlashRequest {
    char character;
    Command command;
    std::size_t length;  // 0: depends on the state (download)
};

// '#' is "0U" plus the code and two hex section digits, 5 bytes in all. '&' carries four offset
// and four length digits (11 bytes); '-' carries five offset digits (12 bytes). An unknown byte
// gives a null entry.
constexpr FlashRequest kFlashRequests[] = {
    {' ', Command::SwitchToFlashMode, 3}, {'!', Command::PartNumber, 3},
    {'"', Command::PartId, 3},            {'#', Command::SelectSection, 5},
    {'$', Command::Crc16, 3},             {'%', Command::Erase, 3},
    {'&', Command::SelectOffset, 11},     {'-', Command::SelectOffset, 12},
    {'\'', Command::Download, 0},         {'(', Command::Update, 3},
    {')', Command::Upload, 3},            {'*', Command::Reset, 3},
    {'+', Command::Crc32, 3},             {',', Command::FlashCounter, 3},
    {'.', Command::FlashSize, 3},         {'/', Command::SerialNumber, 3},
    {'0', Command::ClassModel, 3},
};

// Returns a null pointer for an unknown byte. frame then takes 3 bytes and classify gives Unknown.
const FlashRequest* flashRequest(std::uint8_t character)
{
    for (const FlashRequest& r : kFlashRequests) {
        if (static_cast<std::uint8_t>(r.character) == character)
            return &r;
    }
    return nullptr;
}

// Accepts upper- and lower-case hex digits; any other byte gives -1.
int hexDigit(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads count hex digits at at; false when one is not a hex digit.
bool hexNumber(const Bytes& b, std::size_t at, std::size_t count, std::size_t* value)
{
    // A position past the end of b counts as a non-digit, so a short request fails instead of
    // being read out of range. Example: "1A2F" gives 0x1A2F. value is written only on success.
    std::size_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int d = at + i < b.size() ? hexDigit(b[at + i]) : -1;
        if (d < 0)
            return false;
        v = v * 16 + static_cast<std::size_t>(d);
    }
    *value = v;
    return true;
}

// Two upper-case digits per byte; for example, {0x0A, 0xFF} gives "0AFF".
std::string hexText(const Bytes& bytes)
{
    std::string text;
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

std::string hexText(const std::string& text)
{
    return hexText(Bytes(text.begin(), text.end()));
}

// resize truncates as well as pads, so a longer text is cut to length.
std::string padded(std::string text, std::size_t length, char fill)
{
    text.resize(length, fill);
    return text;
}

Action replied(Bytes reply, std::string note = {})
{
    Action action;
    action.reply = std::move(reply);
    action.note = std::move(note);
    return action;
}

} // namespace

// The fault plan is built from the same options. Flash mode starts as startInFlashMode sets it.
ScannerDevice::ScannerDevice(const SimOptions& options, FlashMemory& memory)
    : m_options(options), m_memory(memory), m_faults(options), m_flashMode(options.startInFlashMode)
{
}

// Decides how many bytes the request at the front of b takes. Skip means its first byte starts no
// request, and NeedMore means more bytes must arrive first.
ScannerDevice::Frame ScannerDevice::frame(const Bytes& b, std::size_t* length) const
{
    if (b.empty())
        return Frame::NeedMore;
    const std::uint8_t first = b[0];
    // Padding of a framed request and flow-control bytes start nothing.
    if (first == 0 || first == kXon || first == kXoff)
        return Frame::Skip;
    std::size_t need = 0;
    if (first == '0') {
        if (b.size() < 2)
            return Frame::NeedMore;
        if (b[1] == 'A') {
            need = 6;
        } else if (b[1] == 'U') {
            if (b.size() < 3)
                return Frame::NeedMore;
            const FlashRequest* r = flashRequest(b[2]);
            need = r == nullptr ? 3 : r->length;
            // A download's length comes from the selected length. In flash mode it is binary: 3
            // code bytes, 2 CRC bytes and the data, so m_length + 5. In normal operation it is hex
            // text: 3 + 4 CRC digits + 2 per byte. For a length of 0x10 that is 21 or 39 bytes.
            if (r != nullptr && r->command == Command::Download) {
                // Without a selected offset the length is not known, so the request is drained and
                // handleDrainedDownload answers it.
                if (!flashOpAllowed() || !m_offsetSelected)
                    return Frame::Drain;
                need = m_flashMode ? m_length + 5 : 2 * m_length + 7;
            }
        } else {
            return Frame::Skip;
        }
    } else if (first == '3') {
        if (b.size() < 2)
            return Frame::NeedMore;
        if (b[1] == '3')
            need = 10;
        else if (b[1] == '1')
            need = 9;
        else
            return Frame::Skip;
    } else {
        // A prefix byte, when a framed body follows it.
        if (b.size() < 3)
            return Frame::NeedMore;
        if (b[1] == '0' && b[2] == 'A')
            need = 6;
        else if (b[1] == '3' && b[2] == '3')
            need = 10;
        else if (b[1] == '3' && b[2] == '1')
            need = 9;
        else
            return Frame::Skip;
    }
    *length = need;
    // length is set even when the answer is NeedMore.
    return b.size() >= need ? Frame::Complete : Frame::NeedMore;
}

// Flash requests are looked up in the table. A framed request is matched after one prefix byte
// whenever its first byte is neither '0' nor '3'.
Command ScannerDevice::classify(const Bytes& r) const
{
    if (r.size() >= 3 && r[0] == '0' && r[1] == 'U') {
        const FlashRequest* f = flashRequest(r[2]);
        return f == nullptr ? Command::Unknown : f->command;
    }
    const std::size_t body = (r.size() >= 1 && r[0] != '0' && r[0] != '3') ? 1 : 0;
    if (r.size() >= body + 2 && r[body] == '0' && r[body + 1] == 'A')
        return Command::Configuration;
    if (r.size() >= body + 2 && r[body] == '3' && r[body + 1] == '3')
        return Command::ReleaseScannerScale;
    if (r.size() >= body + 2 && r[body] == '3' && r[body + 1] == '1')
        return Command::ReleaseScannerOnly;
    return Command::Unknown;
}

// m_faults.count is called for every request, faulted ones included, and its result is passed on
// as nth to faultFor and to the answer step.
Action ScannerDevice::handle(const Bytes& request)
{
    const Command command = classify(request);
    const unsigned nth = m_faults.count(command);
    const InjectedFault fault = m_faults.faultFor(command, nth);
    if (fault.kind != FaultKind::None)
        return injected(command, fault);
    return answer({command, request, nth});
}

// Builds the faulted answer without touching memory or device state. A refusal replies with the
// fault's status text.
Action ScannerDevice::injected(Command command, const InjectedFault& fault) const
{
    Action action;
    action.command = command;
    switch (fault.kind) {
    case FaultKind::DropLink:
        action.dropLink = true;
        action.note = "fault: link dropped";
        break;
    case FaultKind::Silence:
        action.silent = true;
        action.note = "fault: no answer";
        break;
    case FaultKind::Refusal:
        action.reply = Bytes(fault.status.begin(), fault.status.end());
        action.note = "fault: refused";
        break;
    case FaultKind::None:
        break;
    }
    return action;
}

// Counts the drained download like any other request, then answers "0F" outside flash operation or
// "02" when no offset is selected.
Action ScannerDevice::handleDrainedDownload()
{
    Action action;
    action.command = Command::Download;
    m_faults.count(Command::Download);
    action.reply = status(flashOpAllowed() ? "02" : "0F");
    action.note = flashOpAllowed() ? "download without a selected offset" : "not in flash mode";
    return action;
}

// Only two bytes are sent: the status code with no terminator.
Bytes ScannerDevice::status(const char* two) const
{
    return Bytes{static_cast<std::uint8_t>(two[0]), static_cast<std::uint8_t>(two[1])};
}

Bytes ScannerDevice::fixedText(const std::string& text, std::size_t length) const
{
    const std::string t = padded(text, length, ' ');
    return Bytes(t.begin(), t.end());
}

// The ids bytes followed by their CRC-16, high byte first, all as hex text. Four id bytes give 12
// characters.
Bytes ScannerDevice::partIdReply() const
{
    Bytes ids(m_options.ids.begin(), m_options.ids.end());
    const std::uint16_t crc = crc16(ids.data(), ids.size());
    ids.push_back(static_cast<std::uint8_t>(crc >> 8));
    ids.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    const std::string text = hexText(ids);
    return Bytes(text.begin(), text.end());
}

// Without configRecord the body is built as "0A," plus 4 + 4 class-model characters, a
// 10-character serial, the 7-character part number after its first dash, and commas. That is 32
// characters, padded with '0' to 43. Fields longer than their width are cut.
std::string ScannerDevice::configurationBody() const
{
    if (!m_options.configRecord.empty())
        return padded(m_options.configRecord, kConfigurationBodyLength, ' ');
    const std::string classModel = padded(m_options.classModel, 8, '0');
    const std::size_t dash = partNumber().find('-');
    const std::string firmware =
        padded(dash == std::string::npos ? partNumber() : partNumber().substr(dash + 1), 7, '0');
    std::string body = "0A," + classModel.substr(0, 4) + "," + classModel.substr(4, 4) + "," +
                       padded(m_options.serialNumber, 10, '0') + "," + firmware + ",";
    return padded(body, kConfigurationBodyLength, '0');
}

std::string ScannerDevice::releaseBody(std::size_t length) const
{
    const std::size_t dash = partNumber().find('-');
    const std::string firmware =
        padded(dash == std::string::npos ? partNumber() : partNumber().substr(dash + 1), 7, '0');
    std::string body;
    if (m_options.oldReleaseLayout) {
        // Older layout: the encoded part number is the field after the first '='.
        body = "REL=" + hexText(firmware + " ") + "=";
    } else {
        // Newer layout: encoded text from byte 2 on; its 13th and 16th characters ('R'
        // and '2') put the characters 5 2 at bytes 26-27 and 3 2 at bytes 32-33, which
        // is how the tool tells the layouts apart. The first four characters are dropped
        // by the tool, the space ends the part number.
        body = "R1" + hexText("SR01" + firmware + " R002");
    }
    // Padded with '0' to the body length, or cut when longer.
    return padded(body, length, '0');
}

// The reply mirrors the request's framing: prefix, terminator and check character appear in the
// reply only if the request had them. Anything else in the request silences the answer.
Action ScannerDevice::framedReply(Command command, const Bytes& request, const std::string& body)
{
    Action action;
    action.command = command;
    const std::string requestBody =
        command == Command::Configuration ? "0A" : command == Command::ReleaseScannerScale ? "3310200" : "310200";
    // A prefix is present when the first byte is not the first character of the expected body.
    const bool hasPrefix = request[0] != static_cast<std::uint8_t>(requestBody[0]);
    std::size_t pos = hasPrefix ? 1 : 0;
    if (request.size() < pos + requestBody.size() ||
        std::string(request.begin() + static_cast<long>(pos),
                    request.begin() + static_cast<long>(pos + requestBody.size())) != requestBody) {
        action.silent = true;
        action.note = "malformed frame";
        return action;
    }
    pos += requestBody.size();
    // The check is the XOR of every byte up to the end of the body, prefix included.
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < pos; ++i)
        check ^= request[i];
    bool hasTerminator = false;
    if (pos < request.size() && m_options.terminator != 0 && request[pos] == m_options.terminator) {
        hasTerminator = true;
        check ^= request[pos];
        ++pos;
    }
    // The configuration request's check character leaves the prefix out.
    if (command == Command::Configuration)
        check = static_cast<std::uint8_t>(0x71 ^ (hasTerminator ? m_options.terminator : 0));
    bool hasCheck = false;
    // A byte that is not the expected check character is left for the padding loop, which then
    // rejects the frame unless the byte is 0.
    if (pos < request.size() && request[pos] != 0 && request[pos] == check) {
        hasCheck = true;
        ++pos;
    } else if (check == 0 && m_options.bcc) {
        // A check character of 0 cannot be told from padding: the configured framing
        // says whether it is there.
        hasCheck = true;
    }
    // Only zero padding may follow; any other byte, such as a wrong check character, leaves the
    // request unanswered.
    for (; pos < request.size(); ++pos) {
        if (request[pos] != 0) {
            action.silent = true;
            action.note = "malformed frame";
            return action;
        }
    }
    // The reply's check character is the XOR over the whole reply, including any prefix and
    // terminator.
    Bytes reply;
    if (hasPrefix)
        reply.push_back(request[0]);
    reply.insert(reply.end(), body.begin(), body.end());
    if (hasTerminator)
        reply.push_back(m_options.terminator);
    if (hasCheck) {
        std::uint8_t replyCheck = 0;
        for (std::uint8_t b : reply)
            replyCheck ^= b;
        reply.push_back(replyCheck);
    }
    action.reply = std::move(reply);
    return action;
}

// The data is only kept as pending here. It reaches memory at Update, at the offset selected when
// it was downloaded. The request's length was fixed by frame from the same m_length.
Action ScannerDevice::download(const Request& r)
{
    const Bytes& request = r.bytes;
    Action action;
    action.command = Command::Download;
    if (!flashOpAllowed() || !m_offsetSelected)
        return handleDrainedDownload();
    Bytes data;
    std::uint16_t crc = 0;
    if (m_flashMode) {
        // Binary downloads carry the CRC low byte first.
        crc = static_cast<std::uint16_t>(request[3] | (request[4] << 8));
        data.assign(request.begin() + 5, request.begin() + 5 + static_cast<long>(m_length));
    } else {
        std::size_t value = 0;
        bool ok = hexNumber(request, 3, 4, &value);
        crc = static_cast<std::uint16_t>(value);
        // Stops at the first non-hex pair; that pair's value is still appended, but the reply is
        // "0B".
        for (std::size_t i = 0; ok && i < m_length; ++i) {
            ok = hexNumber(request, 7 + 2 * i, 2, &value);
            data.push_back(static_cast<std::uint8_t>(value));
        }
        if (!ok) {
            action.reply = status("0B");
            action.note = "data not hexadecimal";
            return action;
        }
    }
    if (crc16(data.data(), data.size()) != crc) {
        action.reply = status("0C");
        action.note = "data CRC mismatch";
        return action;
    }
    // A later section, offset or erase request clears this pending data before any Update.
    m_pending = true;
    m_pendingBytes = std::move(data);
    m_pendingOffset = m_offset;
    action.reply = status("01");
    return action;
}

// Flash mode replies with the CRC low byte first and then the raw data. Normal operation replies
// with the CRC high byte first and the data, all as hex text: 2 data bytes give 8 characters.
Action ScannerDevice::upload(const Request&)
{
    Action action;
    action.command = Command::Upload;
    if (!flashOpAllowed()) {
        action.reply = status("0F");
        return action;
    }
    if (!m_offsetSelected) {
        action.reply = status("02");
        return action;
    }
    // A range that the selected section cannot supply is answered with "03".
    if (!m_memory.fitsRead(m_section, m_offset, m_length)) {
        action.reply = status("03");
        return action;
    }
    const Bytes data = m_memory.read(m_section, m_offset, m_length);
    const std::uint16_t crc = crc16(data.data(), data.size());
    if (m_flashMode) {
        action.reply = {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
        action.reply.insert(action.reply.end(), data.begin(), data.end());
    } else {
        Bytes framed{static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFF)};
        framed.insert(framed.end(), data.begin(), data.end());
        const std::string text = hexText(framed);
        action.reply.assign(text.begin(), text.end());
    }
    return action;
}

Action ScannerDevice::answer(const Request& request)
{
    // The steps that answer each request; a flash operation is refused with "0F" before
    // its step runs while the scanner is in normal operation.
    struct CommandAnswer {
        Command command;
        bool flashOperation;
        Action (ScannerDevice::*step)(const Request&);
    };
    static constexpr CommandAnswer kAnswers[] = {
        {Command::SwitchToFlashMode, false, &ScannerDevice::switchToFlashMode},
        {Command::PartNumber, false, &ScannerDevice::answerPartNumber},
        {Command::PartId, false, &ScannerDevice::answerPartId},
        {Command::SelectSection, true, &ScannerDevice::selectSection},
        {Command::Crc16, true, &ScannerDevice::answerCrc},
        {Command::Crc32, true, &ScannerDevice::answerCrc},
        {Command::Erase, true, &ScannerDevice::eraseSection},
        {Command::SelectOffset, true, &ScannerDevice::selectOffset},
        {Command::Download, false, &ScannerDevice::download},
        {Command::Update, true, &ScannerDevice::updateSection},
        {Command::Upload, false, &ScannerDevice::upload},
        {Command::Reset, false, &ScannerDevice::resetScanner},
        {Command::FlashCounter, false, &ScannerDevice::countFlash},
        {Command::FlashSize, false, &ScannerDevice::answerFlashSize},
        {Command::SerialNumber, false, &ScannerDevice::answerSerialNumber},
        {Command::ClassModel, false, &ScannerDevice::answerClassModel},
        {Command::Configuration, false, &ScannerDevice::answerConfiguration},
        {Command::ReleaseScannerScale, false, &ScannerDevice::answerReleaseScannerScale},
        {Command::ReleaseScannerOnly, false, &ScannerDevice::answerReleaseScannerOnly},
    };
    // Download and Upload are not marked as flash operations; their own steps check flash mode and
    // give their own status order. An unknown command is not answered.
    for (const CommandAnswer& a : kAnswers) {
        if (a.command != request.command)
            continue;
        Action action = a.flashOperation && !flashOpAllowed() ? replied(status("0F"), "not in flash mode")
                                                              : (this->*a.step)(request);
        // Set here because most steps leave the command unset.
        action.command = request.command;
        return action;
    }
    Action action;
    action.command = request.command;
    action.silent = true;
    action.note = "unknown request";
    return action;
}

// With reenumerateOnSwitch, a switch from normal operation answers "00" and asks for
// re-enumeration instead of entering flash mode here. Otherwise the scanner is set to flash mode
// and answers "01", also when it already was in flash mode.
Action ScannerDevice::switchToFlashMode(const Request&)
{
    if (!m_flashMode && m_options.reenumerateOnSwitch) {
        Action action = replied(status("00"), "leaves the link to come back in flash mode");
        action.reenumerate = true;
        return action;
    }
    m_flashMode = true;
    return replied(status("01"));
}

// The fault plan may change the reading for the nth request. The reply is padded with spaces or
// cut to 11 characters.
Action ScannerDevice::answerPartNumber(const Request& r)
{
    return replied(fixedText(m_faults.reading(r.command, partNumber(), r.nth), 11));
}

Action ScannerDevice::answerPartId(const Request&)
{
    return replied(partIdReply());
}

Action ScannerDevice::answerSerialNumber(const Request& r)
{
    return replied(fixedText(m_faults.reading(r.command, m_options.serialNumber, r.nth), 10));
}

Action ScannerDevice::answerClassModel(const Request& r)
{
    return replied(fixedText(m_faults.reading(r.command, m_options.classModel, r.nth), 8));
}

// Two hex digits name the section. Choosing one drops the offset and any pending download, so
// downloaded data cannot land in another section.
Action ScannerDevice::selectSection(const Request& r)
{
    std::size_t section = 0;
    if (!hexNumber(r.bytes, 3, 2, &section))
        return replied(status("03"));
    if (!m_memory.hasSection(static_cast<int>(section)))
        return replied(status("02"), "no such section");
    m_section = static_cast<int>(section);
    m_offsetSelected = false;
    m_pending = false;
    return replied(status("01"));
}

// Replies "01" followed by 4 or 8 upper-case hex digits of the CRC over the whole section; the
// fault plan may change the reported value. text holds at most 10 characters plus the terminator.
Action ScannerDevice::answerCrc(const Request& r)
{
    if (m_section < 0)
        return replied(status("00"), "no section selected");
    const Bytes& c = m_memory.contents(m_section);
    char text[16];
    if (r.command == Command::Crc16)
        std::snprintf(text, sizeof text, "01%04X",
                      static_cast<unsigned>(m_faults.reportedCrc16(m_section, crc16(c.data(), c.size()))));
    else
        std::snprintf(text, sizeof text, "01%08X",
                      static_cast<unsigned>(m_faults.reportedCrc32(m_section, crc32(c.data(), c.size()))));
    return replied(Bytes(text, text + std::char_traits<char>::length(text)));
}

Action ScannerDevice::eraseSection(const Request&)
{
    if (m_section < 0)
        return replied(status("02"));
    m_memory.erase(m_section);
    m_pending = false;
    return replied(status("01"));
}

// Accepted when the range fits for writing or for reading. Otherwise an offset at or past the
// section end gives "03" and a range that runs past it gives "04". Example: in a 0x4000-byte
// section, offset 0x3FF0 with length 0x20 gives "04".
Action ScannerDevice::selectOffset(const Request& request)
{
    if (m_section < 0)
        return replied(status("02"));
    const Bytes& r = request.bytes;
    const std::size_t offsetDigits = r[2] == '-' ? 5 : 4;
    std::size_t offset = 0;
    std::size_t length = 0;
    if (!hexNumber(r, 3, offsetDigits, &offset) || !hexNumber(r, 3 + offsetDigits, 4, &length))
        return replied(status("03"));
    if (length == 0)
        return replied(status("04"));
    if (!m_memory.fitsWrite(m_section, offset, length) && !m_memory.fitsRead(m_section, offset, length))
        return replied(status(offset >= m_memory.contents(m_section).size() ? "03" : "04"));
    m_offset = offset;
    m_length = length;
    m_offsetSelected = true;
    m_pending = false;
    return replied(status("01"));
}

// Programs the bytes at the offset captured at download and clears them, so each download is
// programmed at most once.
Action ScannerDevice::updateSection(const Request&)
{
    if (!m_pending)
        return replied(status("02"), "nothing downloaded");
    m_memory.program(m_section, m_pendingOffset, m_pendingBytes);
    m_pending = false;
    return replied(status("01"));
}

// Leaves flash mode and drops every selection. m_runsUpdate, once set, stays set and also becomes
// set when flashProgrammed is.
Action ScannerDevice::resetScanner(const Request&)
{
    m_flashMode = false;
    m_runsUpdate = m_runsUpdate || m_memory.flashProgrammed;
    m_section = -1;
    m_offsetSelected = false;
    m_pending = false;
    return replied(status("01"));
}

Action ScannerDevice::countFlash(const Request&)
{
    ++m_flashCounter;
    return replied(status("01"));
}

// "FLASHSIZE:" plus the code, padded with NUL bytes or cut to 12 bytes; a 2-character code fills
// it exactly.
Action ScannerDevice::answerFlashSize(const Request&)
{
    std::string reply = "FLASHSIZE:" + m_options.flashSizeCode;
    reply.resize(12, '\0');
    return replied(Bytes(reply.begin(), reply.end()));
}

Action ScannerDevice::answerConfiguration(const Request& r)
{
    return framedReply(r.command, r.bytes, configurationBody());
}

Action ScannerDevice::answerReleaseScannerScale(const Request& r)
{
    return framedReply(r.command, r.bytes, releaseBody(kReleaseScaleBodyLength));
}

Action ScannerDevice::answerReleaseScannerOnly(const Request& r)
{
    return framedReply(r.command, r.bytes, releaseBody(kReleaseOnlyBodyLength));
}

} // namespace sim
