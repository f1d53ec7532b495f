// The USB command set's test fixture; see UsbBench.h.
#include "UsbBench.h"

#include <fstream>
#include <sstream>

#include "engine/util/Messages.h"
#include "support/CatalogueSchema.h"
#include "support/Files.h"

namespace usbtest {

namespace {

// A catalogue in which every declared message shows its id and its arguments.
std::string testCatalogue()
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kvmessages>\n<language langcode=\"TST\">\n";
    for (const MessageSignature& m : kMessageSignatures) {
        // Every text starts with "[M<id>]" and adds one space-separated placeholder for each
        // character of kinds: 's' becomes %s and any other character %d. logged() builds the same
        // form.
        xml << "<message><messageid>" << m.id << "</messageid><messagetext>[M" << m.id << "]";
        for (const char* k = m.kinds; *k != '\0'; ++k)
            xml << (*k == 's' ? " %s" : " %d");
        xml << "</messagetext></message>\n";
    }
    xml << "</language>\n</kvmessages>\n";
    return xml.str();
}

} // namespace

Bytes dataReply(const Bytes& data)
{
    Bytes reply{0x50, 0x03, 0x08, 0x00};
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

std::string logged(int id, const std::string& args)
{
    // With no arguments the result is just "[M48]"; otherwise one space separates the id from the
    // arguments, as in "[M185] 02".
    return "[M" + std::to_string(id) + "]" + (args.empty() ? "" : " " + args);
}

void UsbBench::SetUp()
{
    temp = std::make_unique<testsupport::TempDir>("usbcmds");
    prefix = temp->str() + "/prefix";
    // The working directory moves into the temporary directory first, so the catalogue and schema
    // written by relative name, and any .log file, end up there.
    workingDir.emplace(temp->str());
    prefixVariable.emplace("QLXKV_PREFIX", prefix);
    // A sleep scale of 0 makes the fixed pauses take no time; a test that needs real pauses sets
    // its own scale.
    sleepScale.emplace("QLXKV_SLEEP_SCALE", "0");
    testsupport::writeFile("kvmsgs.xsd", testsupport::kCatalogueSchema);
    testsupport::writeFile("kvmsgs.xml", testCatalogue());

    CMiscParam* misc = config.getMiscParam();
    misc->setLanguage("TST");
    // Trace level 2 passes validation, while the TraceLevel3 case shows that 3 is refused.
    misc->setTraceLevel(2);
    misc->setFilename("usb");
    misc->setMsgWait(5);
    config.getCurrentComParam()->setPortType("IBM-USB");
    CFlashUsbParam* usb = config.getUsbParam();
    // These values and the "00" sections below are what the validation cases change one at a time.
    usb->setVid(0x0E1B);
    usb->setQlxPid(0x0402);
    usb->setUsagePage(0xFF45);
    usb->setUsage(0x4A00);
    usb->setModel("K7A1");
    CFlashParam* flash = config.addFlashParam("00");
    flash->setPushFilename("3100201.bin");
    flash->setPullFilename("pull.bin");
    CEepromParam* eeprom = config.addEepromParam("00");
    eeprom->setPushFilename("ee.bin");
    eeprom->setPullFilename("eepull.bin");
    eeprom->setEeUserDefinitionFile("user.bin");

    utility = std::make_unique<CScanUtility>(&config);
    commands = std::make_unique<CUsbCommands>();
    // The scripted scanner is created under the test's own prefix, the same one the command set is
    // given through QLXKV_PREFIX.
    scanner = std::make_unique<testsupport::ScriptedHidDevice>(prefix, "scanner");
}

void UsbBench::TearDown()
{
    // The command set is released before the scanner it talks to. Leaving the working directory
    // comes before temp is destroyed along with the fixture.
    commands.reset();
    scanner.reset();
    utility.reset();
    workingDir.reset();
}

std::uint16_t UsbBench::openLink()
{
    return commands->initCurrentCom(&config, utility.get(), 0);
}

CParamObj UsbBench::block(std::size_t dataSize)
{
    CParamObj param;
    // Zero-filled data of the requested size, a 150 ms reply wait and no mode wait.
    param.data.assign(dataSize, 0);
    param.waitTime = kShortWaitMs;
    param.modeWaitTime = 0;
    return param;
}

std::vector<Bytes> UsbBench::sent(std::size_t count)
{
    // seen counts the requests already returned, so the wait is for seen + count in total.
    // Everything new is returned, which can be more than count, and the first byte (the report id)
    // of each request is dropped.
    scanner->waitForRequests(seen + count);
    const std::vector<Bytes> all = scanner->requests();
    std::vector<Bytes> fresh;
    for (std::size_t i = seen; i < all.size(); ++i)
        fresh.emplace_back(all[i].begin() + 1, all[i].end());
    seen = all.size();
    return fresh;
}

Bytes UsbBench::message(const Bytes& head)
{
    // Requests are compared as whole 64-byte messages, so the given head is padded with zeros up
    // to that length.
    Bytes m(64, 0);
    std::copy(head.begin(), head.end(), m.begin());
    return m;
}

std::string UsbBench::logText()
{
    std::string all;
    // Every .log file in the temporary directory is read, so the check does not depend on what the
    // log file is named.
    for (const auto& entry : std::filesystem::directory_iterator(temp->str())) {
        if (entry.path().extension() == ".log")
            all += testsupport::readFile(entry.path().string());
    }
    return all;
}

} // namespace usbtest
