// CFlashUsbParam: the [USB] section - the identifiers the HID command set looks for.
#pragma once

#include <cstdint>

#include "engine/config/OwnedText.h"

class CFlashUsbParam {
public:
    std::uint32_t getPid() const { return pid_; }
    void setPid(std::uint32_t pid) { pid_ = pid; }
    std::uint32_t getVid() const { return vid_; }
    void setVid(std::uint32_t vid) { vid_ = vid; }
    const char* getModel() const { return model_.get(); }
    void setModel(const char* model) { model_.set(model); }
    std::uint32_t getUsagePage() const { return usagePage_; }
    void setUsagePage(std::uint32_t usagePage) { usagePage_ = usagePage; }
    std::uint32_t getUsage() const { return usage_; }
    void setUsage(std::uint32_t usage) { usage_ = usage; }
    // Product id of the maker's own USB protocol.
    std::uint32_t getQlxPid() const { return qlxPid_; }
    void setQlxPid(std::uint32_t pid) { qlxPid_ = pid; }

private:
    std::uint32_t pid_ = 0;
    std::uint32_t vid_ = 0;
    OwnedText model_;
    std::uint32_t usagePage_ = 0;
    std::uint32_t usage_ = 0;
    std::uint32_t qlxPid_ = 0;
};
