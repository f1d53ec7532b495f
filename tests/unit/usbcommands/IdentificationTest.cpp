// The identification of a USB scanner: parseIds on the part-id reply, the part number,
// the configuration record queries, and the serial number, flash size and class-model
// requests.
#include <cstring>

#include "UsbBench.h"

namespace usbtest {
namespace {

// Sends REQUEST_PART_ID and returns its nonzero result untouched, so a refused or failed request
// never reaches parseIds; only on 0 is parseIds run on the reply bytes left in param.data. The
// bench argument is not used.
std::uint16_t partIdThenParse(UsbBench& bench, CUsbCommands& commands, CParamObj& param)
{
    (void)bench;
    const std::uint16_t read = commands.invokeCmd(REQUEST_PART_ID, &param);
    if (read != 0)
        return read;
    // The run driver hands over the five bytes after the reply's status prefix.
    return commands.parseIds(param.data.data());
}

// Each of the five reply bytes is recorded as two hex digits: 02, 01, 13, 07 and 85 become the
// flash map, EEPROM map, flash version, EEPROM version and reserved number. Flash map 02 also
// turns on CRC32 support and the extended offset form.
TEST_F(UsbBench, PartIdReplyFillsTheConfiguration)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    // dataReply puts the status prefix 50 03 08 00 in front of the five identification bytes.
    scanner->answer({dataReply({0x02, 0x01, 0x13, 0x07, 0x85})});
    EXPECT_EQ(partIdThenParse(*this, *commands, param), 0);
    EXPECT_STREQ(config.getFlashMap(), "02");
    EXPECT_STREQ(config.getEepromMap(), "01");
    EXPECT_STREQ(config.getFlashVersion(), "13");
    EXPECT_STREQ(config.getEepromVersion(), "07");
    EXPECT_STREQ(config.getReservedNumber(), "85");
    EXPECT_TRUE(config.supportsCrc32());
    EXPECT_TRUE(utility->getIntel()) << "flash map 02 is of the extended-offset family";
    // logged(185, "02") builds "[M185] 02", the catalogue text of message 185 with the flash map
    // as its argument.
    EXPECT_TRUE(logHas(logged(185, "02")));
}

TEST_F(UsbBench, PartIdReplyOfMap00LeavesTheOffsetFormAlone)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    // With map 00 neither CRC32 support nor the extended offset form is switched on.
    scanner->answer({dataReply({0x00, 0x00, 0x01, 0x01, 0x00})});
    EXPECT_EQ(partIdThenParse(*this, *commands, param), 0);
    EXPECT_FALSE(utility->getIntel());
    EXPECT_FALSE(config.supportsCrc32());
}

TEST_F(UsbBench, PartIdRefusedOrUnknown)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    scanner->answer({kRefusal});
    // The refusal 10 03 20 ends the request with 45 and logs message 48, so parseIds is never
    // called.
    EXPECT_EQ(partIdThenParse(*this, *commands, param), 45);
    EXPECT_TRUE(logHas(logged(48)));
    scanner->answer({kAck});
    // A bare acknowledgement carries no identification bytes; the helper then returns 33 and
    // message 281 is logged.
    EXPECT_EQ(partIdThenParse(*this, *commands, param), 33);
    EXPECT_TRUE(logHas(logged(281)));
    EXPECT_EQ(config.getFlashMap(), nullptr) << "nothing is recorded from a reply that is no identification";
}

TEST_F(UsbBench, PartNumberAfterItsDash)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    // Only the digits after the dash come back in the text, while message 200 logs the whole reply
    // "497-3100201".
    scanner->answer({dataReply({'4', '9', '7', '-', '3', '1', '0', '0', '2', '0', '1'})});
    EXPECT_EQ(commands->invokeCmd(REQUEST_PART_NUMBER, &param), 0);
    EXPECT_STREQ(param.text(), "3100201");
    EXPECT_TRUE(logHas(logged(200, "497-3100201")));
}

TEST_F(UsbBench, QueriesTakeFieldsOfTheConfigurationRecord)
{
    ASSERT_EQ(openLink(), 0);
    const std::string record = "A,B,C,D,E";
    struct Query {
        // One member-pointer signature covers the three queries, so a single loop can run each of
        // them against the same record.
        std::uint16_t (CUsbCommands::*operation)(CParamObj*, char*, std::size_t);
        const char* expected;
    };
    // The record "A,B,C,D,E" is split at its commas: the model joins fields 2 and 3 with a dash,
    // the serial number is field 4, and the firmware version is field 5.
    for (const Query& q : {Query{&CUsbCommands::queryScannerModel, "B-C"},
                           Query{&CUsbCommands::querySerialNumber, "D"},
                           Query{&CUsbCommands::queryFirmwareVersion, "E"}}) {
        // A reply is scripted fresh for each query, because each reply is used up by one request.
        scanner->answer({dataReply(Bytes(record.begin(), record.end()))});
        CParamObj param = block();
        char text[20] = "untouched";
        EXPECT_EQ(((*commands).*q.operation)(&param, text, sizeof text), 0);
        EXPECT_STREQ(text, q.expected);
        // A failed query leaves the text as it was.
        scanner->answer({kRefusal});
        char kept[20] = "untouched";
        // For every query a refusal gives 48, and the buffer keeps "untouched".
        EXPECT_EQ(((*commands).*q.operation)(&param, kept, sizeof kept), 48);
        EXPECT_STREQ(kept, "untouched");
    }
    // A record with fewer fields gives empty items.
    scanner->answer({dataReply({'A', ',', 'B'})});
    CParamObj param = block();
    char text[20] = "untouched";
    // "A,B" has no fourth field, so the serial number is empty, yet the result is still 0.
    EXPECT_EQ(commands->querySerialNumber(&param, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(UsbBench, IdentificationRequestsDespiteAnEarlierTransportFailure)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj failed = block();
    scanner->silence();
    // Once the silent scanner has left this failure behind, the requests below must still succeed.
    EXPECT_EQ(commands->invokeCmd(GET_CRC16, &failed), 17) << "leaves an operating-system error behind";

    CParamObj param = block();
    scanner->answer({dataReply({0x05, 0x12, 0x34, 0x56, 0x78})});
    EXPECT_EQ(commands->invokeCmd(REQUEST_SERIAL_NUMBER, &param), 0);
    // 05 12 34 56 78 becomes "5": the first byte without a leading zero, then a dash, then the
    // other four bytes as the hex digits "12345678".
    EXPECT_STREQ(param.text(), "5-12345678");

    scanner->answer({dataReply({0x84, 0x00, 0x12, 0x34})});
    EXPECT_EQ(commands->invokeCmd(REQUEST_CLASS_MODEL, &param), 0);
    // The first two bytes 84 00 and the next two 12 34 are written as hex and joined with a dash.
    EXPECT_STREQ(param.text(), "8400-1234");

    // No prefix is looked at: the code is reply byte 9, and bytes 3 to 9 go into the log.
    scanner->answer({Bytes{0x50, 0x03, 0x08, 0x00, 'F', 'S', 'I', 'Z', 'E', 0x0C}});
    EXPECT_EQ(commands->invokeCmd(REQUEST_FLASH_SIZE, &param), 0);
    // The code 0x0C comes back as lowercase hex with no leading zero, while the log writes
    // uppercase pairs.
    EXPECT_STREQ(param.text(), "c");
    EXPECT_TRUE(logHas(logged(349, "004653495A450C")));
}

} // namespace
} // namespace usbtest
