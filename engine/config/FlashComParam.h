// CFlashComParam: the [FLASH COM] section - the line settings the scanner uses once it is in
// flash mode. Held as read; the serial command set fills gaps and checks them.
#pragma once

#include <cstdint>

#include "engine/config/OwnedText.h"

class CFlashComParam {
public:
    std::uint16_t getStopBits() const { return stopBits_; }
    void setStopBits(std::uint16_t stopBits) { stopBits_ = stopBits; }
    std::uint16_t getDataBits() const { return dataBits_; }
    void setDataBits(std::uint16_t dataBits) { dataBits_ = dataBits; }
    std::uint32_t getBaud() const { return baud_; }
    void setBaud(std::uint32_t baud) { baud_ = baud; }
    const char* getParity() const { return parity_.get(); }
    void setParity(const char* parity) { parity_.set(parity); }
    const char* getSwFlow() const { return swFlow_.get(); }
    void setSwFlow(const char* swFlow) { swFlow_.set(swFlow); }

private:
    std::uint16_t stopBits_ = 0;
    std::uint16_t dataBits_ = 0;
    std::uint32_t baud_ = 0;
    OwnedText parity_;
    OwnedText swFlow_;
};
