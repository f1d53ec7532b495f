// Command line of the simulated scanner: where it publishes its port, what it starts
// with, where it writes its memory and trace, and the faults it injects.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

// The requests of the scanner's wire protocol, by the names the options and the trace
// use (commandName).
enum class Command {
    SwitchToFlashMode, PartNumber, PartId, SelectSection, Crc16, Erase, SelectOffset,
    Download, Update, Upload, Reset, Crc32, FlashCounter, FlashSize, SerialNumber,
    ClassModel, Configuration, ReleaseScannerScale, ReleaseScannerOnly, Unknown,
};

const char* commandName(Command command);
// Command::Unknown when name is none of commandName's texts.
Command commandFromName(const std::string& name);

// A fault tied to the nth request of one command (counted from 1 over the whole run;
// nth 0 means every request of that command).
struct CountedFault {
    Command command = Command::Unknown;
    unsigned nth = 0;
    std::string status;  // the two status characters of a refusal
};

struct SimOptions {
    int comNumber = 1;
    std::string prefix;            // empty: the platform's prefix folder
    std::string readyFile;
    std::string traceFile;

    // Initial memory.
    std::string imageFile;
    std::map<int, std::string> sectionFiles;
    std::string eepromFile;
    std::string userDefinitionFile;
    int eepromSection = 192;
    std::size_t eepromSize = 512;
    std::uint8_t eraseByte = 0xFF;

    // Identity.
    std::array<std::uint8_t, 5> ids{0x00, 0x00, 0x01, 0x01, 0x80};
    std::string partNumber = "497-3100200";
    // Part number of the firmware that a reset after a flash write starts (empty: unchanged).
    std::string updatedPartNumber;
    std::string serialNumber = "0512345678";
    std::string classModel = "84001234";
    std::string flashSizeCode = "4";
    std::string configRecord;      // empty: built from the identity
    std::uint8_t terminator = 0x03;
    bool bcc = true;

    // Behaviour.
    bool startInFlashMode = false;
    bool flashOpsInNormalMode = false;
    bool oldReleaseLayout = false;
    bool reenumerateOnSwitch = false;
    unsigned relinkDelayMs = 500;
    bool pace = false;
    unsigned replyLatencyMs = 0;   // every serial reply held this long before it goes out
    unsigned lifetimeSeconds = 3600;

    // USB HID instead of the pseudo-terminal (see HidLink.h): the device's product id.
    bool hid = false;
    std::uint16_t usbProductId = 0;  // 0: the maker's default scanner product id
    bool hidButtonReports = false;   // button reports before the scanner's own in the descriptor
    bool hidShortReports = false;    // input reports end with the reply, unpadded

    // Faults.
    std::vector<CountedFault> refusals;
    std::vector<CountedFault> silences;
    std::vector<CountedFault> drops;
    std::map<int, unsigned> badCrcSections;  // section -> readings to spoil (0: all)
    std::vector<Command> differingSecondReadings;

    // Output.
    std::string dumpDir;
    std::string dumpImage;
    std::string makeImage;
};

// Parses argv into options with getopt_long. False with a message in error for a bad
// option or an argument that is not an option; help or version set when asked for.
bool parseOptions(int argc, char** argv, SimOptions* options, bool* help, bool* version, std::string* error);

const char* usageText();

} // namespace sim
