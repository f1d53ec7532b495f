// The result codes of a run: what every engine step returns, what the process exits with and
// what the failure report and the event log carry. The numbers are fixed: technicians, the
// fleet rollout and the front end know them, and catalogue messages 1 to 69 describe the code
// of the same number. The README's result-code table lists exactly these codes (a test holds
// the two together).
//
// Written Result::Name at the call site; the enumeration converts to the plain numbers that
// the engine's functions return, so a code keeps its number wherever it travels.
#pragma once

#include <cstdint>

namespace resultcodes {

enum Result : std::uint16_t {
    Success = 0,
    LinkNotOpened = 1, // also: the scanner cannot be brought into flash mode, or no port to try
    FlashComInvalid = 2,
    CurrentComInvalid = 3,
    FlashSectionInvalid = 4,
    EepromSectionInvalid = 5,
    MiscSectionInvalid = 6,
    UsbSectionInvalid = 7,
    IniNotOpened = 8,
    FileNotOpened = 9,
    FileCrcMismatch = 10,
    PartIdCrcFailed = 11,
    NoSectionForMap = 12,

    // The request or its reply failed on the wire.
    SwitchNoAnswer = 13,
    PartIdNoAnswer = 14,
    PartNumberNoAnswer = 15,
    SelectSectionNoAnswer = 16,
    Crc16NoAnswer = 17,
    EraseNoAnswer = 18,
    OffsetNoAnswer = 19,
    DownloadNoAnswer = 20,
    UpdateDeviceNoAnswer = 21,
    UploadNoAnswer = 22,
    ResetNoAnswer = 23,

    FlashPullFileExists = 24,
    EepromPullFileExists = 25,
    PullFileNotWritten = 26,
    PushImageNotOpened = 29,
    PullFileNotReadBack = 30,
    LogNotOpened = 31,
    IniInvalid = 32,
    UnexpectedReply = 33,
    LinkNotReopened = 34,

    // The scanner refused the command, or the link was closed.
    SelectSectionRefused = 35,
    Crc16Refused = 36,
    EraseRefused = 37,
    OffsetRefused = 38,
    DownloadRefused = 39,
    UpdateDeviceRefused = 40,
    UploadOnClosedLink = 41,
    ResetRefused = 42,

    SectionNotVerified = 44,
    PartIdRefused = 45,
    SwitchRefused = 46,
    PartNumberOnClosedLink = 47,
    RequestRefused = 48,
    OutOfMemory = 49,
    UnknownPortType = 50,
    ReadBackCrcMismatch = 51,
    PortFailure = 52,
    Crc32NoAnswer = 53,
    Crc32Refused = 54,
    EventLogNotWritten = 55,
    ConfigurationNoAnswer = 56,
    AnsweredByOlderIdentification = 57,
    QueryAnswered = 58,
    UnknownOption = 60,
    HelpShown = 61,
    FlashCounterNoAnswer = 62,
    FlashCounterRefused = 63,
    ConfigurationOnClosedLink = 64,
    NoSerialPortMap = 65,
    CatalogueInvalid = 66,
    CatalogueLanguageMissing = 67,
    OsNotSupported = 68,
    MessageTextMissing = 69,
    UsbDeviceNotFound = 70,
    ScannerScaleReleaseNoAnswer = 71,
    ScannerScaleReleaseOnClosedLink = 72,
    ScannerOnlyReleaseNoAnswer = 73,
    ScannerOnlyReleaseOnClosedLink = 74,
    AnsweredByOlderReleaseOne = 75,

    RegistryEntryMissing = 324,
    NotInFlashMode = 335,
    ImageDoesNotFit = 339,
    FlashSizeOnClosedLink = 340,
    SerialNumberOnClosedLink = 341,
    ClassModelOnClosedLink = 342,
    FlashSizeNoAnswer = 343,
    SerialNumberNoAnswer = 344,
    ClassModelNoAnswer = 345,
    InconsistentIdentification = 353,
    ImageMalformed = 356,
    EepromFilesDoNotFit = 357,
    InternalError = 405,
    UpdateSizeNotAddressable = 430,
};

// Every code above, in order, for the checks that hold the documentation to the enumeration.
inline constexpr Result kAllResults[] = {
    Success, LinkNotOpened, FlashComInvalid, CurrentComInvalid, FlashSectionInvalid, EepromSectionInvalid,
    MiscSectionInvalid, UsbSectionInvalid, IniNotOpened, FileNotOpened, FileCrcMismatch, PartIdCrcFailed,
    NoSectionForMap, SwitchNoAnswer, PartIdNoAnswer, PartNumberNoAnswer, SelectSectionNoAnswer, Crc16NoAnswer,
    EraseNoAnswer, OffsetNoAnswer, DownloadNoAnswer, UpdateDeviceNoAnswer, UploadNoAnswer, ResetNoAnswer,
    FlashPullFileExists, EepromPullFileExists, PullFileNotWritten, PushImageNotOpened, PullFileNotReadBack,
    LogNotOpened, IniInvalid, UnexpectedReply, LinkNotReopened, SelectSectionRefused, Crc16Refused,
    EraseRefused, OffsetRefused, DownloadRefused, UpdateDeviceRefused, UploadOnClosedLink, ResetRefused,
    SectionNotVerified, PartIdRefused, SwitchRefused, PartNumberOnClosedLink, RequestRefused, OutOfMemory,
    UnknownPortType, ReadBackCrcMismatch, PortFailure, Crc32NoAnswer, Crc32Refused, EventLogNotWritten,
    ConfigurationNoAnswer, AnsweredByOlderIdentification, QueryAnswered, UnknownOption, HelpShown,
    FlashCounterNoAnswer, FlashCounterRefused, ConfigurationOnClosedLink, NoSerialPortMap, CatalogueInvalid,
    CatalogueLanguageMissing, OsNotSupported, MessageTextMissing, UsbDeviceNotFound,
    ScannerScaleReleaseNoAnswer, ScannerScaleReleaseOnClosedLink, ScannerOnlyReleaseNoAnswer,
    ScannerOnlyReleaseOnClosedLink, AnsweredByOlderReleaseOne, RegistryEntryMissing, NotInFlashMode,
    ImageDoesNotFit, FlashSizeOnClosedLink, SerialNumberOnClosedLink, ClassModelOnClosedLink,
    FlashSizeNoAnswer, SerialNumberNoAnswer, ClassModelNoAnswer, InconsistentIdentification, ImageMalformed,
    EepromFilesDoNotFit, InternalError, UpdateSizeNotAddressable,
};

} // namespace resultcodes

// The enumerators stay out of the global namespace: a code is always written Result::Name.
using resultcodes::Result;
