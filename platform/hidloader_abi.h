// The C interface of the hidapi library as the HID device facility binds it: the device
// list record and the signatures of the functions, by name. Written out here because the
// library is bound at run time only and its development files are no build dependency.
// The fields up to `next` have kept their places in every release; bus_type came later and
// is only ever written by the library (or by a stand-in), never read by us.
#pragma once

#include <cstddef>
#include <cwchar>

extern "C" {

struct hid_device_;
typedef struct hid_device_ hid_device;

struct hid_device_info {
    char* path;
    unsigned short vendor_id;
    unsigned short product_id;
    wchar_t* serial_number;
    unsigned short release_number;
    wchar_t* manufacturer_string;
    wchar_t* product_string;
    unsigned short usage_page;
    unsigned short usage;
    int interface_number;
    struct hid_device_info* next;
    int bus_type;
};

typedef int (*hid_init_fn)(void);
typedef int (*hid_exit_fn)(void);
typedef struct hid_device_info* (*hid_enumerate_fn)(unsigned short vendor_id, unsigned short product_id);
typedef void (*hid_free_enumeration_fn)(struct hid_device_info* devices);
typedef hid_device* (*hid_open_path_fn)(const char* path);
typedef void (*hid_close_fn)(hid_device* device);
typedef int (*hid_write_fn)(hid_device* device, const unsigned char* data, size_t length);
typedef int (*hid_read_timeout_fn)(hid_device* device, unsigned char* data, size_t length, int milliseconds);
typedef int (*hid_get_report_descriptor_fn)(hid_device* device, unsigned char* buffer, size_t size);

} // extern "C"
