// Runs a fuzz target over files given on the command line (seeds, regression cases) and over
// their truncations, so that the normal test build exercises it: every truncation within the
// first 4 KB (where the headers and tables are), and 256 cuts spread over the rest. With
// "--every-cut", every truncation of every file (a long run, not part of the tests).
// "--list FILE" adds the file names that FILE holds, one a line. "--slice I/N" runs only the
// inputs whose number, counted over all files in order, is I modulo N: N tests that share a
// list then share its work evenly, however unevenly it lies among the files, and together run
// every input once. "--times" prints the processor time each file took (where a replay's time
// goes).
// Each input goes to the target in a buffer of exactly its size, so that a read past its end is
// caught; when a sanitizer stops the run, or (in a build without one) a fatal signal, the file
// and cut being run are printed.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Present when a sanitizer's runtime is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

// A replay frees and allocates a whole picture for every cut. AddressSanitizer's default
// quarantine (256 MB) keeps the freed pictures unmapped-but-held, so every next cut faults in
// fresh pages; a small one lets the memory be reused and halves the replay's time, while a use
// after free within one decode is still caught. ASAN_OPTIONS given to the run take precedence.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

namespace {

const char* currentFile = nullptr;
size_t currentSize = 0;

void TellCurrentInput() {
    if (currentFile != nullptr)
        std::fprintf(stderr, "replay stopped on %s cut to %zu bytes\n", currentFile, currentSize);
}

// The same message from a signal handler: write() only, the number formatted by hand.
void TellCurrentInputOnSignal(int signal) {
    if (currentFile != nullptr) {
        char number[24];
        char* digits = number + sizeof number;
        size_t n = currentSize;
        do {
            *--digits = char('0' + n % 10);
            n /= 10;
        } while (n != 0);
        const auto say = [](const char* text, size_t length) {
            while (length > 0) {
                const ssize_t written = write(STDERR_FILENO, text, length);
                if (written <= 0)
                    return;
                text += written;
                length -= size_t(written);
            }
        };
        say("replay stopped on ", 18);
        say(currentFile, std::strlen(currentFile));
        say(" cut to ", 8);
        say(digits, size_t(number + sizeof number - digits));
        say(" bytes\n", 7);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool ParseSlice(const char* text, size_t& index, size_t& count) {
    char* end = nullptr;
    index = std::strtoull(text, &end, 10);
    if (end == text || *end != '/')
        return false;
    const char* rest = end + 1;
    count = std::strtoull(rest, &end, 10);
    return end != rest && *end == '\0' && count > 0 && index < count;
}

} // namespace

int main(int argc, char** argv) {
    bool everyCut = false;
    bool times = false;
    size_t sliceIndex = 0;
    size_t sliceCount = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--every-cut") == 0) {
            everyCut = true;
        } else if (std::strcmp(argv[i], "--times") == 0) {
            times = true;
        } else if (std::strcmp(argv[i], "--slice") == 0 && i + 1 < argc) {
            if (!ParseSlice(argv[++i], sliceIndex, sliceCount)) {
                std::fprintf(stderr, "--slice takes I/N with I below N, not %s\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc) {
            std::ifstream list(argv[++i]);
            if (!list) {
                std::fprintf(stderr, "cannot read the list %s\n", argv[i]);
                return 2;
            }
            for (std::string line; std::getline(list, line);)
                if (!line.empty())
                    files.push_back(line);
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(TellCurrentInput);
    } else {
        for (int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            std::signal(fatal, TellCurrentInputOnSignal);
    }

    size_t number = 0;
    size_t runs = 0;
    for (const std::string& name : files) {
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            // A seed that is gone would otherwise pass unnoticed.
            std::fprintf(stderr, "cannot read %s\n", name.c_str());
            return 2;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const double started = times ? ProcessorSeconds() : 0;
        const size_t runsBefore = runs;
        const auto run = [&](size_t n) {
            if (number++ % sliceCount != sliceIndex)
                return;
            currentFile = name.c_str();
            currentSize = n;
            const std::unique_ptr<uint8_t[]> input(new uint8_t[n]);
            if (n > 0)
                std::memcpy(input.get(), bytes.data(), n);
            LLVMFuzzerTestOneInput(input.get(), n);
            ++runs;
        };
        constexpr size_t kEveryByte = 4096;
        const size_t step =
            everyCut || bytes.size() <= kEveryByte ? 1 : (bytes.size() - kEveryByte) / 256 + 1;
        for (size_t n = 0; n <= bytes.size(); n += n < kEveryByte ? 1 : step)
            run(n);
        run(bytes.size());
        if (times)
            std::printf("%.3f s\t%zu inputs\t%s\n", ProcessorSeconds() - started, runs - runsBefore,
                        name.c_str());
    }
    currentFile = nullptr;
    std::printf("%zu inputs from %zu files\n", runs, files.size());
    return 0;
}
