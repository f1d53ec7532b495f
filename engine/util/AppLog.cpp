// CScanUtility: construction, message lookup and the application log file.
//
// The log is an appended text file, one time-stamped line per message, opened at the first
// line of the run and kept open. Before each line its size is checked against
// MAXLOGFILESIZE; a full log is renamed to the backup (".bak", replacing an older one) and a
// fresh log is started. Console output lives in ConsoleOutput.cpp.
#include "engine/Result.h"
#include "engine/util/ScanUtility.h"

#include <filesystem>
#include <system_error>

#include "engine/config/ConfigParam.h"
#include "engine/util/BuildInfo.h"
#include "engine/util/CatalogueLocation.h"
#include "engine/util/ConsumeXML.h"
#include "engine/util/MessageFormat.h"
#include "maker/MakerIds.h"
#include "platform/errortext.h"
#include "platform/fileio.h"
#include "platform/localtime.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBannerStars = 92;
constexpr const char* kBlanks = "   ";

bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts text to at most room bytes. Catalogue texts of other languages are UTF-8, so the cut
// never splits a multi-byte character: it moves back to the start of a sequence that would
// not fit whole. A text that ended with a line feed keeps it, so whatever follows still
// starts a line of its own.
std::string cutToFit(const std::string& text, std::size_t room)
{
    if (text.size() <= room)
        return text;
    const bool endsLine = !text.empty() && text.back() == '\n';
    std::size_t keep = (endsLine && room > 0) ? room - 1 : room;
    if (keep < text.size() && isUtf8Continuation(text[keep])) {
        std::size_t start = keep;
        while (start > 0 && keep - start < 3 && isUtf8Continuation(text[start]))
            --start;
        if (static_cast<unsigned char>(text[start]) >= 0xC0)
            keep = start; // the character starting there runs past the cut
    }
    std::string out = text.substr(0, keep);
    if (endsLine && room > 0)
        out += '\n';
    return out;
}

const CMiscParam& miscOf(const CConfigParam* config)
{
    static const CMiscParam defaults;
    return config != nullptr ? *config->getMiscParam() : defaults;
}

bool isSet(const char* text)
{
    return text != nullptr && *text != '\0';
}

} // namespace

CScanUtility::CScanUtility(CConfigParam* config) : config_(config)
{
    initialize();
    imageModelCode_ = maker::kModelB;
}

CScanUtility::~CScanUtility()
{
    if (logFile_ != nullptr)
        std::fclose(logFile_);
}

void CScanUtility::initialize()
{
    currentTime_ = platform::now();
    brokenDownTime_ = platform::localTime(currentTime_);
    defaultLogName_ = "QLX-" + platform::formatDayMonthYear(brokenDownTime_);
    catalogue_ = std::make_unique<CConsumeXML>();
    const CatalogueLocation location = locateCatalogue();
    catalogueFile_ = location.xmlFile;
    catalogue_->setXMLFileName(location.xmlFile.c_str());
    catalogue_->setXSDFileName(location.xsdFile.c_str());
    messages_.fill(std::nullopt);
    catalogueLoaded_ = false;
}

// ---- Message catalogue ----------------------------------------------------------------

std::uint16_t CScanUtility::getMessage(std::uint16_t id, std::string& out)
{
    if (!catalogueLoaded_) {
        if (catalogue_ == nullptr)
            return Result::CatalogueInvalid;
        // Loaded at the first lookup and kept; a failed load is tried again next time.
        if (const std::uint16_t result = catalogue_->validateXml(); result != Result::Success)
            return result;
        const char* language = miscOf(config_).getLanguage();
        if (!isSet(language))
            return Result::IniInvalid;
        if (!catalogue_->languageExist(language))
            return Result::CatalogueLanguageMissing;
        messages_.fill(std::nullopt);
        catalogue_->getMessages(language, messages_);
        catalogueLoaded_ = true;
    }
    if (id >= messages_.size() || !messages_[id].has_value())
        return Result::MessageTextMissing;
    out = *messages_[id];
    return Result::Success;
}

std::string CScanUtility::catalogueProblem() const
{
    return catalogue_ != nullptr ? catalogue_->firstError() : std::string();
}

std::uint32_t CScanUtility::getErrorCodeDescription(std::uint32_t code, std::string& out)
{
    out = platform::errorText(code);
    return static_cast<std::uint32_t>(out.size());
}

std::string CScanUtility::messageText(const BoundMsg& message, std::uint16_t* lookup)
{
    std::string text; // stays empty when the catalogue has no text for the id
    const std::uint16_t found = getMessage(message.id, text);
    if (lookup != nullptr)
        *lookup = found;
    if (message.count == 0)
        return text;
    return formatMessage(text.c_str(), message.args.data(), message.count);
}

// ---- Log file name --------------------------------------------------------------------

std::string CScanUtility::logExtension() const
{
    const char* extension = miscOf(config_).getLogfileExtension();
    return extension != nullptr ? extension : ".log";
}

std::uint16_t CScanUtility::traceLevel() const
{
    return miscOf(config_).getTraceLevel();
}

std::string CScanUtility::logFileName(const char* extension) const
{
    const CMiscParam& misc = miscOf(config_);
    std::string name = isSet(misc.getFilename()) ? misc.getFilename() : defaultLogName_;
    name += extension;
    // The INI reader hands the log its own copy of LOGPATH; a configuration filled by other
    // means still finds the path in the [MISC] settings.
    const std::string path = !logPath_.empty() ? logPath_ : (isSet(misc.getLogPath()) ? misc.getLogPath() : "");
    if (path.empty())
        return name;
    return path + "/" + name;
}

// ---- Rotation -------------------------------------------------------------------------

void CScanUtility::rotateIfFull()
{
    if (rotating_)
        return;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(logFileName(logExtension().c_str()), error);
    if (!error && size >= miscOf(config_).getMaxLogfileSize())
        FileRename();
}

void CScanUtility::FileRename()
{
    const std::string logName = logFileName(logExtension().c_str());
    const std::string backupName = logFileName(".bak");
    // A log named like its own backup cannot be rotated without deleting it: it grows on.
    if (logName == backupName)
        return;

    rotating_ = true;
    if (logFile_ != nullptr) {
        std::fclose(logFile_);
        logFile_ = nullptr;
    }
    lineOpen_ = false; // the new log starts empty
    std::error_code error;
    const bool olderBackup = fs::exists(fs::symlink_status(backupName, error));
    if (olderBackup)
        fs::remove(backupName, error);
    fs::rename(logName, backupName, error);
    if (olderBackup && !error)
        writeAppLog(0, SEV_INFORMATION, msg::LogBackupReplaced, LOG_FILE_ONLY);
    rotating_ = false;
}

// ---- Writing --------------------------------------------------------------------------

std::uint16_t CScanUtility::openLog()
{
    if (logFile_ != nullptr)
        return Result::Success;
    if (logOpenFailed_)
        return Result::LogNotOpened;
    // 'e': the log must not leak into the device-refresh command the run may start.
    const std::string name = logFileName(logExtension().c_str());
    std::string why;
    logFile_ = platform::openForAppend(name, &why);
    if (logFile_ == nullptr) {
        logOpenFailed_ = true; // one attempt per run: the log stays silent after that
        // Said on the screen, the one place left; the catalogue may be what is missing.
        std::string text = messageText(msg::LogFileNotOpened(name.c_str(), why.c_str()));
        if (text.empty())
            text = formatText("The log file %s cannot be opened: %s", name.c_str(), why.c_str());
        writeEventLog(text + "\n");
        return Result::LogNotOpened;
    }
    return Result::Success;
}

std::string CScanUtility::timeStamp()
{
    currentTime_ = platform::now();
    brokenDownTime_ = platform::localTime(currentTime_);
    return platform::formatDayMonthYear(brokenDownTime_) + kBlanks + platform::formatTimeOfDay(brokenDownTime_) +
           kBlanks;
}

void CScanUtility::writeToLog(const std::string& piece)
{
    if (!piece.empty())
        lineOpen_ = piece.back() != '\n';
    std::fwrite(piece.data(), 1, piece.size(), logFile_);
    std::fflush(logFile_);
}

void CScanUtility::writeVersionBanner(const std::string& stamp)
{
    const std::string head = stamp + SEV_INFORMATION + kBlanks;
    std::string banner(kBannerStars, '*');
    banner += '\n';
    banner += head + "Version      : " + buildinfo::kVersion + "\n";
    banner += head + "Build Date   : " + buildinfo::buildDate() + " " + buildinfo::buildTime() + "\n";
    banner += head + "Build Number : " + buildinfo::kBuildNumber + "\n";
    writeToLog(banner);
    versionLogged_ = true;
}

std::uint16_t CScanUtility::writeLogLine(std::uint16_t level, const char* severity, const std::string& text,
                                         bool lineFeed)
{
    if (level > traceLevel())
        return Result::Success;
    rotateIfFull();
    if (openLog() != 0)
        return Result::LogNotOpened;

    // A new entry never continues a line that progress marks left open (a port error in
    // the middle of a transfer, say): it starts on a line of its own.
    if (lineOpen_)
        writeToLog("\n");
    const std::string stamp = timeStamp();
    if (!versionLogged_)
        writeVersionBanner(stamp);
    std::string line = stamp + (severity != nullptr ? severity : "") + kBlanks;
    const std::size_t used = line.size() + (lineFeed ? 1 : 0);
    line += cutToFit(text, used < kMaxLogLine ? kMaxLogLine - used : 0);
    if (lineFeed)
        line += '\n';
    writeToLog(line);
    return Result::Success;
}

std::uint16_t CScanUtility::writeAppLog(std::uint16_t level, const char* severity, const BoundMsg& message,
                                        LOGTARGET target)
{
    std::uint16_t lookup = 0;
    const std::string text = messageText(message, &lookup);
    std::uint16_t result = Result::Success;
    if (message.count > 0) {
        result = writeAppLog(level, severity, text, target); // a filled text goes on as text
    } else {
        if (target == LOG_SCREEN_AND_FILE)
            writeScreenLog(text.c_str());
        result = writeLogLine(level, severity, text, true);
    }
    // A catalogue that cannot be used at all (unreadable, no LANGUAGE, no such language) is
    // passed up, so the run stops where the INI load confirms itself instead of running a
    // transfer with blank messages. A single missing text is not a reason to stop.
    if (result == Result::Success && (lookup == Result::IniInvalid || lookup == Result::CatalogueInvalid ||
                                      lookup == Result::CatalogueLanguageMissing))
        return lookup;
    return result;
}

std::uint16_t CScanUtility::writeAppLog(std::uint16_t level, const char* severity, const std::string& text,
                                        LOGTARGET target)
{
    const bool toScreen = target == LOG_SCREEN_AND_FILE;
    if (toScreen)
        writeScreenLog(text.c_str());
    return writeLogLine(level, severity, text, toScreen);
}

std::uint16_t CScanUtility::writeAppLog(std::uint16_t level, const char* severity, const char* text,
                                        LOGTARGET target)
{
    return writeAppLog(level, severity, std::string(text != nullptr ? text : ""), target);
}

std::uint16_t CScanUtility::writeAppSameLog(std::uint16_t level, const std::string& text)
{
    if (level > traceLevel())
        return Result::Success;
    rotateIfFull();
    // Only the call that tried and failed to open the log reports it; the line pieces
    // after it are dropped quietly.
    if (logFile_ == nullptr && logOpenFailed_)
        return Result::Success;
    if (openLog() != 0)
        return Result::LogNotOpened;
    writeToLog(cutToFit(text, kMaxLogLine));
    return Result::Success;
}

std::uint16_t CScanUtility::writeAppSameLog(std::uint16_t level, const char* text)
{
    return writeAppSameLog(level, std::string(text != nullptr ? text : ""));
}

std::uint16_t CScanUtility::writeAppSameLog(std::uint16_t level, const BoundMsg& message)
{
    return writeAppSameLog(level, messageText(message));
}
