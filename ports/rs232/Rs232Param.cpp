// CRs232Param: copies in, copies out; texts longer than their fields are cut.
#include "ports/rs232/Rs232Param.h"

#include <cstring>

namespace {

// Zero-fills the field before copying, so a null text leaves it empty and a text of N - 1 or more
// characters is cut but still ends in a zero: strncpy writes at most N - 1 bytes and adds no zero
// of its own then. Example: for the type field N is 11, so a 15-character text keeps its first 10
// characters and byte 10 stays 0.
template <std::size_t N>
void copyText(std::array<char, N>& field, const char* text)
{
    field.fill('\0');
    if (text != nullptr)
        std::strncpy(field.data(), text, N - 1);
}

} // namespace

CRs232Param::CRs232Param() = default;

// Passes a null port type, which copyText turns into an empty type.
CRs232Param::CRs232Param(const char* portName, unsigned long baudRate, COMMPARAM_STOPBITS stopBits,
                         unsigned char dataBits, COMMPARAM_PARITY parity, COMMPARAM_SWFLOW swFlow)
    : CRs232Param(portName, baudRate, stopBits, dataBits, parity, swFlow, nullptr)
{
}

CRs232Param::CRs232Param(const char* portName, unsigned long baudRate, COMMPARAM_STOPBITS stopBits,
                         unsigned char dataBits, COMMPARAM_PARITY parity, COMMPARAM_SWFLOW swFlow,
                         const char* portType)
{
    copyText(m_portName, portName);
    copyText(m_portType, portType);
    // Goes through SetBaudRate so the rate is narrowed to 32 bits the same way as any later
    // change.
    SetBaudRate(baudRate);
    m_dataBits = dataBits;
    m_stopBits = stopBits;
    m_parity = parity;
    m_swFlow = swFlow;
}

// Memberwise copies: the fixed arrays are copied whole, so no copy shares text with another.
CRs232Param::CRs232Param(const CRs232Param& other) = default;
CRs232Param& CRs232Param::operator=(const CRs232Param& other) = default;
CRs232Param::~CRs232Param() = default;

void CRs232Param::SetComPortName(const char* portName) { copyText(m_portName, portName); }

// Copies strlen + 1 bytes, never more than kMaxPortName + 1, since the default and every setter
// leave a zero inside the field.
void CRs232Param::GetComPortName(char* portName)
{
    if (portName != nullptr)
        std::memcpy(portName, m_portName.data(), std::strlen(m_portName.data()) + 1);
}

void CRs232Param::SetComPortType(const char* portType) { copyText(m_portType, portType); }

void CRs232Param::GetComPortType(char* portType)
{
    if (portType != nullptr)
        std::memcpy(portType, m_portType.data(), std::strlen(m_portType.data()) + 1);
}

// The rate is held in 32 bits, as the line settings take it.
void CRs232Param::SetBaudRate(unsigned long baudRate) { m_baudRate = static_cast<unsigned int>(baudRate); }
unsigned long CRs232Param::GetBaudRate() { return m_baudRate; }
void CRs232Param::SetStopBits(COMMPARAM_STOPBITS stopBits) { m_stopBits = stopBits; }
void CRs232Param::SetDataBits(unsigned char dataBits) { m_dataBits = dataBits; }
unsigned char CRs232Param::GetDataBits() { return m_dataBits; }
void CRs232Param::SetParity(COMMPARAM_PARITY parity) { m_parity = parity; }
void CRs232Param::SetSWFlow(COMMPARAM_SWFLOW swFlow) { m_swFlow = swFlow; }
COMMPARAM_PARITY CRs232Param::GetParity() { return m_parity; }
COMMPARAM_STOPBITS CRs232Param::GetStopBits() { return m_stopBits; }
COMMPARAM_SWFLOW CRs232Param::GetSWFlow() { return m_swFlow; }
