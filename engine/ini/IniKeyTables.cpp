// The keys of each INI section, in the order the reader tries them, and the value form each
// key takes. A key line belongs to the first key of its section's table that the upper-cased
// line begins with, so a longer key name must stand before any key name it begins with
// (USAGEPAGE before USAGE).
//
// Every refusal writes one line to the log naming the key and the reason, ahead of the
// section's own error message, so that a technician can find the line to correct.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "engine/config/ConfigParam.h"
#include "engine/ini/IniText.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"

namespace {

using ini::kMaxValueLength;

constexpr std::uint16_t kAccepted = 0;
constexpr std::uint16_t kRefused = 1;

// One key line as its handler sees it.
struct KeyLine {
    std::string_view key;      // the key name as the table spells it
    std::string_view value;    // the text after the first '=', without surrounding white space
    std::string_view rawValue; // the text after the first '=' as it stands
    CScanUtility& utility;     // for the handler's log lines
    std::string* logPathCopy;  // the utility's own copy of LOGPATH (MISC section only)
};

void logRefusal(const KeyLine& line, const char* reason)
{
    line.utility.writeAppLog(0, SEV_ERROR,
                             formatText("INI value of %s refused: %s.\n", std::string(line.key).c_str(), reason),
                             LOG_FILE_ONLY);
}

bool fitsValueBuffer(const KeyLine& line)
{
    if (line.value.size() <= kMaxValueLength)
        return true;
    logRefusal(line, "longer than 49 characters");
    return false;
}

bool notEmpty(const KeyLine& line, std::string_view value)
{
    if (!value.empty())
        return true;
    logRefusal(line, "empty");
    return false;
}

enum class Number : std::uint8_t { Ok, Malformed, TooLarge };

// One or more decimal digits; too large when above limit (limit < 2^60, so no overflow).
Number parseDecimal(std::string_view text, std::uint64_t limit, std::uint64_t& value)
{
    if (text.empty())
        return Number::Malformed;
    for (char c : text) {
        if (!ini::isDigit(c))
            return Number::Malformed;
    }
    value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit)
            return Number::TooLarge;
    }
    return Number::Ok;
}

// An optional "0x" or "0X", then one or more hexadecimal digits in either case. Other
// characters are refused: read as digit 0 they would turn "03h" into 0x30 without a word.
Number parseHex(std::string_view text, std::uint64_t limit, std::uint64_t& value)
{
    std::string_view digits = text;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.empty())
        return Number::Malformed;
    for (char c : digits) {
        if (!ini::isHexDigit(c))
            return Number::Malformed;
    }
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    if (digits.size() > 8)
        return Number::TooLarge;
    value = CScanUtility::ConvertHexToDecimal(std::string(digits).c_str());
    return value > limit ? Number::TooLarge : Number::Ok;
}

bool numberAccepted(const KeyLine& line, Number outcome, const char* form)
{
    switch (outcome) {
    case Number::Ok:
        return true;
    case Number::Malformed:
        logRefusal(line, form);
        return false;
    case Number::TooLarge:
        logRefusal(line, "out of range");
        return false;
    }
    return false;
}

// Only the first character counts: "Yes" and "no" read as Y and N.
std::optional<bool> parseYesNo(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    switch (ini::toUpper(text.front())) {
    case 'Y':
        return true;
    case 'N':
        return false;
    default:
        return std::nullopt;
    }
}

// ---- Value forms, generic over the field's setter ----

template <class>
struct SetterOf;
template <class Target, class Field>
struct SetterOf<void (Target::*)(Field)> {
    using TargetType = Target;
    using FieldType = Field;
};
template <auto set>
using TargetOf = typename SetterOf<decltype(set)>::TargetType;
template <auto set>
using FieldOf = typename SetterOf<decltype(set)>::FieldType;

template <auto set, std::uint64_t low = 0, std::uint64_t high = std::numeric_limits<FieldOf<set>>::max()>
std::uint16_t decimalKey(const KeyLine& line, TargetOf<set>& target)
{
    std::uint64_t value = 0;
    if (!fitsValueBuffer(line) || !notEmpty(line, line.value) ||
        !numberAccepted(line, parseDecimal(line.value, high, value), "not a decimal number"))
        return kRefused;
    if (value < low) {
        logRefusal(line, "out of range");
        return kRefused;
    }
    (target.*set)(static_cast<FieldOf<set>>(value));
    return kAccepted;
}

template <auto set>
std::uint16_t hexKey(const KeyLine& line, TargetOf<set>& target)
{
    std::uint64_t value = 0;
    if (!fitsValueBuffer(line) || !notEmpty(line, line.value) ||
        !numberAccepted(line, parseHex(line.value, std::numeric_limits<FieldOf<set>>::max(), value),
                        "not a hexadecimal number"))
        return kRefused;
    (target.*set)(static_cast<FieldOf<set>>(value));
    return kAccepted;
}

template <auto set>
std::uint16_t yesNoKey(const KeyLine& line, TargetOf<set>& target)
{
    const std::optional<bool> flag = parseYesNo(line.value);
    if (!flag) {
        logRefusal(line, "neither Y nor N");
        return kRefused;
    }
    (target.*set)(*flag);
    return kAccepted;
}

template <auto set>
std::uint16_t onOffKey(const KeyLine& line, TargetOf<set>& target)
{
    if (!fitsValueBuffer(line))
        return kRefused;
    const std::string word = ini::toUpper(line.value);
    if (word != "ON" && word != "OFF") {
        logRefusal(line, "neither ON nor OFF");
        return kRefused;
    }
    (target.*set)(word == "ON");
    return kAccepted;
}

template <auto set>
std::uint16_t textKey(const KeyLine& line, TargetOf<set>& target)
{
    if (!fitsValueBuffer(line) || !notEmpty(line, line.value))
        return kRefused;
    (target.*set)(std::string(line.value).c_str());
    return kAccepted;
}

template <auto set>
std::uint16_t upperTextKey(const KeyLine& line, TargetOf<set>& target)
{
    if (!fitsValueBuffer(line) || !notEmpty(line, line.value))
        return kRefused;
    (target.*set)(ini::toUpper(line.value).c_str());
    return kAccepted;
}

template <class Target>
std::uint16_t ignoredKey(const KeyLine&, Target&)
{
    return kAccepted;
}

// A pulled file is created in the working directory: letters, digits, '_', '.' and '-' only,
// so no path can point it elsewhere, and a ".bin" ending in either case.
bool pullNameAccepted(const KeyLine& line, std::string_view name)
{
    for (char c : name) {
        if (!ini::isLetter(c) && !ini::isDigit(c) && c != '_' && c != '.' && c != '-') {
            line.utility.writeAppLog(0, SEV_ERROR, msg::PullFileNameInvalid, LOG_FILE_ONLY);
            return false;
        }
    }
    if (name.size() < 4 || ini::toUpper(name.substr(name.size() - 4)) != ".BIN") {
        logRefusal(line, "the pull file name does not end in .bin");
        return false;
    }
    return true;
}

enum class NameRule : std::uint8_t { Any, Pull };

// "name,flag": the flag is stored even when the name is refused.
template <auto setName, auto setFlag, NameRule rule>
std::uint16_t filePairKey(const KeyLine& line, TargetOf<setName>& target)
{
    const std::size_t comma = line.value.find(',');
    if (comma == std::string_view::npos) {
        logRefusal(line, "no ',' between file name and flag");
        return kRefused;
    }
    const std::string_view name = ini::trim(line.value.substr(0, comma));
    const std::optional<bool> flag = parseYesNo(ini::trim(line.value.substr(comma + 1)));
    if (!flag) {
        logRefusal(line, "the flag after the ',' is neither Y nor N");
        return kRefused;
    }
    (target.*setFlag)(*flag);
    if (rule == NameRule::Pull && !pullNameAccepted(line, name))
        return kRefused;
    (target.*setName)(std::string(name).c_str());
    return kAccepted;
}

// ---- Handlers of their own ----

// "number,offset,size": number decimal, offset and size hexadecimal. All three or none.
std::uint16_t saveFlsCrcTableSection(const KeyLine& line, CFlashParam& flash)
{
    if (!fitsValueBuffer(line))
        return kRefused;
    const std::size_t first = line.value.find(',');
    const std::size_t second = first == std::string_view::npos ? first : line.value.find(',', first + 1);
    if (second == std::string_view::npos) {
        logRefusal(line, "not of the form number,offset,size");
        return kRefused;
    }
    std::uint64_t number = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    constexpr std::uint64_t k32 = std::numeric_limits<std::uint32_t>::max();
    if (!numberAccepted(line,
                        parseDecimal(ini::trim(line.value.substr(0, first)),
                                     std::numeric_limits<std::uint16_t>::max(), number),
                        "a section number that is not decimal") ||
        !numberAccepted(line, parseHex(ini::trim(line.value.substr(first + 1, second - first - 1)), k32, offset),
                        "an offset that is not hexadecimal") ||
        !numberAccepted(line, parseHex(ini::trim(line.value.substr(second + 1)), k32, size),
                        "a size that is not hexadecimal"))
        return kRefused;
    flash.setCrcTableSection(static_cast<std::uint16_t>(number));
    flash.setCrcTableSectionOffset(static_cast<std::uint32_t>(offset));
    flash.setCrcTableSectionSize(static_cast<std::uint32_t>(size));
    return kAccepted;
}

// Taken as it stands after the '=', and may be empty (the log then lies in the working
// directory). The utility keeps a copy for building the log file's path.
std::uint16_t saveMiscLogPath(const KeyLine& line, CMiscParam& misc)
{
    const std::string path(line.rawValue);
    misc.setLogPath(path.c_str());
    if (line.logPathCopy != nullptr)
        *line.logPathCopy = path;
    return kAccepted;
}

// A name the log cannot use is reported and the defaults stay: a wrong log name is no reason
// to leave a scanner unserviced.
std::uint16_t saveMiscFilename(const KeyLine& line, CMiscParam& misc)
{
    const std::string value(line.value);
    if (CScanUtility::filenameValidation(value.c_str()) == 0) {
        line.utility.writeAppLog(0, SEV_INFORMATION, msg::LogFileNameInvalid, LOG_FILE_ONLY);
        line.utility.writeAppLog(0, SEV_INFORMATION, msg::DefaultLogFileName, LOG_FILE_ONLY);
        return kAccepted;
    }
    const std::size_t dot = value.find('.');
    misc.setFilename(value.substr(0, dot).c_str());
    if (dot != std::string::npos)
        misc.setLogfileExtension(value.substr(dot).c_str());
    return kAccepted;
}

// An unusable size is reported and the default stays, like an unusable log name.
std::uint16_t saveMiscMaxLogfileSize(const KeyLine& line, CMiscParam& misc)
{
    if (!fitsValueBuffer(line))
        return kRefused;
    std::uint64_t bytes = 0;
    if (parseDecimal(line.value, std::numeric_limits<std::uint32_t>::max(), bytes) != Number::Ok) {
        line.utility.writeAppLog(0, SEV_INFORMATION, msg::LogSizeDefaulted, LOG_FILE_ONLY);
        return kAccepted;
    }
    misc.setMaxLogfileSize(static_cast<std::uint32_t>(bytes));
    return kAccepted;
}

// ---- The tables ----

template <class Target>
struct IniKey {
    std::string_view name;
    std::uint16_t (*save)(const KeyLine&, Target&);
};

using F = CFlashParam;
constexpr IniKey<CFlashParam> kFlashKeys[] = {
    {"PUSHFILENAME", filePairKey<&F::setPushFilename, &F::setPushFlag, NameRule::Any>},
    {"PULLFILENAME", filePairKey<&F::setPullFilename, &F::setPullFlag, NameRule::Pull>},
    {"PULLFILEMODE", yesNoKey<&F::setPullFileMode>},
    {"PUSHFILEMODE", yesNoKey<&F::setPushFileMode>},
    {"MAXDATASIZE", decimalKey<&F::setMaxDataSize>},
    {"ERASEBYTE", hexKey<&F::setEraseByte>},
    {"COMPRESSIONBYTE", hexKey<&F::setCompressionByte>},
    {"MAXUPDATESIZE", decimalKey<&F::setMaxUpdateSize>},
    {"FLASHMODEWAIT", decimalKey<&F::setFlashModeWait>},
    {"FLASHMSGWAIT", decimalKey<&F::setFlashMsgWait>},
    {"FLASHRETRY", decimalKey<&F::setFlashRetry>},
    {"FLASHOVERRIDE", yesNoKey<&F::setFlashOverride>},
    {"SECTIONOVERRIDE", yesNoKey<&F::setSectionOverride>},
    {"CRCTABLESECTION", saveFlsCrcTableSection},
    {"CRCWAITTIME", decimalKey<&F::setCrcWaitTime>},
    {"ERASEWAITTIME", decimalKey<&F::setEraseWaitTime>},
    {"UPDATEWAITTIME", decimalKey<&F::setUpdateWaitTime>},
};

using E = CEepromParam;
constexpr IniKey<CEepromParam> kEepromKeys[] = {
    {"PUSHFILENAME", filePairKey<&E::setPushFilename, &E::setPushFlag, NameRule::Any>},
    {"PULLFILENAME", filePairKey<&E::setPullFilename, &E::setPullFlag, NameRule::Pull>},
    {"PULLFILEMODE", yesNoKey<&E::setPullFileMode>},
    {"PUSHFILEMODE", yesNoKey<&E::setPushFileMode>},
    {"EEPROMSIZE", decimalKey<&E::setEepromSize>},
    {"EEPROMSECTION", hexKey<&E::setEepromSection>},
    {"EEUSERDEFINITIONFILE", textKey<&E::setEeUserDefinitionFile>},
};

using FC = CFlashComParam;
constexpr IniKey<CFlashComParam> kFlashComKeys[] = {
    {"BAUD", decimalKey<&FC::setBaud>},
    {"STOPBITS", decimalKey<&FC::setStopBits>},
    {"DATABITS", decimalKey<&FC::setDataBits>},
    {"PARITY", upperTextKey<&FC::setParity>},
    {"SWFLOW", upperTextKey<&FC::setSwFlow>},
};

using CC = CCurrentComParam;
constexpr IniKey<CCurrentComParam> kCurrentComKeys[] = {
    {"COMPORT", decimalKey<&CC::setComPort>},
    {"BAUD", decimalKey<&CC::setBaud>},
    {"STOPBITS", decimalKey<&CC::setStopBits>},
    {"DATABITS", decimalKey<&CC::setDataBits>},
    {"PARITY", upperTextKey<&CC::setParity>},
    {"SWFLOW", upperTextKey<&CC::setSwFlow>},
    {"PORTTYPE", upperTextKey<&CC::setPortType>},
    {"PREFIXBYTE", hexKey<&CC::setPrefixByte>},
    {"TERMINATORBYTE", hexKey<&CC::setTerminatorByte>},
    {"BCC", onOffKey<&CC::setBcc>},
    // Kept by older INI files from before the port was found by number alone.
    {"IRQ", ignoredKey<CCurrentComParam>},
    {"PHYSICALADDRESS", ignoredKey<CCurrentComParam>},
};

using M = CMiscParam;
constexpr IniKey<CMiscParam> kMiscKeys[] = {
    {"LOGPATH", saveMiscLogPath},
    {"MSGWAIT", decimalKey<&M::setMsgWait, 0, 180>},
    {"TRACELEVEL", decimalKey<&M::setTraceLevel>},
    {"LANGUAGE", textKey<&M::setLanguage>},
    {"LOGFILENAME", saveMiscFilename},
    {"MAXLOGFILESIZE", saveMiscMaxLogfileSize},
    {"DEVCON", onOffKey<&M::setDevCon>},
    {"ENUMERATEWAIT", decimalKey<&M::setEnumerateWait, 1, 120>},
};

using U = CFlashUsbParam;
constexpr IniKey<CFlashUsbParam> kUsbKeys[] = {
    {"VID", hexKey<&U::setVid>},
    {"PID", hexKey<&U::setPid>},
    {"MODEL", textKey<&U::setModel>},
    {"USAGEPAGE", hexKey<&U::setUsagePage>},
    {"USAGE", hexKey<&U::setUsage>},
    {"QLX-PID", hexKey<&U::setQlxPid>},
};

// A key line without '=' names a key and sets nothing; a line that names no key of the
// section fails it.
template <class Target, std::size_t N>
std::uint16_t dispatchKey(std::string_view line, const IniKey<Target> (&table)[N], Target& target,
                          CScanUtility& utility, std::string* logPathCopy = nullptr)
{
    const std::string upper = ini::toUpper(line);
    for (const IniKey<Target>& key : table) {
        if (!upper.starts_with(key.name))
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return kAccepted;
        const std::string_view raw = line.substr(equals + 1);
        return key.save(KeyLine{key.name, ini::trim(raw), raw, utility, logPathCopy}, target);
    }
    utility.writeAppLog(0, SEV_ERROR,
                        formatText("INI line not known in its section: %s\n", std::string(line).c_str()),
                        LOG_FILE_ONLY);
    return kRefused;
}

} // namespace

std::uint16_t CScanUtility::procFlashParam(std::string_view line, CConfigParam* config, const char* id)
{
    CFlashParam* flash = config->getFlashParam(id);
    return flash == nullptr ? kRefused : dispatchKey(line, kFlashKeys, *flash, *this);
}

std::uint16_t CScanUtility::procEepromParam(std::string_view line, CConfigParam* config, const char* id)
{
    CEepromParam* eeprom = config->getEepromParam(id);
    return eeprom == nullptr ? kRefused : dispatchKey(line, kEepromKeys, *eeprom, *this);
}

std::uint16_t CScanUtility::procFlashComParam(std::string_view line, CConfigParam* config)
{
    return dispatchKey(line, kFlashComKeys, *config->getFlashComParam(), *this);
}

std::uint16_t CScanUtility::procCurrentComParam(std::string_view line, CConfigParam* config)
{
    return dispatchKey(line, kCurrentComKeys, *config->getCurrentComParam(), *this);
}

std::uint16_t CScanUtility::procMiscParam(std::string_view line, CConfigParam* config)
{
    return dispatchKey(line, kMiscKeys, *config->getMiscParam(), *this, &logPath_);
}

std::uint16_t CScanUtility::procUsbParam(std::string_view line, CConfigParam* config)
{
    return dispatchKey(line, kUsbKeys, *config->getUsbParam(), *this);
}
