// Option parsing of the simulated scanner. Every value is checked; a bad one stops the
// program before it publishes a port.
#include "SimOptions.h"

#include <cctype>
#include <cstdlib>
#include <getopt.h>

namespace sim {

namespace {

struct CommandEntry {
    Command command;
    const char* name;
};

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

bool parseUnsigned(const std::string& text, int base, unsigned long max, unsigned long* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, base);
    if (*end != '\0' || v > max || text[0] == '-')
        return false;
    *value = v;
    return true;
}

std::vector<std::string> splitColon(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

// "CMD:N" or "CMD:N:SS"; N is a request count from 1, or "*" for every request.
bool parseCounted(const std::string& text, bool withStatus, CountedFault* fault)
{
    const auto parts = splitColon(text);
    if (parts.size() != (withStatus ? 3u : 2u))
        return false;
    fault->command = commandFromName(parts[0]);
    if (fault->command == Command::Unknown)
        return false;
    unsigned long nth = 0;
    if (parts[1] != "*" && (!parseUnsigned(parts[1], 10, 1000000, &nth) || nth == 0))
        return false;
    fault->nth = static_cast<unsigned>(nth);
    if (withStatus) {
        if (parts[2].size() != 2)
            return false;
        fault->status = parts[2];
    }
    return true;
}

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

const char* commandName(Command command)
{
    for (const CommandEntry& e : kCommands) {
        if (e.command == command)
            return e.name;
    }
    return "unknown";
}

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

// The long options, parsed with getopt_long: flags take no value, every other option one.
// An option is handled below by its name, so a new one is a line here and a branch there.
constexpr struct option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"start-in-flash-mode", no_argument, nullptr, 0},
    {"flash-ops-in-normal-mode", no_argument, nullptr, 0},
    {"old-release-layout", no_argument, nullptr, 0},
    {"reenumerate-on-switch", no_argument, nullptr, 0},
    {"pace", no_argument, nullptr, 0},
    {"hid", no_argument, nullptr, 0},
    {"hid-button-reports", no_argument, nullptr, 0},
    {"hid-short-reports", no_argument, nullptr, 0},
    {"com", required_argument, nullptr, 0},
    {"prefix", required_argument, nullptr, 0},
    {"ready-file", required_argument, nullptr, 0},
    {"trace", required_argument, nullptr, 0},
    {"image", required_argument, nullptr, 0},
    {"section", required_argument, nullptr, 0},
    {"eeprom", required_argument, nullptr, 0},
    {"user-definition", required_argument, nullptr, 0},
    {"eeprom-section", required_argument, nullptr, 0},
    {"eeprom-size", required_argument, nullptr, 0},
    {"erase-byte", required_argument, nullptr, 0},
    {"ids", required_argument, nullptr, 0},
    {"part-number", required_argument, nullptr, 0},
    {"updated-part-number", required_argument, nullptr, 0},
    {"serial-number", required_argument, nullptr, 0},
    {"class-model", required_argument, nullptr, 0},
    {"flash-size", required_argument, nullptr, 0},
    {"config-record", required_argument, nullptr, 0},
    {"terminator", required_argument, nullptr, 0},
    {"bcc", required_argument, nullptr, 0},
    {"relink-delay-ms", required_argument, nullptr, 0},
    {"reply-latency", required_argument, nullptr, 0},
    {"lifetime", required_argument, nullptr, 0},
    {"refuse", required_argument, nullptr, 0},
    {"silence", required_argument, nullptr, 0},
    {"drop", required_argument, nullptr, 0},
    {"bad-crc", required_argument, nullptr, 0},
    {"differ", required_argument, nullptr, 0},
    {"dump-dir", required_argument, nullptr, 0},
    {"dump-image", required_argument, nullptr, 0},
    {"make-image", required_argument, nullptr, 0},
    {"usb-pid", required_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

bool parseOptions(int argc, char** argv, SimOptions* o, bool* help, bool* version, std::string* error)
{
    *help = false;
    *version = false;
    optind = 0; // a fresh scan of this argv, whatever was parsed before
    opterr = 0; // the messages are ours, with the usage after them
    for (;;) {
        int index = -1;
        const int got = getopt_long(argc, argv, ":hV", kLongOptions, &index);
        if (got == -1)
            break;
        if (got == 'h' || got == 'V') {
            *(got == 'h' ? help : version) = true;
            return true;
        }
        if (got == ':' || got == '?' || index < 0) {
            const std::string given = argv[optind - 1];
            *error = got == ':' ? given + " needs a value" : "unknown option " + given;
            return false;
        }
        const std::string arg = std::string("--") + kLongOptions[index].name;
        auto flag = [&](const char* name, bool* target) {
            if (arg != name)
                return false;
            *target = true;
            return true;
        };
        if (flag("--start-in-flash-mode", &o->startInFlashMode) ||
            flag("--flash-ops-in-normal-mode", &o->flashOpsInNormalMode) ||
            flag("--old-release-layout", &o->oldReleaseLayout) ||
            flag("--reenumerate-on-switch", &o->reenumerateOnSwitch) || flag("--pace", &o->pace) ||
            flag("--hid", &o->hid) || flag("--hid-button-reports", &o->hidButtonReports) ||
            flag("--hid-short-reports", &o->hidShortReports))
            continue;
        const std::string value = optarg != nullptr ? optarg : "";
        unsigned long n = 0;
        bool ok = true;
        if (arg == "--com") {
            ok = parseUnsigned(value, 10, 999, &n) && n > 0;
            o->comNumber = static_cast<int>(n);
        } else if (arg == "--prefix") {
            o->prefix = value;
        } else if (arg == "--ready-file") {
            o->readyFile = value;
        } else if (arg == "--trace") {
            o->traceFile = value;
        } else if (arg == "--image") {
            o->imageFile = value;
        } else if (arg == "--section") {
            const std::size_t eq = value.find('=');
            ok = eq != std::string::npos && parseUnsigned(value.substr(0, eq), 10, 255, &n) && eq + 1 < value.size();
            if (ok)
                o->sectionFiles[static_cast<int>(n)] = value.substr(eq + 1);
        } else if (arg == "--eeprom") {
            o->eepromFile = value;
        } else if (arg == "--user-definition") {
            o->userDefinitionFile = value;
        } else if (arg == "--eeprom-section") {
            ok = parseUnsigned(value, 10, 255, &n);
            o->eepromSection = static_cast<int>(n);
        } else if (arg == "--eeprom-size") {
            // The offset request carries the length of a write in four hex digits.
            ok = parseUnsigned(value, 10, 0x7FFF, &n) && n > 0;
            o->eepromSize = n;
        } else if (arg == "--erase-byte") {
            ok = parseUnsigned(value, 16, 0xFF, &n);
            o->eraseByte = static_cast<std::uint8_t>(n);
        } else if (arg == "--ids") {
            ok = parseHexBytes(value, o->ids.data(), o->ids.size());
        } else if (arg == "--part-number") {
            o->partNumber = value;
        } else if (arg == "--updated-part-number") {
            o->updatedPartNumber = value;
        } else if (arg == "--serial-number") {
            o->serialNumber = value;
        } else if (arg == "--class-model") {
            o->classModel = value;
        } else if (arg == "--flash-size") {
            ok = !value.empty() && value.size() <= 2;
            o->flashSizeCode = value;
        } else if (arg == "--config-record") {
            o->configRecord = value;
        } else if (arg == "--terminator") {
            ok = parseUnsigned(value, 16, 0xFF, &n);
            o->terminator = static_cast<std::uint8_t>(n);
        } else if (arg == "--bcc") {
            ok = value == "on" || value == "off";
            o->bcc = value == "on";
        } else if (arg == "--relink-delay-ms") {
            ok = parseUnsigned(value, 10, 600000, &n);
            o->relinkDelayMs = static_cast<unsigned>(n);
        } else if (arg == "--reply-latency") {
            ok = parseUnsigned(value, 10, 60000, &n);
            o->replyLatencyMs = static_cast<unsigned>(n);
        } else if (arg == "--lifetime") {
            ok = parseUnsigned(value, 10, 86400 * 7, &n);
            o->lifetimeSeconds = static_cast<unsigned>(n);
        } else if (arg == "--refuse" || arg == "--silence" || arg == "--drop") {
            CountedFault fault;
            ok = parseCounted(value, arg == "--refuse", &fault);
            (arg == "--refuse" ? o->refusals : arg == "--silence" ? o->silences : o->drops).push_back(fault);
        } else if (arg == "--bad-crc") {
            const auto parts = splitColon(value);
            unsigned long count = 0;
            ok = (parts.size() == 1 || parts.size() == 2) && parseUnsigned(parts[0], 10, 255, &n) &&
                 (parts.size() == 1 || (parseUnsigned(parts[1], 10, 1000000, &count) && count > 0));
            o->badCrcSections[static_cast<int>(n)] = static_cast<unsigned>(count);
        } else if (arg == "--differ") {
            const Command c = commandFromName(value);
            ok = c == Command::PartNumber || c == Command::SerialNumber || c == Command::ClassModel;
            o->differingSecondReadings.push_back(c);
        } else if (arg == "--dump-dir") {
            o->dumpDir = value;
        } else if (arg == "--dump-image") {
            o->dumpImage = value;
        } else if (arg == "--make-image") {
            o->makeImage = value;
        } else if (arg == "--usb-pid") {
            ok = value.size() == 4 && parseUnsigned(value, 16, 0xFFFF, &n) && n != 0;
            o->usbProductId = static_cast<std::uint16_t>(n);
        } else {
            *error = "unknown option " + arg;
            return false;
        }
        if (!ok) {
            *error = "bad value for " + arg + ": " + value;
            return false;
        }
    }
    if (optind < argc) {
        *error = std::string("unexpected argument ") + argv[optind];
        return false;
    }
    return true;
}

} // namespace sim
