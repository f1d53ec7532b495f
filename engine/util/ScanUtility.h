// CScanUtility: the utility object of a run. One instance, created by the run driver with
// the run's configuration and used by every part of the engine. Its members live in one
// source file per concern:
//   engine/ini/IniReader.cpp           the INI reader (processIniFile and its key handlers)
//   engine/util/FlashImage.cpp         image header parsing, target check, CRC table update
//   engine/util/Crc.cpp                CRC-16, CRC-32 and the hex helpers
//   engine/util/AppLog.cpp             construction, message lookup, the application log
//   engine/util/ConsoleOutput.cpp      console output and the GUI side file
//   engine/util/ComPortDiscovery.cpp   COM port discovery
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/Messages.h"

class CConfigParam;
class CConsumeXML;

// Operating system generation that selects the COM port discovery method.
enum OS_VERSION : std::uint8_t {
    OS_WIN95 = 0,
    OS_WIN98 = 1,
    OS_WINME = 2,
    OS_WINNT = 3,
    OS_WIN2000 = 4,
    OS_WINXP = 5,
    OS_WIN2003 = 6,
    OS_WIN32S = 7,
    OS_UNKNOWN = 8,
};

class CScanUtility {
public:
    static constexpr std::size_t kMessageTableSize = 1000;
    static constexpr std::size_t kMaxComPorts = 50;
    // An assembled log line holds at most this many characters, line feed included.
    static constexpr std::size_t kMaxLogLine = 999;

    explicit CScanUtility(CConfigParam* config);
    ~CScanUtility();
    CScanUtility(const CScanUtility&) = delete;
    CScanUtility& operator=(const CScanUtility&) = delete;

    // Takes the local time, makes the default log name, creates the catalogue reader for
    // "kvmsgs.xml" and "kvmsgs.xsd" (in the working folder, else the installed copy:
    // CatalogueLocation.h) and clears the message table.
    void initialize();
    // The catalogue file the run reads its messages from.
    const std::string& catalogueFile() const { return catalogueFile_; }

    // ---- Message catalogue -------------------------------------------------------------
    // Copies the text of message id into out: 0, or 32/66/67 when the catalogue cannot be
    // loaded for the configured language, 69 when the id has no text (out unchanged).
    std::uint16_t getMessage(std::uint16_t id, std::string& out);
    // Why the catalogue could not be used (file, line and the parser's words); empty when
    // it loaded or was not tried.
    std::string catalogueProblem() const;
    // The platform's text for a system error code (errno), without line breaks; its length.
    std::uint32_t getErrorCodeDescription(std::uint32_t code, std::string& out);

    // ---- Application log ---------------------------------------------------------------
    // All return 0, or 31 when the log file cannot be opened. A log line is cut to
    // kMaxLogLine characters, line feed included; the console gets the whole text.
    // Message form: a message without arguments always ends its log line with a line feed;
    // one with arguments is filled and then goes on as the text form. The message form also
    // returns 32, 66 or 67 when the catalogue cannot be used at all.
    std::uint16_t writeAppLog(std::uint16_t level, const char* severity, const BoundMsg& message,
                              LOGTARGET target);
    // Text form: a line feed is added in the log only for LOG_SCREEN_AND_FILE.
    std::uint16_t writeAppLog(std::uint16_t level, const char* severity, const char* text, LOGTARGET target);
    std::uint16_t writeAppLog(std::uint16_t level, const char* severity, const std::string& text,
                              LOGTARGET target);
    // Whether lines of this level reach the log (level 0 always, 1 and 2 by TRACELEVEL), so
    // that callers can leave out building a trace nobody will read.
    bool logsLevel(std::uint16_t level) const { return level <= traceLevel(); }
    // Continues the current log line: no time stamp, no severity, no line feed added.
    std::uint16_t writeAppSameLog(std::uint16_t level, const char* text);
    std::uint16_t writeAppSameLog(std::uint16_t level, const std::string& text);
    std::uint16_t writeAppSameLog(std::uint16_t level, const BoundMsg& message);

    // ---- Console (mirrored into "dummy.txt" in GUI mode) --------------------------------
    void writeEventLog(const char* text);
    void writeEventLog(const std::string& text);
    void writeEventLog(const BoundMsg& message);
    // A message without arguments and the text forms end with a line feed; a message with
    // arguments is printed as its text makes it.
    void writeScreenLog(const BoundMsg& message);
    void writeScreenLog(const char* text);
    void writeScreenLog(const char* text1, const char* text2);

    // ---- INI reader ---------------------------------------------------------------------
    std::uint16_t processIniFile(const char* fileName, CConfigParam* config);
    static std::string trimSpaces(std::string_view source);
    static bool isAllDigit(const char* text);
    static int filenameValidation(const char* text);

    // ---- Flash images and CRCs ---------------------------------------------------------
    // Parses the header of the push image of the current flash id: 0, 29, 339, or a code
    // for a file too short for its own header.
    std::uint16_t parseFlashSectionData(CConfigParam* config);
    // The same for the bytes of that image, read once so that what is checked is what is
    // written.
    std::uint16_t parseFlashSectionData(CConfigParam* config, const char* fileName,
                                        const std::vector<std::uint8_t>& bytes);
    // Parses a header already in memory (the CRC table section read from the scanner).
    std::uint16_t parseFlashSectionData(CConfigParam* config, const std::uint8_t* header, std::size_t size);
    bool validateTarget(const char* flashId);
    std::uint16_t compareCrcBinFile(const char* fileName);
    std::uint16_t compareCrcBin(const char* fileName, const std::vector<std::uint8_t>& bytes);
    // Reads an image or EEPROM file whole (a regular file of a sane size only); a refusal
    // is logged with the file's name and the reason.
    bool readImageFile(const char* fileName, std::vector<std::uint8_t>& bytes);
    std::uint16_t updateCrcTable(const char* fileName, CConfigParam* config);
    std::uint16_t computeCrc16(std::uint16_t seed, const std::uint8_t* bytes, std::uint32_t length);
    std::uint32_t computeCrc32(std::uint32_t seed, const std::uint8_t* bytes, std::uint32_t length);
    static std::uint32_t ConvertHexToDecimal(const char* text);
    static std::uint32_t GetValue(char c);
    static std::uint32_t Power(std::uint32_t base, std::uint32_t exponent);
    static std::uint16_t toAscii(char c);
    bool getIntel() const { return intel_; }
    void setIntel(bool intel) { intel_ = intel; }
    // The image model code (4 characters).
    const char* getClass() const { return imageModelCode_.c_str(); }

    // ---- COM port discovery -------------------------------------------------------------
    OS_VERSION determineOs();
    // ports: the caller's zeroed array of kMaxComPorts entries.
    std::uint16_t getComPorts(int* ports, int* count);
    std::uint16_t getVirtualPort(int* port);
    // Why the registry store was read as empty by the discovery; empty when it was fine or
    // absent. The store is read by the engine's own copy of the platform layer, so a program
    // asks here rather than the platform layer it links itself.
    std::string registryStoreProblem() const;

private:
    // ---- Application log internals (AppLog.cpp) ----
    // The log file with this extension (".bak" for the backup), in LOGPATH when one is set.
    std::string logFileName(const char* extension) const;
    std::string logExtension() const;
    std::uint16_t traceLevel() const;
    std::uint16_t openLog();
    void writeVersionBanner(const std::string& stamp);
    void rotateIfFull();
    void FileRename();
    std::string timeStamp();
    void writeToLog(const std::string& piece);
    std::uint16_t writeLogLine(std::uint16_t level, const char* severity, const std::string& text,
                               bool lineFeed);
    // The text of a message, filled with its arguments when it has any; empty when the
    // catalogue has none.
    // The text of a message with its arguments filled; lookup receives getMessage's result.
    std::string messageText(const BoundMsg& message, std::uint16_t* lookup = nullptr);
    bool rotating_ = false; // a rotation is logging its own message: no second rotation

    // ---- INI reader internals (IniReader.cpp, IniKeyTables.cpp) ----
    // Step of processIniFile: the walk over the lines, 0 or the first refused line's result.
    std::uint16_t readIniLines(std::string_view text, CConfigParam* config);
    // Section dispatchers: each hands a trimmed key line to the handler of the first key of
    // its section's table that the line begins with. 0, or non-zero when the section has no
    // such key or the value is refused. The flash and EEPROM ones take the header's id.
    std::uint16_t procFlashParam(std::string_view line, CConfigParam* config, const char* id);
    std::uint16_t procEepromParam(std::string_view line, CConfigParam* config, const char* id);
    std::uint16_t procFlashComParam(std::string_view line, CConfigParam* config);
    std::uint16_t procCurrentComParam(std::string_view line, CConfigParam* config);
    std::uint16_t procMiscParam(std::string_view line, CConfigParam* config);
    std::uint16_t procUsbParam(std::string_view line, CConfigParam* config);

    // ---- Flash image internals (FlashImage.cpp) ----

    // ---- COM port discovery internals (ComPortDiscovery.cpp) ----
    // The serial port map read by value names (byNames) or by value data.
    std::uint16_t readSerialPortMap(int* ports, int* count, bool byNames);
    std::uint16_t getComPorts98(int* ports, int* count);
    std::uint16_t getComPortsWin(int* ports, int* count);
    std::uint16_t searchWin98VirtualPort(int* port);
    std::uint16_t searchWinNTVirtualPort(int* port);
    std::uint16_t searchWinXPVirtualPort(int* port);
    std::uint16_t getInfoWinXPPort(std::string& hubInstance, std::string& edgeportDevice,
                                   std::string& edgeportInstance);
    // Logs 91 or 92 and returns 68 when os has no discovery method, else 0.
    std::uint16_t refuseUnsupportedOs(OS_VERSION os);

    // Fields
    std::FILE* logFile_ = nullptr;
    std::time_t currentTime_ = 0;
    std::string logPath_;                  // LOGPATH; empty when the INI gives none
    std::string defaultLogName_;           // "QLX-7-Nov-2008" style, fixed at construction
    std::tm brokenDownTime_{};
    bool versionLogged_ = false;
    bool logOpenFailed_ = false;
    bool lineOpen_ = false; // the last piece written to the log did not end its line
    std::array<std::optional<std::string>, kMessageTableSize> messages_{};
    bool catalogueLoaded_ = false;
    std::string catalogueFile_;
    std::string imageModelCode_;
    std::unique_ptr<CConsumeXML> catalogue_;
    CConfigParam* config_ = nullptr;
    bool intel_ = false;
    bool modelASeen_ = false;
};
