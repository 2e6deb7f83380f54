// Kernel and filter files: a convolution kernel (width, height, divisor and the rows) and a
// filter given by the text of its transfer function.
#include "formats/kernel_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "formats/ascii.h"
#include "platform/dos/dos.h"

namespace {

// Lines of a kernel file hold at most 127 characters, those of a filter file 79.
constexpr int kMaxKernelLine = 127;

// The next line that is not a comment ("#" in the first column). False at the end of the file
// or for a line too long for the buffer (a long comment is skipped whole).
bool next_data_line(std::FILE* f, char* buf, int max_chars) {
    for (;;) {
        TextLine r = read_text_line(f, buf, max_chars);
        if (r == TextLine::kEnd) return false;
        if (buf[0] == '#') continue;
        return r == TextLine::kLine;
    }
}

// A whole token as a signed 32-bit integer.
bool parse_int32(const char* token, std::int32_t* out) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(token, &end, 10);
    if (end == token || *end != '\0' || errno == ERANGE) return false;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

// The leading decimal integer of a line, 0 when it starts with none (as the dimension lines
// and the divisor are read).
long long leading_number(const char* line) { return std::strtoll(line, nullptr, 10); }

// Splits a row line at blanks, commas, semicolons and colons; the first `width` numbers are
// the row. False when fewer numbers are there or one of them is not a number.
bool parse_kernel_row(char* line, int width, std::int32_t* row) {
    static const char kSeparators[] = " \t,;:";
    int n = 0;
    char* p = line;
    while (n < width) {
        p += std::strspn(p, kSeparators);
        if (*p == '\0') break;
        char* end = p + std::strcspn(p, kSeparators);
        const bool last = *end == '\0';
        *end = '\0';
        if (!parse_int32(p, &row[n])) return false;
        ++n;
        if (last) break;
        p = end + 1;
    }
    return n == width;
}

KernelFile read_kernel(std::FILE* f, KernelTable* k) {
    char line[kMaxKernelLine + 1];
    long long dims[2];
    for (long long& d : dims) {
        if (!next_data_line(f, line, kMaxKernelLine)) return KernelFile::kMalformed;
        d = leading_number(line);
        if (d < 1 || d > kMaxKernelSize) return KernelFile::kBadDimensions;
    }
    if (!next_data_line(f, line, kMaxKernelLine)) return KernelFile::kMalformed;
    const long long divisor = leading_number(line);
    if (divisor < std::numeric_limits<std::int32_t>::min() || divisor > std::numeric_limits<std::int32_t>::max())
        return KernelFile::kMalformed;
    k->width = static_cast<int>(dims[0]);
    k->height = static_cast<int>(dims[1]);
    k->divisor = static_cast<int>(divisor);
    for (int y = 0; y < k->height; ++y) {
        if (!next_data_line(f, line, kMaxKernelLine)) return KernelFile::kMalformed;
        if (!parse_kernel_row(line, k->width, k->values[y])) return KernelFile::kMalformed;
    }
    return KernelFile::kRead;
}

}  // namespace

KernelFile read_kernel_file(const std::string& path, KernelTable* kernel) {
    FileHandle f = dos_open(path, "rb");
    if (!f) return KernelFile::kCantOpen;
    *kernel = KernelTable{};
    return read_kernel(f.get(), kernel);
}

Error read_filter_file(const std::string& path, std::string* function) {
    FileHandle f = dos_open(path, "rb");
    if (!f) return {ErrorCode::kCantOpen, path};
    char line[kMaxTransferFunction + 1];
    if (!next_data_line(f.get(), line, kMaxTransferFunction)) return {ErrorCode::kInvalidData, path};
    *function = line;
    return ok();
}
