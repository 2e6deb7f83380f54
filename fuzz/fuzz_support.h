// What every fuzz target shares: a scratch directory of its own (made current), a small memory
// budget so that a declared size the budget cannot hold is refused at once, and the checks
// that make a quiet fault a finding: every block of the budget given back, no output and no
// hidden temporary file left by a conversion that failed, an earlier file of the output's name
// untouched.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/memory.h"

namespace fuzz {

namespace fs = std::filesystem;

// Enough for the planes of every image a seed holds, small enough that a hostile declared size
// is refused before anything is read.
constexpr long long kBudget = 32ll << 20;

// A finding: the message goes to stderr and the process aborts, so that libFuzzer keeps the
// input that caused it.
inline void expect(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "qz fuzz finding: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The environment of a run that nobody watches: a headless screen, a batch script (waiting
// with nothing left throws instead of ending the process), no command processor or shell that
// could do anything, a fixed clock.
inline void set_environment() {
    setenv("QZ_VIDEO", "headless", 1);
    setenv("QZ_CONSOLE", "headless", 1);
    setenv("QZ_BATCH", "1", 1);
    setenv("COMSPEC", "/bin/true", 1);
    setenv("SHELL", "/bin/true", 1);
    setenv("QZ_CLOCK", "2026-01-02 03:04:05", 1);
    unsetenv("DISPLAY");
    unsetenv("QZ_SIZE");
    unsetenv("QZ_FAULT");
    unsetenv("QZ_FAIL_ALLOC");
}

// The scratch directory of this process ($QZ_FUZZ_TMP, else the system's), made current the
// first time it is asked for.
inline const fs::path& scratch() {
    static const fs::path dir = [] {
        set_environment();
        const char* base = std::getenv("QZ_FUZZ_TMP");
        fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
        fs::path d = root / ("qzfuzz-" + std::to_string(std::random_device{}()));
        fs::remove_all(d);
        fs::create_directories(d);
        fs::current_path(d);
        set_memory_limit(kBudget);
        return d;
    }();
    return dir;
}

inline std::string path(const char* name) { return (scratch() / name).string(); }
inline bool exists(const char* name) { return fs::exists(scratch() / name); }

inline void put_file(const char* name, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(scratch() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
inline void put_file(const char* name, std::string_view text) {
    put_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
inline std::string file_text(const char* name) {
    std::ifstream in(scratch() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Empties the scratch directory (everything a previous input made).
inline void clear_scratch() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(scratch(), ec)) fs::remove_all(e.path(), ec);
}

// The hidden temporary files of ReplaceFile (".qz-...") in the scratch directory.
inline int stray_temporary_files() {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(scratch(), ec))
        if (e.path().filename().string().rfind(".qz-", 0) == 0) ++n;
    return n;
}

// Holds the budget to what it was: whatever the code under test took, it gave back.
class BudgetGuard {
public:
    BudgetGuard() : bytes_(bytes_allocated()), blocks_(block_count()) {}
    ~BudgetGuard() {
        expect(bytes_allocated() == bytes_ && block_count() == blocks_, "a block of the memory budget was not given back");
    }
    BudgetGuard(const BudgetGuard&) = delete;
    BudgetGuard& operator=(const BudgetGuard&) = delete;

private:
    long long bytes_;
    int blocks_;
};

// What a previous file of an output's name holds; a failed conversion must leave it so.
constexpr std::string_view kEarlierFile = "an earlier file of this name";

// Runs a converter from `in` to `out` over an earlier file of the output's name and checks
// the outcome: a failure leaves that file as it was and no temporary file beside it; a success
// replaces it. Returns the converter's error.
template <class Convert>
Error convert_checked(Convert convert, const char* in, const char* out) {
    put_file(out, kEarlierFile);
    Error e = convert(path(in), path(out));
    expect(stray_temporary_files() == 0, "a conversion left its temporary file");
    if (e) {
        expect(file_text(out) == kEarlierFile, "a failed conversion changed the earlier output file");
    } else {
        expect(exists(out) && file_text(out) != kEarlierFile, "a conversion that succeeded left no output");
    }
    return e;
}

// Splits an input into the parts a target needs: bytes taken from the front, the rest after.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Up to n bytes, fewer when the input ends.
    std::string_view take(std::size_t n) {
        n = std::min(n, size_ - at_);
        std::string_view s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    // The text up to the next `sep` (which is consumed), or the rest.
    std::string_view until(char sep) {
        std::size_t from = at_;
        while (at_ < size_ && data_[at_] != static_cast<std::uint8_t>(sep)) ++at_;
        std::string_view s(reinterpret_cast<const char*>(data_ + from), at_ - from);
        if (at_ < size_) ++at_;
        return s;
    }
    std::string_view rest() { return take(size_ - at_); }
    const std::uint8_t* here() const { return data_ + at_; }
    std::size_t left() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzz
