// Request lengths, answers and memory effects of the simulated scanner.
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

constexpr std::size_t kConfigurationBodyLength = 43;
constexpr std::size_t kReleaseScaleBodyLength = 60;
constexpr std::size_t kReleaseOnlyBodyLength = 59;
constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;

struct FlashRequest {
    char character;
    Command command;
    std::size_t length;  // 0: depends on the state (download)
};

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

const FlashRequest* flashRequest(std::uint8_t character)
{
    for (const FlashRequest& r : kFlashRequests) {
        if (static_cast<std::uint8_t>(r.character) == character)
            return &r;
    }
    return nullptr;
}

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

std::string padded(std::string text, std::size_t length, char fill)
{
    text.resize(length, fill);
    return text;
}

} // namespace

ScannerDevice::ScannerDevice(const SimOptions& options, FlashMemory& memory)
    : m_options(options), m_memory(memory), m_flashMode(options.startInFlashMode)
{
}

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
            if (r != nullptr && r->command == Command::Download) {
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
    return b.size() >= need ? Frame::Complete : Frame::NeedMore;
}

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

Action ScannerDevice::handle(const Bytes& request)
{
    const Command command = classify(request);
    const unsigned nth = ++m_counts[command];
    auto hits = [&](const CountedFault& f) { return f.command == command && (f.nth == 0 || f.nth == nth); };
    Action action;
    action.command = command;
    for (const CountedFault& f : m_options.drops) {
        if (hits(f)) {
            action.dropLink = true;
            action.note = "fault: link dropped";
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
            action.reply = Bytes(f.status.begin(), f.status.end());
            action.note = "fault: refused";
            return action;
        }
    }
    return answer(command, request, nth);
}

Action ScannerDevice::handleDrainedDownload()
{
    Action action;
    action.command = Command::Download;
    ++m_counts[Command::Download];
    action.reply = status(flashOpAllowed() ? "02" : "0F");
    action.note = flashOpAllowed() ? "download without a selected offset" : "not in flash mode";
    return action;
}

Bytes ScannerDevice::status(const char* two) const
{
    return Bytes{static_cast<std::uint8_t>(two[0]), static_cast<std::uint8_t>(two[1])};
}

Bytes ScannerDevice::fixedText(const std::string& text, std::size_t length) const
{
    const std::string t = padded(text, length, ' ');
    return Bytes(t.begin(), t.end());
}

std::string ScannerDevice::secondReading(Command command, const std::string& text, unsigned nth) const
{
    bool differs = false;
    for (Command c : m_options.differingSecondReadings)
        differs = differs || c == command;
    if (!differs || nth % 2 != 0 || text.empty())
        return text;
    // Every second reading of the command comes back changed in its last character.
    std::string changed = text;
    char& last = changed.back();
    last = (last >= '0' && last <= '9') ? static_cast<char>('0' + (last - '0' + 1) % 10) : 'X';
    return changed;
}

Bytes ScannerDevice::partIdReply() const
{
    Bytes ids(m_options.ids.begin(), m_options.ids.end());
    const std::uint16_t crc = crc16(ids.data(), ids.size());
    ids.push_back(static_cast<std::uint8_t>(crc >> 8));
    ids.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    const std::string text = hexText(ids);
    return Bytes(text.begin(), text.end());
}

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
    return padded(body, length, '0');
}

Action ScannerDevice::framedReply(Command command, const Bytes& request, const std::string& body)
{
    Action action;
    action.command = command;
    const std::string requestBody =
        command == Command::Configuration ? "0A" : command == Command::ReleaseScannerScale ? "3310200" : "310200";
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
    if (pos < request.size() && request[pos] != 0 && request[pos] == check) {
        hasCheck = true;
        ++pos;
    } else if (check == 0 && m_options.bcc) {
        // A check character of 0 cannot be told from padding: the configured framing
        // says whether it is there.
        hasCheck = true;
    }
    for (; pos < request.size(); ++pos) {
        if (request[pos] != 0) {
            action.silent = true;
            action.note = "malformed frame";
            return action;
        }
    }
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

bool ScannerDevice::spoilCrc(int section)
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

std::uint16_t ScannerDevice::reportedCrc16(int section)
{
    const Bytes& c = m_memory.contents(section);
    const std::uint16_t crc = crc16(c.data(), c.size());
    return spoilCrc(section) ? static_cast<std::uint16_t>(crc ^ 0xA5A5) : crc;
}

std::uint32_t ScannerDevice::reportedCrc32(int section)
{
    const Bytes& c = m_memory.contents(section);
    const std::uint32_t crc = crc32(c.data(), c.size());
    return spoilCrc(section) ? crc ^ 0xA5A5A5A5u : crc;
}

Action ScannerDevice::download(const Bytes& request)
{
    Action action;
    action.command = Command::Download;
    if (!flashOpAllowed() || !m_offsetSelected)
        return handleDrainedDownload();
    Bytes data;
    std::uint16_t crc = 0;
    if (m_flashMode) {
        crc = static_cast<std::uint16_t>(request[3] | (request[4] << 8));
        data.assign(request.begin() + 5, request.begin() + 5 + static_cast<long>(m_length));
    } else {
        std::size_t value = 0;
        bool ok = hexNumber(request, 3, 4, &value);
        crc = static_cast<std::uint16_t>(value);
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
    m_pending = true;
    m_pendingBytes = std::move(data);
    m_pendingOffset = m_offset;
    action.reply = status("01");
    return action;
}

Action ScannerDevice::upload()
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

Action ScannerDevice::answer(Command command, const Bytes& r, unsigned nth)
{
    Action action;
    action.command = command;
    auto flashOnly = [&]() {
        if (flashOpAllowed())
            return false;
        action.reply = status("0F");
        action.note = "not in flash mode";
        return true;
    };
    char text[16];
    switch (command) {
    case Command::SwitchToFlashMode:
        if (!m_flashMode && m_options.reenumerateOnSwitch) {
            action.reply = status("00");
            action.reenumerate = true;
            action.note = "leaves the link to come back in flash mode";
        } else {
            m_flashMode = true;
            action.reply = status("01");
        }
        break;
    case Command::PartNumber:
        action.reply = fixedText(secondReading(command, partNumber(), nth), 11);
        break;
    case Command::PartId:
        action.reply = partIdReply();
        break;
    case Command::SelectSection: {
        if (flashOnly())
            break;
        std::size_t section = 0;
        if (!hexNumber(r, 3, 2, &section)) {
            action.reply = status("03");
        } else if (!m_memory.hasSection(static_cast<int>(section))) {
            action.reply = status("02");
            action.note = "no such section";
        } else {
            m_section = static_cast<int>(section);
            m_offsetSelected = false;
            m_pending = false;
            action.reply = status("01");
        }
        break;
    }
    case Command::Crc16:
    case Command::Crc32:
        if (flashOnly())
            break;
        if (m_section < 0) {
            action.reply = status("00");
            action.note = "no section selected";
            break;
        }
        if (command == Command::Crc16)
            std::snprintf(text, sizeof text, "01%04X", static_cast<unsigned>(reportedCrc16(m_section)));
        else
            std::snprintf(text, sizeof text, "01%08X", static_cast<unsigned>(reportedCrc32(m_section)));
        action.reply.assign(text, text + std::char_traits<char>::length(text));
        break;
    case Command::Erase:
        if (flashOnly())
            break;
        if (m_section < 0) {
            action.reply = status("02");
            break;
        }
        m_memory.erase(m_section);
        m_pending = false;
        action.reply = status("01");
        break;
    case Command::SelectOffset: {
        if (flashOnly())
            break;
        if (m_section < 0) {
            action.reply = status("02");
            break;
        }
        const std::size_t offsetDigits = r[2] == '-' ? 5 : 4;
        std::size_t offset = 0;
        std::size_t length = 0;
        if (!hexNumber(r, 3, offsetDigits, &offset) || !hexNumber(r, 3 + offsetDigits, 4, &length)) {
            action.reply = status("03");
        } else if (length == 0) {
            action.reply = status("04");
        } else if (!m_memory.fitsWrite(m_section, offset, length) && !m_memory.fitsRead(m_section, offset, length)) {
            action.reply = status(offset >= m_memory.contents(m_section).size() ? "03" : "04");
        } else {
            m_offset = offset;
            m_length = length;
            m_offsetSelected = true;
            m_pending = false;
            action.reply = status("01");
        }
        break;
    }
    case Command::Download:
        return download(r);
    case Command::Update:
        if (flashOnly())
            break;
        if (!m_pending) {
            action.reply = status("02");
            action.note = "nothing downloaded";
            break;
        }
        m_memory.program(m_section, m_pendingOffset, m_pendingBytes);
        m_pending = false;
        action.reply = status("01");
        break;
    case Command::Upload:
        return upload();
    case Command::Reset:
        m_flashMode = false;
        m_runsUpdate = m_runsUpdate || m_memory.flashProgrammed;
        m_section = -1;
        m_offsetSelected = false;
        m_pending = false;
        action.reply = status("01");
        break;
    case Command::FlashCounter:
        ++m_flashCounter;
        action.reply = status("01");
        break;
    case Command::FlashSize: {
        std::string reply = "FLASHSIZE:" + m_options.flashSizeCode;
        reply.resize(12, '\0');
        action.reply.assign(reply.begin(), reply.end());
        break;
    }
    case Command::SerialNumber:
        action.reply = fixedText(secondReading(command, m_options.serialNumber, nth), 10);
        break;
    case Command::ClassModel:
        action.reply = fixedText(secondReading(command, m_options.classModel, nth), 8);
        break;
    case Command::Configuration:
        return framedReply(command, r, configurationBody());
    case Command::ReleaseScannerScale:
        return framedReply(command, r, releaseBody(kReleaseScaleBodyLength));
    case Command::ReleaseScannerOnly:
        return framedReply(command, r, releaseBody(kReleaseOnlyBodyLength));
    case Command::Unknown:
        action.silent = true;
        action.note = "unknown request";
        break;
    }
    return action;
}

} // namespace sim
