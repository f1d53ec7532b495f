// The INI reader: reads qlxflash.ini once per run into the run's configuration.
//
// Its grammar is its own, stricter than the usual INI conventions, and the desktop front end
// writes the same file, so both keep to it: a line that starts with white space is ignored
// whole (an indented key is not read), "//" starts a comment line, ';' does not; headers are
// recognised by prefix and in either case; keys are matched by prefix (IniKeyTables.cpp).
// Every message of the reader goes to the log file only; the run driver reports the result.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "engine/config/ConfigParam.h"
#include "engine/ini/IniText.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "platform/inputfile.h"

namespace {

enum class IniSection : std::uint8_t { None, Flash, Eeprom, FlashCom, CurrentCom, Misc, Usb };

struct SectionHeader {
    std::string_view prefix; // upper case; text after it on the line is ignored
    IniSection section;
};

// A flash or EEPROM header carries the two characters of its id right after the prefix.
constexpr SectionHeader kHeaders[] = {
    {"[FLASHID", IniSection::Flash},      {"[EEPROMID", IniSection::Eeprom},
    {"[FLASH COM]", IniSection::FlashCom}, {"[CURRENT COM]", IniSection::CurrentCom},
    {"[MISC]", IniSection::Misc},          {"[USB]", IniSection::Usb},
};

struct SectionFailure {
    IniSection section;
    std::uint16_t result;
    Msg<> message;
};

// The result and message of the first refused line, by the section it stands in.
constexpr SectionFailure kFailures[] = {
    {IniSection::Flash, Result::FlashSectionInvalid, msg::FlashSectionKeyInvalid},
    {IniSection::Eeprom, Result::EepromSectionInvalid, msg::EepromSectionKeyInvalid},
    {IniSection::FlashCom, Result::FlashComInvalid, msg::FlashComKeyInvalid},
    {IniSection::CurrentCom, Result::CurrentComInvalid, msg::CurrentComKeyInvalid},
    {IniSection::Misc, Result::MiscSectionInvalid, msg::MiscKeyInvalid},
    {IniSection::Usb, Result::UsbSectionInvalid, msg::UsbKeyInvalid},
    {IniSection::None, Result::IniInvalid, msg::KeyBeforeFirstSection},
};

const SectionFailure& failureOf(IniSection section)
{
    for (const SectionFailure& failure : kFailures) {
        if (failure.section == section)
            return failure;
    }
    return kFailures[std::size(kFailures) - 1];
}

// Minimum log sizes by trace level: a trace that writes more needs more room before rotation.
constexpr std::uint32_t kMinLogSizeLevel2 = 20828160;
constexpr std::uint32_t kMinLogSizeLevel1 = 4923392;
constexpr std::uint32_t kMinLogSizeOther = 65536;

// The copy of the INI in the log stops here: a real INI is a few KiB, and a huge one must
// not rotate the log's history away within one run.
constexpr std::size_t kMaxIniCopyInLog = 64u * 1024u;

// The whole file as text, a carriage return before a line feed dropped as a text-mode read
// would, and ending at a zero byte if one slipped in; nullopt when it cannot be read, with
// the reason in why.
std::optional<std::string> readIniText(const char* fileName, std::string& why)
{
    if (fileName == nullptr)
        return std::nullopt;
    std::string raw;
    if (!platform::readInputFile(fileName, platform::kMaxIniFileSize, raw, &why))
        return std::nullopt;
    raw = raw.substr(0, raw.find('\0'));
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text.push_back(raw[i]);
    }
    return text;
}

// Calls visit(line) for every line of text, without its line feed.
template <class Visit>
void forEachLine(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        visit(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// Empty lines, lines that begin with white space and "//" comment lines carry nothing.
bool carriesNothing(std::string_view line)
{
    return line.empty() || ini::isSpace(line.front()) || line.starts_with("//");
}

// A trace level that writes much must not have its log rotated away within one run.
void applyMinimumLogSize(CScanUtility& utility, CMiscParam& misc)
{
    if (misc.getMinLogfileSize() == 0) {
        const std::uint16_t level = misc.getTraceLevel();
        misc.setMinLogfileSize(level == 2   ? kMinLogSizeLevel2
                               : level == 1 ? kMinLogSizeLevel1
                                            : kMinLogSizeOther);
    }
    if (misc.getMaxLogfileSize() < misc.getMinLogfileSize()) {
        misc.setMaxLogfileSize(misc.getMinLogfileSize());
        utility.writeAppLog(0, SEV_INFORMATION, msg::LogSizeRaised, LOG_FILE_ONLY);
        // A message with an argument is logged as text, without a line feed of its own: end
        // its line, then leave the empty line that sets the notice apart.
        utility.writeAppLog(0, SEV_INFORMATION, msg::LogSizeLimit(misc.getMaxLogfileSize()), LOG_FILE_ONLY);
        utility.writeAppSameLog(0, "\n\n");
    }
}

// The LANGUAGE of [MISC], looked up before the file is walked: the reader's own messages
// about a line that stands before it (the flash sections come first) must not come out
// blank. The walk sets the same value again when it reaches the line.
std::optional<std::string> languageOf(std::string_view text)
{
    std::optional<std::string> language;
    bool inMisc = false;
    forEachLine(text, [&](std::string_view rawLine) {
        if (carriesNothing(rawLine))
            return;
        const std::string upper = ini::toUpper(ini::trim(rawLine));
        if (upper.starts_with("[")) {
            inMisc = upper.starts_with("[MISC]");
            return;
        }
        const std::size_t equals = upper.find('=');
        if (!inMisc || !upper.starts_with("LANGUAGE") || equals == std::string::npos)
            return;
        const std::string_view value = ini::trim(ini::trim(rawLine).substr(equals + 1));
        if (!value.empty() && value.size() <= ini::kMaxValueLength)
            language = std::string(value);
    });
    return language;
}

// When the line (trimmed, in upper case) is a section header: its section, and for a flash
// or EEPROM header the id, whose parameter set is added to config.
bool enterSection(const std::string& upper, CConfigParam& config, IniSection& section, std::string& sectionId)
{
    for (const SectionHeader& header : kHeaders) {
        if (!upper.starts_with(header.prefix))
            continue;
        section = header.section;
        // Ids are compared with the scanner's map bytes, which are written in upper-case
        // hex, so "[flashid0a]" serves map 0A.
        sectionId = upper.substr(header.prefix.size(), 2);
        if (section == IniSection::Flash)
            config.addFlashParam(sectionId.c_str());
        else if (section == IniSection::Eeprom)
            config.addEepromParam(sectionId.c_str());
        return true;
    }
    return false;
}

// The settings the run used, in the log beside the run: 0, or the log's code when the
// notice that the INI was read cannot be logged.
std::uint16_t logIniCopy(CScanUtility& utility, const std::string& text)
{
    const std::uint16_t logged = utility.writeAppLog(0, SEV_INFORMATION, msg::IniRead, LOG_FILE_ONLY);
    if (logged != 0)
        return logged;
    utility.writeAppLog(0, SEV_INFORMATION, msg::IniSettingsBegin, LOG_FILE_ONLY);
    const std::string_view copied = std::string_view(text).substr(0, kMaxIniCopyInLog);
    forEachLine(copied, [&utility](std::string_view line) {
        if (!carriesNothing(line))
            utility.writeAppLog(0, SEV_INFORMATION, formatText("%s\n", std::string(line).c_str()), LOG_FILE_ONLY);
    });
    if (copied.size() < text.size()) {
        utility.writeAppLog(0, SEV_INFORMATION, msg::IniCopyCut(static_cast<unsigned>(text.size() - copied.size())),
                            LOG_FILE_ONLY);
        utility.writeAppSameLog(0, "\n");
    }
    utility.writeAppLog(0, SEV_INFORMATION, msg::IniSettingsEnd, LOG_FILE_ONLY);
    return Result::Success;
}

} // namespace

std::uint16_t CScanUtility::processIniFile(const char* fileName, CConfigParam* config)
{
    if (config == nullptr)
        config = config_;
    std::string why;
    const std::optional<std::string> text = config == nullptr ? std::nullopt : readIniText(fileName, why);
    if (!text) {
        writeAppLog(0, SEV_ERROR, "Failed to open INI file.\n", LOG_FILE_ONLY);
        if (!why.empty())
            writeAppLog(0, SEV_ERROR, formatText("%s: %s.\n", fileName, why.c_str()), LOG_FILE_ONLY);
        return Result::IniNotOpened;
    }
    config_ = config;
    if (const std::optional<std::string> language = languageOf(*text))
        config->getMiscParam()->setLanguage(language->c_str());

    const std::uint16_t result = readIniLines(*text, config);
    applyMinimumLogSize(*this, *config->getMiscParam());
    if (result != Result::Success)
        return result;
    return logIniCopy(*this, *text);
}

// Every line in order, each header starting its section and each key line handed to its
// section's dispatcher; the first refused line stops the reading with its section's result.
std::uint16_t CScanUtility::readIniLines(std::string_view text, CConfigParam* config)
{
    std::uint16_t result = Result::Success;
    IniSection section = IniSection::None;
    std::string sectionId;
    forEachLine(text, [&](std::string_view rawLine) {
        if (result != Result::Success || carriesNothing(rawLine))
            return;
        const std::string_view line = ini::trim(rawLine);
        if (enterSection(ini::toUpper(line), *config, section, sectionId))
            return;
        std::uint16_t status = 1;
        switch (section) {
        case IniSection::None:
            break;
        case IniSection::Flash:
            status = procFlashParam(line, config, sectionId.c_str());
            break;
        case IniSection::Eeprom:
            status = procEepromParam(line, config, sectionId.c_str());
            break;
        case IniSection::FlashCom:
            status = procFlashComParam(line, config);
            break;
        case IniSection::CurrentCom:
            status = procCurrentComParam(line, config);
            break;
        case IniSection::Misc:
            status = procMiscParam(line, config);
            break;
        case IniSection::Usb:
            status = procUsbParam(line, config);
            break;
        }
        if (status != 0) {
            const SectionFailure& failure = failureOf(section);
            writeAppLog(0, SEV_ERROR, failure.message, LOG_FILE_ONLY);
            result = failure.result;
        }
    });
    return result;
}

std::string CScanUtility::trimSpaces(std::string_view source)
{
    return std::string(ini::trim(source));
}

// No text is not a number; the empty text passes, callers test for it first.
bool CScanUtility::isAllDigit(const char* text)
{
    if (text == nullptr)
        return false;
    for (; *text != '\0'; ++text) {
        if (!ini::isDigit(*text))
            return false;
    }
    return true;
}

// A log file name: not empty, not starting with '.', letters, digits and '.' only.
int CScanUtility::filenameValidation(const char* text)
{
    if (text == nullptr || *text == '\0' || *text == '.')
        return 0;
    for (; *text != '\0'; ++text) {
        if (!ini::isLetter(*text) && !ini::isDigit(*text) && *text != '.')
            return 0;
    }
    return 1;
}
