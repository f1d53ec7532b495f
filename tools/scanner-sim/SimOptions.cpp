// Option parsing of the simulated scanner. Every value is checked; a bad one stops the
// program before it publishes a port.
#include "SimOptions.h"

#include <cctype>
#include <cstdlib>
#include <getopt.h>
#include <type_traits>

namespace sim {

namespace {

// Pairs each command with the name that --refuse, --silence, --drop and --differ accept for it.
struct CommandEntry {
    Command command;
    const char* name;
};

// Both lookups scan this table from the top. The "unknown" entry makes commandFromName("unknown")
// return Command::Unknown, which every caller here treats as a bad name, so no fault can target
// it.
constexpr CommandEntry kCommands[] = {
    {Command::SwitchToFlashMode, "switch"},
    {Command::PartNumber, "part-number"},
    {Command::PartId, "part-id"},
    {Command::SelectSection, "select"},
    {Command::Crc16, "crc16"},
    {Command::Erase, "erase"},
    {Command::SelectOffset, "offset"},
    {Command::Download, "download"},
    {Command::Update, "update"},
    {Command::Upload, "upload"},
    {Command::Reset, "reset"},
    {Command::Crc32, "crc32"},
    {Command::FlashCounter, "counter"},
    {Command::FlashSize, "flash-size"},
    {Command::SerialNumber, "serial"},
    {Command::ClassModel, "class-model"},
    {Command::Configuration, "config"},
    {Command::ReleaseScannerScale, "release-scale"},
    {Command::ReleaseScannerOnly, "release-scanner"},
    {Command::Unknown, "unknown"},
};

// Returns false without touching *value unless the whole text is a number in [0, max]. Overflow is
// also caught: strtoul then returns ULONG_MAX, which is above every max used here.
bool parseUnsigned(const std::string& text, int base, unsigned long max, unsigned long* value)
{
    // strtoul on an empty string leaves end at the terminator and returns 0, so without this check
    // "" would read as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, base);
    // strtoul wraps a leading minus into a large value instead of failing, so the sign is rejected
    // explicitly. Trailing characters fail through *end, e.g. "12x".
    if (*end != '\0' || v > max || text[0] == '-')
        return false;
    *value = v;
    return true;
}

// Always yields at least one part, and empty parts are kept: "erase:2:NR" gives {"erase", "2",
// "NR"}, "a::" gives {"a", "", ""} and "x" gives {"x"}.
std::vector<std::string> splitColon(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        // When no colon is left, colon - start is npos - start, so substr above took the rest of
        // the text.
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

// "CMD:N" or "CMD:N:SS"; N is a request count from 1, or "*" for every request.
bool parseCounted(const std::string& text, bool withStatus, CountedFault* fault)
{
    const auto parts = splitColon(text);
    // A bare "erase" or an extra field "erase:2:NR:x" fails here, before any part is read.
    if (parts.size() != (withStatus ? 3u : 2u))
        return false;
    fault->command = commandFromName(parts[0]);
    if (fault->command == Command::Unknown)
        return false;
    // nth stays 0 for "*", so a stored nth of 0 stands for every request; an explicit 0 is
    // rejected so it cannot be confused with "*".
    unsigned long nth = 0;
    if (parts[1] != "*" && (!parseUnsigned(parts[1], 10, 1000000, &nth) || nth == 0))
        return false;
    fault->nth = static_cast<unsigned>(nth);
    if (withStatus) {
        // The status is any two characters, taken as they stand without further checks.
        if (parts[2].size() != 2)
            return false;
        fault->status = parts[2];
    }
    return true;
}

// Reads exactly count bytes, two hex digits each, parsing each pair on its own: "0000010180" with
// count 5 gives 00 00 01 01 80. Any other length fails before out is written.
bool parseHexBytes(const std::string& text, std::uint8_t* out, std::size_t count)
{
    if (text.size() != 2 * count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned long v = 0;
        if (!parseUnsigned(text.substr(2 * i, 2), 16, 0xFF, &v))
            return false;
        out[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

} // namespace

// Falls back to "unknown" for a value that has no entry.
const char* commandName(Command command)
{
    for (const CommandEntry& e : kCommands) {
        if (e.command == command)
            return e.name;
    }
    return "unknown";
}

// Names must match exactly, with no abbreviation or case folding.
Command commandFromName(const std::string& name)
{
    for (const CommandEntry& e : kCommands) {
        if (name == e.name)
            return e.command;
    }
    return Command::Unknown;
}

const char* usageText()
{
    // The command list at the end repeats the names in kCommands and must be kept in step with
    // them by hand.
    return "usage: qlxkv-scanner-sim [options]\n"
           "Publishes a pseudo-terminal as COM n of a prefix and answers as a scanner.\n"
           "  --com N                   COM number to publish (default 1)\n"
           "  --prefix DIR              prefix folder (default $QLXKV_PREFIX, else ~/.qlxkv)\n"
           "  --ready-file PATH         write \"COMn device\" there once the port is up\n"
           "  --trace PATH              one line per request and reply\n"
           "  --image FILE              seed the flash sections from an image file\n"
           "  --section N=FILE          seed flash section N from a raw file\n"
           "  --eeprom FILE             EEPROM contents (its size becomes the EEPROM size)\n"
           "  --user-definition FILE    user definition area\n"
           "  --eeprom-section N        section number of the EEPROM (default 192)\n"
           "  --eeprom-size N           EEPROM size without --eeprom (default 512)\n"
           "  --erase-byte HH           value of an erased byte (default FF)\n"
           "  --ids HHHHHHHHHH          flash map, EEPROM map, flash version, EEPROM version,\n"
           "                            reserved (default 0000010180)\n"
           "  --part-number TEXT        11 characters (default 497-3100200)\n"
           "  --updated-part-number TEXT  part number after a reset that follows a flash write\n"
           "  --serial-number TEXT      10 characters (default 0512345678)\n"
           "  --class-model TEXT        8 characters (default 84001234)\n"
           "  --flash-size CODE         1 or 2 characters at the end of the reply (default 4)\n"
           "  --config-record TEXT      43-character configuration record\n"
           "  --terminator HH           terminator byte of framed requests, 00 none (default 03)\n"
           "  --bcc on|off              framed requests carry a check character (default on)\n"
           "  --start-in-flash-mode     start in flash mode\n"
           "  --flash-ops-in-normal-mode accept flash operations (ASCII forms) in normal operation\n"
           "  --old-release-layout      answer the release-one requests in the older layout\n"
           "  --reenumerate-on-switch   answer \"00\" to the switch into flash mode, drop the link\n"
           "                            and come back in flash mode on a new pseudo-terminal\n"
           "  --relink-delay-ms N       pause before the link comes back (default 500)\n"
           "  --refuse CMD:N:SS         answer status SS to the Nth request of CMD (N or *)\n"
           "  --silence CMD:N           do not answer the Nth request of CMD\n"
           "  --drop CMD:N              drop the link at the Nth request of CMD\n"
           "  --bad-crc S[:COUNT]       report wrong CRCs for section S (the first COUNT times)\n"
           "  --differ CMD              second readings differ (part-number, serial, class-model)\n"
           "  --pace                    requests and replies take their time on the line: one\n"
           "                            character time each at the client's baud and framing\n"
           "                            (with --hid: one report a 1 ms frame each way)\n"
           "  --reply-latency MS        hold every reply this long first, as a USB-serial\n"
           "                            adapter's latency timer does (default 0)\n"
           "  --dump-dir DIR            write the memory there on exit\n"
           "  --dump-image FILE         write the flash sections end to end there on exit\n"
           "  --make-image FILE         write the initial flash as an image file and exit\n"
           "  --lifetime SECONDS        end after this long (default 3600, 0 none)\n"
           "  --hid                     be a USB HID scanner: a socket in the prefix's hidraw\n"
           "                            folder for the stand-in HID library, not a COM port\n"
           "  --usb-pid HHHH            product id the HID scanner reports (default: the\n"
           "                            maker's default scanner product id)\n"
           "  --hid-button-reports      put a report of one-bit outputs and one of an input\n"
           "                            array before the scanner's reports in the descriptor\n"
           "  --hid-short-reports       send input reports only as long as the reply, as\n"
           "                            hidraw may deliver them\n"
           "  -h, --help                print this help and exit\n"
           "  -V, --version             print the version and exit\n"
           "Commands: switch part-number part-id select crc16 erase offset download update\n"
           "upload reset crc32 counter flash-size serial class-model config release-scale\n"
           "release-scanner\n";
}

namespace {

// A number in [Min, Max] in the given base, into one member of the options.
template <auto Member, int Base, unsigned long Max, unsigned long Min = 0>
bool setNumber(const std::string& value, SimOptions* o)
{
    // n stays 0 when parsing fails. The member is written either way, but a false return makes
    // parseOptions stop. Example: --com 0 parses, fails n >= Min with Min 1, and is refused.
    unsigned long n = 0;
    const bool ok = parseUnsigned(value, Base, Max, &n) && n >= Min;
    // The cast fits n to the member's own type. Max is what keeps the value in that type's range,
    // e.g. 0xFF for a byte.
    o->*Member = static_cast<std::remove_reference_t<decltype(o->*Member)>>(n);
    return ok;
}

// One more fault of --refuse, --silence or --drop.
template <std::vector<CountedFault> SimOptions::*List, bool WithStatus>
bool addFault(const std::string& value, SimOptions* o)
{
    // Each occurrence of the option appends one more fault, so the same command can be given
    // several times.
    CountedFault fault;
    const bool ok = parseCounted(value, WithStatus, &fault);
    (o->*List).push_back(fault);
    return ok;
}

// "3=boot.bin" seeds section 3 from boot.bin. "=x" fails because the empty number is rejected, and
// "3=" fails because the file name must not be empty. A repeated section number replaces the
// earlier file.
bool setSectionFile(const std::string& value, SimOptions* o)
{
    const std::size_t eq = value.find('=');
    unsigned long n = 0;
    const bool ok = eq != std::string::npos && parseUnsigned(value.substr(0, eq), 10, 255, &n) && eq + 1 < value.size();
    if (ok)
        o->sectionFiles[static_cast<int>(n)] = value.substr(eq + 1);
    return ok;
}

bool setIds(const std::string& value, SimOptions* o)
{
    // The length check in parseHexBytes ties the text to the size of ids: two digits per byte.
    return parseHexBytes(value, o->ids.data(), o->ids.size());
}

bool setFlashSize(const std::string& value, SimOptions* o)
{
    // The code is stored unparsed; only its length of one or two characters is checked.
    o->flashSizeCode = value;
    return !value.empty() && value.size() <= 2;
}

bool setBcc(const std::string& value, SimOptions* o)
{
    // Any value other than "on" clears bcc, and anything other than "on" or "off" then fails.
    o->bcc = value == "on";
    return value == "on" || value == "off";
}

bool addBadCrc(const std::string& value, SimOptions* o)
{
    const auto parts = splitColon(value);
    unsigned long section = 0;
    unsigned long count = 0;
    // "5" accepts section 5 with count 0, and "5:2" gives count 2. A COUNT of 0, an empty COUNT or
    // a third part is rejected.
    const bool ok = (parts.size() == 1 || parts.size() == 2) && parseUnsigned(parts[0], 10, 255, &section) &&
                    (parts.size() == 1 || (parseUnsigned(parts[1], 10, 1000000, &count) && count > 0));
    // Another --bad-crc for the same section replaces the earlier count.
    o->badCrcSections[static_cast<int>(section)] = static_cast<unsigned>(count);
    return ok;
}

bool addDiffer(const std::string& value, SimOptions* o)
{
    const Command c = commandFromName(value);
    o->differingSecondReadings.push_back(c);
    // Only these three commands can be named; anything else, including an unknown name, fails.
    return c == Command::PartNumber || c == Command::SerialNumber || c == Command::ClassModel;
}

bool setUsbProductId(const std::string& value, SimOptions* o)
{
    unsigned long n = 0;
    // Exactly four hex digits, and zero is refused.
    const bool ok = value.size() == 4 && parseUnsigned(value, 16, 0xFFFF, &n) && n != 0;
    o->usbProductId = static_cast<std::uint16_t>(n);
    return ok;
}

// One long option: a flag sets its member, a text is taken as it stands, any other value
// is checked by its parse function (false: a bad value).
struct OptionRule {
    // Each entry in kOptionRules sets exactly one of flag, text or parse. applyRule tests them in
    // that order.
    const char* name;
    bool SimOptions::*flag = nullptr;
    std::string SimOptions::*text = nullptr;
    bool (*parse)(const std::string& value, SimOptions* o) = nullptr;
};

// In the order getopt_long has always seen them: an abbreviation that fits several
// options of the same kind picks the first.
constexpr OptionRule kOptionRules[] = {
    {.name = "start-in-flash-mode", .flag = &SimOptions::startInFlashMode},
    {.name = "flash-ops-in-normal-mode", .flag = &SimOptions::flashOpsInNormalMode},
    {.name = "old-release-layout", .flag = &SimOptions::oldReleaseLayout},
    {.name = "reenumerate-on-switch", .flag = &SimOptions::reenumerateOnSwitch},
    {.name = "pace", .flag = &SimOptions::pace},
    {.name = "hid", .flag = &SimOptions::hid},
    {.name = "hid-button-reports", .flag = &SimOptions::hidButtonReports},
    {.name = "hid-short-reports", .flag = &SimOptions::hidShortReports},
    {.name = "com", .parse = setNumber<&SimOptions::comNumber, 10, 999, 1>},
    {.name = "prefix", .text = &SimOptions::prefix},
    {.name = "ready-file", .text = &SimOptions::readyFile},
    {.name = "trace", .text = &SimOptions::traceFile},
    {.name = "image", .text = &SimOptions::imageFile},
    {.name = "section", .parse = setSectionFile},
    {.name = "eeprom", .text = &SimOptions::eepromFile},
    {.name = "user-definition", .text = &SimOptions::userDefinitionFile},
    {.name = "eeprom-section", .parse = setNumber<&SimOptions::eepromSection, 10, 255>},
    // The offset request carries the length of a write in four hex digits.
    {.name = "eeprom-size", .parse = setNumber<&SimOptions::eepromSize, 10, 0x7FFF, 1>},
    {.name = "erase-byte", .parse = setNumber<&SimOptions::eraseByte, 16, 0xFF>},
    {.name = "ids", .parse = setIds},
    {.name = "part-number", .text = &SimOptions::partNumber},
    {.name = "updated-part-number", .text = &SimOptions::updatedPartNumber},
    {.name = "serial-number", .text = &SimOptions::serialNumber},
    {.name = "class-model", .text = &SimOptions::classModel},
    {.name = "flash-size", .parse = setFlashSize},
    {.name = "config-record", .text = &SimOptions::configRecord},
    {.name = "terminator", .parse = setNumber<&SimOptions::terminator, 16, 0xFF>},
    {.name = "bcc", .parse = setBcc},
    {.name = "relink-delay-ms", .parse = setNumber<&SimOptions::relinkDelayMs, 10, 600000>},
    {.name = "reply-latency", .parse = setNumber<&SimOptions::replyLatencyMs, 10, 60000>},
    {.name = "lifetime", .parse = setNumber<&SimOptions::lifetimeSeconds, 10, 86400 * 7>},
    {.name = "refuse", .parse = addFault<&SimOptions::refusals, true>},
    {.name = "silence", .parse = addFault<&SimOptions::silences, false>},
    {.name = "drop", .parse = addFault<&SimOptions::drops, false>},
    {.name = "bad-crc", .parse = addBadCrc},
    {.name = "differ", .parse = addDiffer},
    {.name = "dump-dir", .text = &SimOptions::dumpDir},
    {.name = "dump-image", .text = &SimOptions::dumpImage},
    {.name = "make-image", .text = &SimOptions::makeImage},
    {.name = "usb-pid", .parse = setUsbProductId},
};

// --help and --version come before the rules in getopt_long's list.
constexpr int kOptionsBeforeRules = 2;

// Builds getopt_long's table with help and version first, then one entry per rule in kOptionRules
// order. So a returned index minus kOptionsBeforeRules indexes kOptionRules.
std::vector<struct option> longOptions()
{
    std::vector<struct option> options = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
    };
    for (const OptionRule& rule : kOptionRules)
        options.push_back({rule.name, rule.flag != nullptr ? no_argument : required_argument, nullptr, 0});
    // getopt_long needs an all-zero entry to find the end of the table.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// A flag can only be switched on, never off, and a text rule accepts any value, including an empty
// one.
bool applyRule(const OptionRule& rule, const std::string& value, SimOptions* o)
{
    if (rule.flag != nullptr) {
        o->*rule.flag = true;
        return true;
    }
    if (rule.text != nullptr) {
        o->*rule.text = value;
        return true;
    }
    // parse is non-null here because each entry without flag or text has one.
    return rule.parse(value, o);
}

} // namespace

bool parseOptions(int argc, char** argv, SimOptions* o, bool* help, bool* version, std::string* error)
{
    *help = false;
    *version = false;
    optind = 0; // a fresh scan of this argv, whatever was parsed before
    opterr = 0; // the messages are ours, with the usage after them
    const std::vector<struct option> options = longOptions();
    for (;;) {
        int index = -1;
        // The leading ':' makes getopt_long return ':' for a missing value instead of '?', so the
        // two errors can be told apart.
        const int got = getopt_long(argc, argv, ":hV", options.data(), &index);
        if (got == -1)
            break;
        // Help or version ends the scan at once with success. Options after it are ignored, even
        // bad ones.
        if (got == 'h' || got == 'V') {
            *(got == 'h' ? help : version) = true;
            return true;
        }
        // --help and --version arrive as 'h' and 'V' and are handled above. The index test makes
        // sure no other return reaches kOptionRules with an index outside the rules.
        if (got == ':' || got == '?' || index < kOptionsBeforeRules) {
            // argv[optind - 1] is the argument just scanned, used only to name it in the message.
            const std::string given = argv[optind - 1];
            *error = got == ':' ? given + " needs a value" : "unknown option " + given;
            return false;
        }
        const OptionRule& rule = kOptionRules[index - kOptionsBeforeRules];
        // Flag options have no optarg, so they see an empty value.
        const std::string value = optarg != nullptr ? optarg : "";
        if (!applyRule(rule, value, o)) {
            *error = std::string("bad value for --") + rule.name + ": " + value;
            return false;
        }
    }
    // GNU getopt_long moves operands behind the options, so anything left from optind on is a
    // non-option argument, and any such argument is refused.
    if (optind < argc) {
        *error = std::string("unexpected argument ") + argv[optind];
        return false;
    }
    return true;
}

} // namespace sim
