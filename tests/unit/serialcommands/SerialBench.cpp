// The serial command set's test fixture; see SerialBench.h.
#include "SerialBench.h"

#include <cstdio>
#include <sstream>

#include "engine/util/Messages.h"
#include "support/CatalogueSchema.h"
#include "support/Files.h"

namespace serialtest {

namespace {

// A catalogue in which every declared message shows its id and its arguments.
std::string testCatalogue()
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kvmessages>\n<language langcode=\"TST\">\n";
    // Each signature gets the text "[M<id>]" plus one placeholder per kind character: 's' adds "
    // %s" and any other character adds " %d". Kinds "dd" for id 213 thus give "[M213] %d %d",
    // which logs as logged(213, "48 70").
    for (const MessageSignature& m : kMessageSignatures) {
        xml << "<message><messageid>" << m.id << "</messageid><messagetext>[M" << m.id << "]";
        for (const char* k = m.kinds; *k != '\0'; ++k)
            xml << (*k == 's' ? " %s" : " %d");
        xml << "</messagetext></message>\n";
    }
    xml << "</language>\n</kvmessages>\n";
    return xml.str();
}

} // namespace

std::string logged(int id, const std::string& args)
{
    // Empty args add no trailing space: logged(5) is "[M5]" and logged(213, "48 70") is "[M213] 48
    // 70".
    return "[M" + std::to_string(id) + "]" + (args.empty() ? "" : " " + args);
}

std::string statusArgs(const std::string& status)
{
    // Each character goes through unsigned char so that a byte above 127 prints as 128..255 rather
    // than as a negative number. status must hold at least two characters.
    return std::to_string(static_cast<unsigned char>(status[0])) + " " +
           std::to_string(static_cast<unsigned char>(status[1]));
}

void SerialBench::SetUp()
{
    temp = std::make_unique<testsupport::TempDir>("serialcmds");
    workDir = temp->str();
    workingDir.emplace(workDir);
    const std::string prefix = workDir + "/prefix";
    prefixVariable.emplace("QLXKV_PREFIX", prefix);
    sleepScale.emplace("QLXKV_SLEEP_SCALE", "0");
    // The names are relative: the files land in workDir because workingDir has just made it the
    // current directory.
    testsupport::writeFile("kvmsgs.xsd", testsupport::kCatalogueSchema);
    testsupport::writeFile("kvmsgs.xml", testCatalogue());

    CMiscParam* misc = config.getMiscParam();
    misc->setLanguage("TST");
    misc->setTraceLevel(2);
    misc->setFilename("serial");
    misc->setMsgWait(5);
    CCurrentComParam* com = config.getCurrentComParam();
    com->setPortType("RS-232");
    com->setComPort(kCom);
    // Eight data bits without parity, not the scanners' usual 7-bit odd parity: the line
    // checks of the link setup tests are written against this line.
    com->setBaud(9600);
    com->setDataBits(8);
    com->setStopBits(1);
    com->setParity("NONE");
    com->setSwFlow("NONE");
    com->setTerminatorByte(3);
    com->setBcc(true);

    utility = std::make_unique<CScanUtility>(&config);
    commands = std::make_unique<CSerialCommands>();
    // The peer is created last, under the same prefix that QLXKV_PREFIX now names, so its
    // dosdevices/com7 link sits in this test's own prefix.
    peer = std::make_unique<PtyPeer>(prefix, kCom);
}

void SerialBench::TearDown()
{
    // The command set and the peer go before the working directory and environment are restored.
    // The temporary directory, which holds the log, the catalogue and the peer's link, goes last.
    commands.reset();
    peer.reset();
    utility.reset();
    workingDir.reset();
    sleepScale.reset();
    prefixVariable.reset();
    // On failure the directory is kept and its path is printed so that its serial.log can still be
    // read.
    if (HasFailure()) {
        temp->keep();
        std::fprintf(stderr, "kept %s for a look\n", workDir.c_str());
    }
    temp.reset();
}

std::uint16_t SerialBench::openFlashLink(const std::string& probeStatus)
{
    std::uint16_t result = 0;
    const Bytes sent = exchange({{5, bytesOf(probeStatus)}},
                                [&] { result = commands->initialize(&config, utility.get(), kCom); });
    // The script replies only once five bytes have arrived. An empty probeStatus makes that reply
    // silence.
    EXPECT_EQ(sent, bytesOf("0U#04")) << "the flash-mode probe selects section 4";
    return result;
}

void SerialBench::newPeer()
{
    // Resetting first stops the old peer's thread and closes its terminal before the new peer
    // creates its link at the same path.
    peer.reset();
    peer = std::make_unique<PtyPeer>(workDir + "/prefix", kCom);
}

std::uint16_t SerialBench::openOperatingLink()
{
    return commands->initCurrentCom(&config, utility.get(), kCom);
}

CParamObj SerialBench::block(std::size_t dataSize)
{
    CParamObj p;
    p.data.assign(dataSize, 0);
    p.waitTime = kShortWaitMs;
    p.modeWaitTime = 10;
    return p;
}

std::string SerialBench::logText()
{
    return testsupport::readFile("serial.log");
}

int SerialBench::logCount(const std::string& text)
{
    const std::string log = logText();
    int n = 0;
    // Each search resumes after the end of the last match, so only non-overlapping occurrences
    // count: "aa" is found once in "aaa".
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++n;
    return n;
}

} // namespace serialtest
