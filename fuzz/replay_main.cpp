// Runs a fuzz target over files given on the command line (seeds, regression cases) and over
// every truncation of each, so that the normal test build exercises it.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        for (size_t n = 0; n <= bytes.size(); ++n, ++runs)
            LLVMFuzzerTestOneInput(bytes.data(), n);
    }
    std::printf("%zu inputs from %d files\n", runs, argc - 1);
    return 0;
}
