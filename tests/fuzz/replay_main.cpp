// Replays inputs through a fuzz target without the fuzzer: each argument is a file or a
// folder whose files (sorted by name) are fed to LLVMFuzzerTestOneInput one by one. This is
// how `make check` keeps every seed and every minimized crasher of tests/fuzz/corpus
// passing with the normal compiler. A folder without inputs fails: a replay of nothing
// would pass whatever the target does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& argument)
{
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(argument)) {
        for (const auto& entry : std::filesystem::directory_iterator(argument)) {
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
        }
        std::sort(inputs.begin(), inputs.end());
    } else if (std::filesystem::is_regular_file(argument)) {
        inputs.push_back(argument);
    }
    return inputs;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE|FOLDER...\n", argv[0]);
        return 2;
    }
    // The targets change the working directory, so every input is named absolutely first.
    std::vector<std::filesystem::path> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(std::filesystem::absolute(argv[i]));
    std::size_t replayed = 0;
    for (const std::filesystem::path& argument : arguments) {
        const std::vector<std::filesystem::path> inputs = inputsOf(argument);
        if (inputs.empty()) {
            std::fprintf(stderr, "%s: no inputs to replay\n", argument.c_str());
            return 1;
        }
        for (const std::filesystem::path& input : inputs) {
            std::ifstream in(input, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The file name goes first: a crash below names the input that caused it.
            std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return 0;
}
