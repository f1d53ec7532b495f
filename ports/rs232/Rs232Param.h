// CRs232Param: one COM port's name, port type and line settings, as the serial command
// set hands them to CWinRs232PortHandler. A plain holder: no checks, no I/O.
#pragma once

#include <array>

// Stop bits of a line.
enum COMMPARAM_STOPBITS : int {
    STOPBITS_ONE = 0,
    STOPBITS_ONE5 = 1,   // one and a half
    STOPBITS_TWO = 2,
};

// Parity of a line.
enum COMMPARAM_PARITY : int {
    PARITY_EVEN = 0,
    PARITY_MARK = 1,
    PARITY_NONE = 2,
    PARITY_ODD = 3,
    PARITY_SPACE = 4,
};

// Flow control of a line.
enum COMMPARAM_SWFLOW : int {
    SWFLOW_XONXOFF = 0,
    SWFLOW_HARDWARE = 1,   // RTS/CTS
    SWFLOW_NONE = 2,
};

class CRs232Param {
public:
    // Longest port name ("\\.\COM" and the number) and port type ("QLX-USB"), without
    // the terminating zero. Longer texts are cut to these lengths.
    static constexpr unsigned kMaxPortName = 128;
    static constexpr unsigned kMaxPortType = 10;

    // Empty texts, every number 0.
    CRs232Param();
    // Port type left empty.
    CRs232Param(const char* portName, unsigned long baudRate, COMMPARAM_STOPBITS stopBits,
                unsigned char dataBits, COMMPARAM_PARITY parity, COMMPARAM_SWFLOW swFlow);
    CRs232Param(const char* portName, unsigned long baudRate, COMMPARAM_STOPBITS stopBits,
                unsigned char dataBits, COMMPARAM_PARITY parity, COMMPARAM_SWFLOW swFlow,
                const char* portType);
    CRs232Param(const CRs232Param& other);
    CRs232Param& operator=(const CRs232Param& other);
    virtual ~CRs232Param();

    // A null name or type sets an empty text.
    virtual void SetComPortName(const char* portName);
    // Copies the name and its terminating zero into portName, which holds at least
    // kMaxPortName + 1 bytes. A null buffer is ignored.
    virtual void GetComPortName(char* portName);
    virtual void SetComPortType(const char* portType);
    // Copies the type and its terminating zero into portType, which holds at least
    // kMaxPortType + 1 bytes. A null buffer is ignored.
    virtual void GetComPortType(char* portType);
    virtual void SetBaudRate(unsigned long baudRate);
    virtual unsigned long GetBaudRate();
    virtual void SetStopBits(COMMPARAM_STOPBITS stopBits);
    virtual void SetDataBits(unsigned char dataBits);
    virtual unsigned char GetDataBits();
    virtual void SetParity(COMMPARAM_PARITY parity);
    virtual void SetSWFlow(COMMPARAM_SWFLOW swFlow);
    virtual COMMPARAM_PARITY GetParity();
    virtual COMMPARAM_STOPBITS GetStopBits();
    virtual COMMPARAM_SWFLOW GetSWFlow();

private:
    std::array<char, kMaxPortName + 1> m_portName{};
    std::array<char, kMaxPortType + 1> m_portType{};
    unsigned int m_baudRate = 0;
    unsigned char m_dataBits = 0;
    COMMPARAM_STOPBITS m_stopBits = STOPBITS_ONE;
    COMMPARAM_PARITY m_parity = PARITY_EVEN;
    COMMPARAM_SWFLOW m_swFlow = SWFLOW_XONXOFF;
};
