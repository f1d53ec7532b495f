// Control ids of the main dialog and of a scanner family's tab page. Every control carries
// its id in the Qt property "controlId", so tests and tools find a control the way the
// technician's documentation names it.
#pragma once

namespace gui {

inline constexpr char kControlIdProperty[] = "controlId";

enum ControlId : int {
    // Main dialog
    IDC_RUN_FLASH = 1000,
    IDC_MODIFY_INI = 1003,
    IDC_OUTPUT = 1005,
    IDC_PROGRESS = 1006,
    IDC_SAVE = 1021,
    IDC_VIEW_LOG = 1032,
    IDC_QUERY_FIRMWARE = 1033,
    IDC_QUERY_MODEL = 1034,
    IDC_QUERY_SERIAL = 1035,
    IDC_EXIT = 1054,
    IDC_TABS = 1059,
    // Tab page
    IDC_EEPROM_PUSH_FILE = 1017,
    IDC_EEPROM_PULL_FILE = 1018,
    IDC_COM_PORT = 1019,
    IDC_FLASH_OVERRIDE = 1024,
    IDC_SECTION_OVERRIDE = 1025,
    IDC_PORT_TYPE = 1027,
    IDC_UPDATE_EEPROM = 1029,
    IDC_SAVE_EEPROM = 1030,
    IDC_UPDATE_FW = 1031,
    IDC_FIRMWARE_LEVEL = 1036,
};

// System menu command of the About entry.
inline constexpr int IDM_ABOUTBOX = 16;

} // namespace gui
