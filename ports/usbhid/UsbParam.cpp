// CUsbParam: defaults from the maker's identifiers.
#include "ports/usbhid/UsbParam.h"

#include "maker/MakerIds.h"

// Delegates, so a default-built parameter holds the maker's vendor id, its default HID product id
// and the point-of-sale usage page and usage.
CUsbParam::CUsbParam()
    : CUsbParam(maker::kUsbVendorId, maker::kUsbHidDefaultProductId, kPosUsagePage, kPosUsage)
{
}

CUsbParam::CUsbParam(unsigned short vendorId, unsigned short productId, unsigned int usagePage, unsigned int usage)
    : m_vendorId(vendorId), m_productId(productId), m_usagePage(usagePage), m_usage(usage)
{
}

CUsbParam::~CUsbParam() = default;
