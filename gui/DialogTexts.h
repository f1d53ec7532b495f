// The front end's own texts: captions, output-box texts and the questions and notices of
// the main dialog and its pages, as the technician's documentation quotes them.
#pragma once

#include "version/Version.h"

namespace gui {

inline constexpr char kDialogCaption[] = "QLX Kestrova FLASH Tool";
// The ampersand marks the menu entry's mnemonic letter, as Qt menu texts do.
inline constexpr char kAboutMenuText[] = "&About QLX Kestrova FLASH Tool...";
inline constexpr char kAboutCaption[] = "About QLX Kestrova FLASH Tool";
// Adjacent literals are joined at compile time, so the version and build numbers come from the
// macros in version/Version.h when this header is built.
inline constexpr char kAboutVersion[] = "Version " QLXKV_VERSION;
inline constexpr char kAboutBuild[] = "Build " QLXKV_BUILD_NUMBER;
// Ends with a space, so text appended after it stays apart.
inline constexpr char kStorageFolderText[] = "All Files are Stored To/Opened From ";

// Tab page group boxes and labels.
inline constexpr char kFirmwareGroup[] = "Firmware Update Flags";
inline constexpr char kEepromGroup[] = "EEProm Update/Storage flags";
inline constexpr char kComGroup[] = "Com Settings";

// Output box.
inline constexpr char kModifyingIni[] =
    "Modifying INI file... \r\nMake changes to fields above and then press Save. \r\n";
// The output-box texts end in carriage return and line feed, so each one appended starts the next
// on a fresh line; kNoBinaries has no line end.
inline constexpr char kIniUpdated[] = "INI File was Updated Successfully\r\n";
inline constexpr char kIniUpdateProblem[] = "Had a problem updating INI file\r\n";
inline constexpr char kNoBinaries[] = "No suitable FW binaries to download";
inline constexpr char kViewLogAlreadyOpen[] =
    "View Log is already open. \r\nPlease close one instance before starting another. \r\n";

// Message boxes.
inline constexpr char kIniMissing[] = "QlxFlash.ini file does not exist";
inline constexpr char kErrorReadingValue[] = "Error reading value";
// Message-box texts break lines with a bare "\n", unlike the output-box texts.
inline constexpr char kFirmwareAndEepromTogether[] =
    "You cannot Update Firmware and EEProm in the same operation. \nThe other option will be "
    "disabled and may change in value for this operation";
inline constexpr char kUpdateSaveAndFirmware[] =
    "You can't Update AND Save EEProm in the same operation. \nYou can't Update EEProm AND Update "
    "Firmware in the same operation as well. \nOther options will be disabled and may change in "
    "values for this operation";
inline constexpr char kUpdateEepromAndFirmware[] =
    "You can't Update EEProm AND Update Firmware in the same operation.\nOther options will be "
    "disabled or may change in values.";
inline constexpr char kUpdateAndSaveEeprom[] =
    "You can't Update AND Save EEProm in the same operation. \nOther options will be disabled and "
    "may change in values.";
// Shown by CFlashIdPage::save when both EEProm flags are Y at save time; save then sets both to N
// and goes on.
inline constexpr char kChooseNForOne[] =
    "You can't Update AND Save EEProm in the same operation. Please choose N for one of these";
inline constexpr char kNameEndsWithDot[] = "Filename should not end with \".\" character.";
inline constexpr char kNameCharacters[] =
    "Filename should only contain . , - , _ and alphanumeric characters.";
// First of three questions save asks when the pull file already exists; only the answer No lets it
// go on to the two deletion questions.
inline constexpr char kPullFileExists[] =
    "EEProm binary file already exists! Would you like to choose another name before continuing?";
// %1 is a QString::arg placeholder; save fills it with the pull file name after ".bin" has been
// added.
inline constexpr char kDeleteBeforeContinuing[] = "Would you like to DELETE <%1> before continuing?";
inline constexpr char kDeleteWarning[] =
    "WARNING! WARNING! You are about to delete File <%1>! Is this what you want?";
inline constexpr char kScannerAttached[] = "Please be sure that the scanner is attached and powered up";
inline constexpr char kSaveChanges[] = "Do you want to Save the changes to the INI file?";
inline constexpr char kExitWhileRunning[] = "QLXFlash is Running\r\nAre you sure you want to exit?";
inline constexpr char kCreateThreadFailed[] = "CreateThread failed.";

// Buttons.
inline constexpr char kViewLogButton[] = "&View Log";
inline constexpr char kAlreadyViewing[] = "Already Viewing";

} // namespace gui
