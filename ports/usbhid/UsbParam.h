// CUsbParam: the four numbers that identify the scanner's HID interface - vendor id, product
// id, and the usage page and usage of its top-level collection. A plain holder: no checks.
#pragma once

class CUsbParam {
public:
    // The IBM point-of-sale HID collection the scanner's protocol runs on.
    static constexpr unsigned int kPosUsagePage = 0xFF45;
    static constexpr unsigned int kPosUsage = 0x4A00;

    // The maker's vendor id and default scanner product id, and the collection above.
    CUsbParam();
    CUsbParam(unsigned short vendorId, unsigned short productId, unsigned int usagePage, unsigned int usage);
    CUsbParam(const CUsbParam& other) = default;
    CUsbParam& operator=(const CUsbParam& other) = default;
    virtual ~CUsbParam();

    void setVendorID(unsigned short vendorId) { m_vendorId = vendorId; }
    void setProductID(unsigned short productId) { m_productId = productId; }
    void setUsagePage(unsigned int usagePage) { m_usagePage = usagePage; }
    void setUsage(unsigned int usage) { m_usage = usage; }
    unsigned short getVendorID() const { return m_vendorId; }
    unsigned short getProductID() const { return m_productId; }
    // Compared with the 16-bit usage page and usage of a top-level collection.
    unsigned int getUsagePage() const { return m_usagePage; }
    unsigned int getUsage() const { return m_usage; }

private:
    unsigned short m_vendorId;
    unsigned short m_productId;
    unsigned int m_usagePage;
    unsigned int m_usage;
};
