// Registering and unregistering the event source through the library's entry points and
// through qlxkv-regsvr, each test in its own prefix.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <set>
#include <sys/wait.h>

#include "support/TempPrefix.h"
#include "eventlog/SelfRegistration.h"
#include "platform/registry.h"
#include "platform/registrytree.h"

namespace reg = platform::reg;

namespace {

constexpr char kParent[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
// The event source key under the Application log key. Unregistering must remove this key while
// kParent stays.
constexpr char kSource[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QLXKVFlash";

class Library {
public:
    // The library stays loaded, with RTLD_NOW and RTLD_LOCAL, for the object's lifetime. Copying
    // is deleted so the handle is closed exactly once.
    Library() : handle_(dlopen(EVENTLOG_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    SelfRegResult call(const char* name) const
    {
        auto entry = reinterpret_cast<SelfRegEntryPoint>(dlsym(handle_, name));
        // A missing export yields 1 instead of a call through a null pointer.
        return entry != nullptr ? entry() : 1;
    }
    bool loaded() const { return handle_ != nullptr; }

private:
    void* handle_;
};

std::string libraryPath()
{
    char resolved[PATH_MAX];
    // Both message-file values must equal this absolute path. If realpath cannot resolve the
    // library, the result is an empty string.
    return ::realpath(EVENTLOG_LIBRARY, resolved) != nullptr ? resolved : "";
}

int runTool(const std::string& arguments)
{
    const std::string command = std::string(REGSVR_TOOL) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A tool ended by a signal gives -1, which no step expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expectRegistered(const TempPrefix& prefix)
{
    const auto key = reg::openKey(kSource);
    ASSERT_TRUE(key);
    // Exactly four values must exist: both counts and the two message files naming the library's
    // resolved path.
    ASSERT_EQ(key->values().size(), 4U);
    EXPECT_EQ(key->dword("CategoryCount"), 1U);
    EXPECT_EQ(key->dword("TypesSupported"), 7U);
    EXPECT_EQ(key->text("CategoryMessageFile"), libraryPath());
    EXPECT_EQ(key->text("EventMessageFile"), libraryPath());
    // The store is REGEDIT4 that reads back whole, with the key once.
    const std::string text = prefix.read("system.reg");
    reg::Tree tree;
    // parse must return an empty string for the written store. The header must occur once, so its
    // first and last find positions agree.
    EXPECT_EQ(tree.parse(text), "");
    const std::string header = "[HKEY_LOCAL_MACHINE\\" + std::string(kSource) + "]";
    EXPECT_NE(text.find(header), std::string::npos);
    EXPECT_EQ(text.find(header), text.rfind(header));
}

} // namespace

TEST(EventSourceRegistration, RegisteringTwiceLeavesOneKeyWithFourValues)
{
    TempPrefix prefix;
    Library library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    EXPECT_EQ(library.call("DllRegisterServer"), kSelfRegOk);
    // A second registration must also succeed without duplicating the key or its values.
    EXPECT_EQ(library.call("DllRegisterServer"), kSelfRegOk);
    expectRegistered(prefix);
}

TEST(EventSourceRegistration, UnregisteringRemovesTheKeyAndKeepsItsParent)
{
    TempPrefix prefix;
    Library library;
    ASSERT_TRUE(library.loaded());
    EXPECT_EQ(library.call("DllUnregisterServer"), kSelfRegClassError) << "nothing registered yet";
    ASSERT_EQ(library.call("DllRegisterServer"), kSelfRegOk);
    // A sibling source is added so that the parent is shown to survive with its other subkey.
    ASSERT_TRUE(reg::setString(std::string(kParent) + "\\OtherSource", "EventMessageFile", "other.so"));
    EXPECT_EQ(library.call("DllUnregisterServer"), kSelfRegOk);
    EXPECT_FALSE(reg::openKey(kSource));
    const auto parent = reg::openKey(kParent);
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->subkeyNames(), std::vector<std::string>{"OtherSource"});
    EXPECT_EQ(library.call("DllUnregisterServer"), kSelfRegClassError) << "a source that is not registered";
}

TEST(EventSourceRegistration, UnwritableStoreFailsAndKeepsTheFile)
{
    TempPrefix prefix;
    const std::string broken = "not a registry file\n";
    prefix.write("system.reg", broken);
    Library library;
    ASSERT_TRUE(library.loaded());
    // A store that does not parse makes registration fail, and the file keeps its bytes exactly.
    EXPECT_EQ(library.call("DllRegisterServer"), kSelfRegClassError);
    EXPECT_EQ(prefix.read("system.reg"), broken);
}

TEST(EventSourceRegistration, LibraryExportsExactlyTheTwoEntryPoints)
{
    const std::string command = std::string("nm -D --defined-only ") + EVENTLOG_LIBRARY;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char type = 0;
        char name[400] = {};
        // Takes the type letter and name from each nm line. Only defined text (T) and weak (W)
        // symbols are collected, so data symbols do not count.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'W'))
            functions.insert(name);
    }
    ASSERT_EQ(::pclose(pipe), 0) << "nm is needed for this check";
    EXPECT_EQ(functions, (std::set<std::string>{"DllRegisterServer", "DllUnregisterServer"}));
}

TEST(SelfRegistrationTool, ExitStatusFollowsTheConvention)
{
    TempPrefix prefix;
    const std::string library = EVENTLOG_LIBRARY;
    struct Step {
        std::string arguments;
        int status;
    };
    // The steps run in order against one prefix. The second unregister gives 5 because nothing is
    // left to remove. Usage errors give 2, an absent file 3 and OTHER_LIBRARY 4. The final step
    // registers again so that expectRegistered checks that end state.
    const Step steps[] = {
        {library, 0},
        {"-s " + library, 0},
        {"-u " + library, 0},
        {"-u " + library, 5},
        {"", 2},
        {"-x " + library, 2},
        {library + " " + library, 2},
        {"--help", 0},
        {"--version", 0},
        {"--silent " + library, 0},
        {"--unregister --silent " + library, 0},
        {prefix.path("absent.so"), 3},
        {OTHER_LIBRARY, 4},
        {library, 0},
    };
    for (const Step& s : steps)
        EXPECT_EQ(runTool(s.arguments), s.status) << s.arguments;
    expectRegistered(prefix);
}
