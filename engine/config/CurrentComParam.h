// CCurrentComParam: the [CURRENT COM] section - the link as the scanner is found in normal
// operation, the port type that selects the command set, and the port the scanner answered on.
#pragma once

#include <cstdint>

#include "engine/config/OwnedText.h"

class CCurrentComParam {
public:
    std::uint16_t getComPort() const { return comPort_; }
    void setComPort(std::uint16_t port) { comPort_ = port; }
    // Set by port selection, not by the INI.
    std::uint16_t getActualPortUsed() const { return actualPortUsed_; }
    void setActualPortUsed(std::uint16_t port) { actualPortUsed_ = port; }
    std::uint16_t getStopBits() const { return stopBits_; }
    void setStopBits(std::uint16_t stopBits) { stopBits_ = stopBits; }
    std::uint16_t getDataBits() const { return dataBits_; }
    void setDataBits(std::uint16_t dataBits) { dataBits_ = dataBits; }
    std::uint32_t getBaud() const { return baud_; }
    void setBaud(std::uint32_t baud) { baud_ = baud; }
    // "RS-232", "QLX-USB" or "IBM-USB" as read (upper case).
    const char* getPortType() const { return portType_.get(); }
    void setPortType(const char* portType) { portType_.set(portType); }
    const char* getParity() const { return parity_.get(); }
    void setParity(const char* parity) { parity_.set(parity); }
    const char* getSwFlow() const { return swFlow_.get(); }
    void setSwFlow(const char* swFlow) { swFlow_.set(swFlow); }
    std::uint16_t getPrefixByte() const { return prefixByte_; }
    void setPrefixByte(std::uint16_t prefix) { prefixByte_ = prefix; }
    std::uint16_t getTerminatorByte() const { return terminatorByte_; }
    void setTerminatorByte(std::uint16_t terminator) { terminatorByte_ = terminator; }
    bool useBcc() const { return bcc_; }
    void setBcc(bool on) { bcc_ = on; }

private:
    std::uint16_t comPort_ = 0;
    std::uint16_t actualPortUsed_ = 0;
    std::uint16_t stopBits_ = 0;
    std::uint16_t dataBits_ = 0;
    std::uint32_t baud_ = 0;
    OwnedText portType_;
    OwnedText parity_;
    OwnedText swFlow_;
    std::uint16_t prefixByte_ = 0;
    std::uint16_t terminatorByte_ = 0;
    bool bcc_ = false;
};
