// Runs a fuzz target over files without libFuzzer, for the test build: each argument is an input
// file or a folder of them. Fails when no input is found, so a corpus that went missing is noticed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool replay(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // In a block of exactly its size, so a read past the input's end is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size()]);
    std::copy(data.begin(), data.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), data.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    long count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::error_code err;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(argv[i], err)) {
            for (const auto& e : std::filesystem::directory_iterator(argv[i], err))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else {
            files.push_back(argv[i]);
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::fprintf(stderr, "%s\n", f.c_str());
            ok &= replay(f);
            ++count;
        }
    }
    std::fprintf(stderr, "replayed %ld inputs\n", count);
    return ok && count > 0 ? 0 : 1;
}
