// Runs a fuzz target over files given on the command line (seeds, regression cases) and over
// their truncations, so that the normal test build exercises it: every truncation within the
// first 4 KB (where the headers and tables are), and 256 cuts spread over the rest. With
// "--every-cut" first, every truncation of every file (a long run, not part of the tests).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    size_t runs = 0;
    int first = 1;
    const bool everyCut = argc > 1 && std::strcmp(argv[1], "--every-cut") == 0;
    if (everyCut)
        ++first;
    for (int i = first; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        constexpr size_t kEveryByte = 4096;
        const size_t step =
            everyCut || bytes.size() <= kEveryByte ? 1 : (bytes.size() - kEveryByte) / 256 + 1;
        for (size_t n = 0; n <= bytes.size(); n += n < kEveryByte ? 1 : step, ++runs)
            LLVMFuzzerTestOneInput(bytes.data(), n);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs from %d files\n", runs, argc - first);
    return 0;
}
