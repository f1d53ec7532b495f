// CMiscParam: the [MISC] section of the INI - log location, name and size, trace level,
// language of the message catalogue, message and enumeration waits.
#pragma once

#include <cstdint>

#include "engine/config/OwnedText.h"

class CMiscParam {
public:
    // Default maximum log size before rotation (bytes); also the minimum at trace level 2.
    static constexpr std::uint32_t kDefaultMaxLogfileSize = 20828160;

    CMiscParam() { logfileExtension_.set(".log"); }

    const char* getLogPath() const { return logPath_.get(); }
    void setLogPath(const char* path) { logPath_.set(path); }
    const char* getLogfileExtension() const { return logfileExtension_.get(); }
    void setLogfileExtension(const char* extension) { logfileExtension_.set(extension); }
    std::uint16_t getMsgWait() const { return msgWait_; }
    void setMsgWait(std::uint16_t seconds) { msgWait_ = seconds; }
    // The log file name without its extension; nullptr selects the dated default name.
    const char* getFilename() const { return filename_.get(); }
    void setFilename(const char* name) { filename_.set(name); }
    std::uint32_t getMaxLogfileSize() const { return maxLogfileSize_; }
    void setMaxLogfileSize(std::uint32_t bytes) { maxLogfileSize_ = bytes; }
    std::uint32_t getMinLogfileSize() const { return minLogfileSize_; }
    void setMinLogfileSize(std::uint32_t bytes) { minLogfileSize_ = bytes; }
    std::uint16_t getTraceLevel() const { return traceLevel_; }
    void setTraceLevel(std::uint16_t level) { traceLevel_ = level; }
    const char* getLanguage() const { return language_.get(); }
    void setLanguage(const char* language) { language_.set(language); }
    bool useDevcon() const { return devCon_; }
    void setDevCon(bool on) { devCon_ = on; }
    std::uint16_t getEnumerateWait() const { return enumerateWait_; }
    void setEnumerateWait(std::uint16_t seconds) { enumerateWait_ = seconds; }

private:
    OwnedText logPath_;
    OwnedText logfileExtension_;
    std::uint16_t msgWait_ = 0;
    OwnedText filename_;
    std::uint32_t maxLogfileSize_ = kDefaultMaxLogfileSize;
    std::uint32_t minLogfileSize_ = 0;
    std::uint16_t traceLevel_ = 0;
    OwnedText language_;
    bool devCon_ = false;
    std::uint16_t enumerateWait_ = 7;
};
