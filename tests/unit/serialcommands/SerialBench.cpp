// The serial command set's test fixture; see SerialBench.h.
#include "SerialBench.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "engine/util/Messages.h"

namespace serialtest {

namespace fs = std::filesystem;

namespace {

const char* const kSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="kvmessages">
    <xs:complexType><xs:sequence>
      <xs:element name="language" maxOccurs="unbounded">
        <xs:complexType>
          <xs:sequence>
            <xs:element name="message" minOccurs="0" maxOccurs="unbounded">
              <xs:complexType><xs:sequence>
                <xs:element name="messageid" type="xs:nonNegativeInteger"/>
                <xs:element name="messagetext" type="xs:string"/>
              </xs:sequence></xs:complexType>
            </xs:element>
          </xs:sequence>
          <xs:attribute name="langcode" type="xs:string" use="required"/>
        </xs:complexType>
      </xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";

// A catalogue in which every declared message shows its id and its arguments.
std::string testCatalogue()
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kvmessages>\n<language langcode=\"TST\">\n";
    for (const MessageSignature& m : kMessageSignatures) {
        xml << "<message><messageid>" << m.id << "</messageid><messagetext>[M" << m.id << "]";
        for (const char* k = m.kinds; *k != '\0'; ++k)
            xml << (*k == 's' ? " %s" : " %d");
        xml << "</messagetext></message>\n";
    }
    xml << "</language>\n</kvmessages>\n";
    return xml.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace

std::string logged(int id, const std::string& args)
{
    return "[M" + std::to_string(id) + "]" + (args.empty() ? "" : " " + args);
}

std::string statusArgs(const std::string& status)
{
    return std::to_string(static_cast<unsigned char>(status[0])) + " " +
           std::to_string(static_cast<unsigned char>(status[1]));
}

void SerialBench::SetUp()
{
    char cwd[PATH_MAX];
    previousDir = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    std::string pattern = (fs::temp_directory_path() / "serialcmds-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    workDir = pattern;
    ASSERT_EQ(chdir(workDir.c_str()), 0);
    const std::string prefix = workDir + "/prefix";
    setenv("QLXKV_PREFIX", prefix.c_str(), 1);
    setenv("QLXKV_SLEEP_SCALE", "0", 1);
    writeFile("kvmsgs.xsd", kSchema);
    writeFile("kvmsgs.xml", testCatalogue());

    CMiscParam* misc = config.getMiscParam();
    misc->setLanguage("TST");
    misc->setTraceLevel(2);
    misc->setFilename("serial");
    misc->setMsgWait(5);
    CCurrentComParam* com = config.getCurrentComParam();
    com->setPortType("RS-232");
    com->setComPort(kCom);
    // Eight data bits without parity: a pseudo-terminal refuses to be re-opened with the
    // scanners' usual 7-bit odd parity.
    com->setBaud(9600);
    com->setDataBits(8);
    com->setStopBits(1);
    com->setParity("NONE");
    com->setSwFlow("NONE");
    com->setTerminatorByte(3);
    com->setBcc(true);

    utility = std::make_unique<CScanUtility>(&config);
    commands = std::make_unique<CSerialCommands>();
    peer = std::make_unique<PtyPeer>(prefix, kCom);
}

void SerialBench::TearDown()
{
    commands.reset();
    peer.reset();
    utility.reset();
    if (chdir(previousDir.c_str()) != 0)
        return;
    std::error_code ignored;
    if (!HasFailure())
        fs::remove_all(workDir, ignored);
    else
        std::fprintf(stderr, "kept %s for a look\n", workDir.c_str());
}

std::uint16_t SerialBench::openFlashLink(const std::string& probeStatus)
{
    std::uint16_t result = 0;
    const Bytes sent = exchange({{5, bytesOf(probeStatus)}},
                                [&] { result = commands->initialize(&config, utility.get(), kCom); });
    EXPECT_EQ(sent, bytesOf("0U#04")) << "the flash-mode probe selects section 4";
    return result;
}

void SerialBench::newPeer()
{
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
    std::ifstream in("serial.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int SerialBench::logCount(const std::string& text)
{
    const std::string log = logText();
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++n;
    return n;
}

} // namespace serialtest
