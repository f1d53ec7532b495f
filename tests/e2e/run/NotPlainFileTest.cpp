// Files that are not what they seem, in every role a file plays in a run: a named pipe, a
// link to /dev/zero, a folder, a dangling link and a link to a plain file outside the
// working folder. Each run must end within its normal waits with the code of its role,
// name the file in the log or on the console, and leave everything outside the working
// folder and the prefix as it was.
#include "RunFixture.h"

#include <array>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeBytes;

enum Kind { Fifo, DevZeroLink, Folder, DanglingLink, LinkToFile, kKinds };
constexpr const char* kKindNames[] = {"Fifo", "DevZeroLink", "Folder", "DanglingLink", "LinkToFile"};

class NotPlainFileTest;

struct Role {
    const char* name;
    // Configures the run; returns the path the special file takes and the content of the
    // plain file that a link points to.
    std::function<std::pair<std::string, std::string>(NotPlainFileTest&)> prepare;
    std::vector<std::string> args;
    std::array<int, kKinds> codes; // exit code by kind
    const char* named;             // the text that names the file in the log or on the console
};

struct Case {
    const Role* role;
    Kind kind;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.role->name << "/" << kKindNames[c.kind];
}

class NotPlainFileTest : public RunFixture, public ::testing::WithParamInterface<Case> {
public:
    using RunFixture::baseImage;
    using RunFixture::changedImage;
    using RunFixture::iniText;
    using RunFixture::prefix;
    using RunFixture::setIni;
    using RunFixture::work;

    std::string outside(const std::string& name) const { return root_ + "/outside/" + name; }

    // Every file below the outside folder with its content; a link's target lives there.
    std::map<std::string, std::string> outsideFiles() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_ + "/outside"))
            files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "(not a file)";
        return files;
    }
};

const Role kRoles[] = {
    {"Ini", [](NotPlainFileTest& t) { return std::pair{t.work("qlxflash.ini"), t.iniText()}; }, {}, {8, 8, 8, 8, 0},
     "qlxflash.ini"},
    {"Image",
     [](NotPlainFileTest& t) {
         const Bytes image = t.changedImage({2});
         t.setIni("FLASHID00", "PUSHFILENAME", "3100201.bin,Y");
         return std::pair{t.work("3100201.bin"), std::string(image.begin(), image.end())};
     },
     {},
     {9, 9, 9, 9, 0},
     "3100201.bin"},
    {"Catalogue",
     [](NotPlainFileTest& t) { return std::pair{t.work("kvmsgs.xml"), readFile(t.work("kvmsgs.xml"))}; },
     {},
     {66, 66, 66, 66, 0},
     "kvmsgs.xml"},
    // The store is the tool's own file: even a link to a plain file is not followed. It is
    // read as empty, and the run goes on with the port the INI names.
    {"Store", [](NotPlainFileTest& t) { return std::pair{t.prefix() + "/system.reg", std::string("REGEDIT4\n")}; },
     {},
     {0, 0, 0, 0, 0},
     "system.reg"},
    {"PullFile",
     [](NotPlainFileTest& t) {
         t.setIni("FLASHID00", "PULLFILENAME", "pullFlash.bin,Y");
         return std::pair{t.work("pullFlash.bin"), std::string("an earlier pull")};
     },
     {},
     {24, 24, 24, 24, 24},
     "pullFlash.bin"},
    {"GuiSideFile", [](NotPlainFileTest& t) { return std::pair{t.work("dummy.txt"), std::string("kept")}; },
     {"-v", "-g"},
     {0, 0, 0, 0, 0},
     "dummy file"},
    {"Log",
     [](NotPlainFileTest& t) {
         t.setIni("MISC", "LOGFILENAME", "service.log");
         return std::pair{t.work("service.log"), std::string("an older log\n")};
     },
     {},
     {31, 31, 31, 31, 31},
     "service.log"},
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const Role& role : kRoles) {
        for (int kind = 0; kind < kKinds; ++kind)
            cases.push_back({&role, static_cast<Kind>(kind)});
    }
    return cases;
}

TEST_P(NotPlainFileTest, EndsWithTheCodeOfItsRoleAndTouchesNothingOutside)
{
    const Case c = GetParam();
    setIni("CURRENT COM", "COMPORT", "4");
    fs::create_directories(root_ + "/outside");
    const auto [path, content] = c.role->prepare(*this);
    fs::remove(path);
    switch (c.kind) {
    case Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        break;
    case DevZeroLink:
        fs::create_symlink("/dev/zero", path);
        break;
    case Folder:
        fs::create_directory(path);
        break;
    case DanglingLink:
        fs::create_symlink(outside("missing"), path);
        break;
    case LinkToFile:
        writeBytes(outside("target"), Bytes(content.begin(), content.end()));
        fs::create_symlink(outside("target"), path);
        break;
    case kKinds:
        break;
    }
    const auto before = outsideFiles();
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool(c.role->args, 5, 60);
    sim.stop();

    EXPECT_EQ(run.exitCode, c.role->codes[c.kind]) << run.console;
    EXPECT_LT(run.seconds, 30.0);
    // A link to a plain file that the role may follow is simply used; every other case is
    // a refusal (or, for the side file, a removal) that names the file.
    const bool used = c.kind == LinkToFile && c.role->codes[c.kind] == 0 && std::string(c.role->name) != "Store" &&
                      std::string(c.role->name) != "GuiSideFile";
    const std::string said = run.console + allLogText();
    if (!used)
        EXPECT_NE(said.find(c.role->named), std::string::npos) << said;
    EXPECT_EQ(outsideFiles(), before) << "a file outside the working folder was created or changed";
    if (c.role->codes[c.kind] == 24) {
        EXPECT_EQ(sim.trace().count("upload"), 0u) << "nothing read before the refusal";
    }
    if (std::string(c.role->name) == "GuiSideFile" && c.kind != Folder) {
        // Whatever was there was removed, and the run's output went to a new plain file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_NE(readFile(path).find("Version"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Roles, NotPlainFileTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.role->name) + "_" + kKindNames[p.param.kind];
                         });

} // namespace
} // namespace e2e
