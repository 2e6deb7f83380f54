/*
 * Reduces all frames of a stack to one plane, reading them one at a time so that memory does not
 * grow with the frame count. Maximum and minimum are built directly in the result plane; the other
 * kinds gather 64-bit totals per pixel, and a second pass turns these into 16-bit values and finds
 * their range for the header. The output is opened once the result is complete, so a failed read
 * or Escape leaves it untouched.
 */
#include "processing/projection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/memory.h"
#include "base/strings.h"
#include "images/native.h"
#include "images/plane.h"
#include "processing/stack_io.h"
#include "processing/stacks.h"

namespace {

// Both lookups below search this table, so a word and its kind stay paired; a kind without an
// entry would get an empty word.
constexpr struct {
    const char* word;
    ProjectionKind kind;
} kKinds[] = {{"max", ProjectionKind::kMax},
              {"min", ProjectionKind::kMin},
              {"mean", ProjectionKind::kMean},
              {"sum", ProjectionKind::kSum},
              {"sd", ProjectionKind::kSd}};

constexpr std::uint64_t kTop = 65535;

}  // namespace

std::optional<ProjectionKind> projection_kind(std::string_view word) {
    for (const auto& k : kKinds)
        if (equal_ignoring_case(std::string(word), k.word)) return k.kind;
    return std::nullopt;
}

const char* projection_word(ProjectionKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.word;
    return "";
}

Error project_stack(const std::string& stack_path, const std::string& output_path, ProjectionKind kind,
                    bool* saturated, Cancel& cancel) {
    *saturated = false;
    cancel.flush_keys();
    StackSource stack;
    if (Error e = stack.open(stack_path)) return e;
    const ImageHeader& sh = stack.header;
    if (sh.is_fourier) return Error(ErrorCode::kIsAnFt, stack.path);
    const int n = sh.plane_count;
    if (n < 1) return Error(ErrorCode::kNotValidImage, stack.path);
    const std::size_t count = static_cast<std::size_t>(sh.width) * sh.height;

    ImageHeader oh = sh;
    oh.plane_count = 1;
    oh.has_frame_headers = 0;
    const bool keeps_values = kind == ProjectionKind::kMax || kind == ProjectionKind::kMin;

    // The frame being read, the result, and for mean, sum and sd the sums of each pixel (and
    // of its square), which need more than 16 bits.
    OwnedPlane in(sh);
    OwnedPlane out(sh);
    if (!in || !out) return ErrorCode::kOutOfMemory;
    // The sums come from the budget like every large block.
    MemBlock<std::uint64_t> sums;
    MemBlock<std::uint64_t> squares;
    if (!keeps_values && count > 0) {
        sums = MemBlock<std::uint64_t>(count);
        if (kind == ProjectionKind::kSd) squares = MemBlock<std::uint64_t>(count);
        if (!sums || (kind == ProjectionKind::kSd && !squares)) return ErrorCode::kOutOfMemory;
        // The frame loop only adds to these blocks, so they must start at zero.
        std::fill_n(sums.get(), count, 0);
        if (squares) std::fill_n(squares.get(), count, 0);
    }

    for (int k = 0; k < n; ++k) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        if (Error e = stack.read_plane(k, in.get())) return e;
        for (int y = 0; y < sh.height; ++y) {
            const std::uint16_t* src = in->rows[y];
            std::uint16_t* dst = out->rows[y];
            const std::size_t row = static_cast<std::size_t>(y) * sh.width;
            for (int x = 0; x < sh.width; ++x) {
                const std::uint16_t v = src[x];
                switch (kind) {
                    // Frame 0 is stored as it stands, so the earlier contents of the result plane
                    // do not matter.
                    case ProjectionKind::kMax: dst[x] = k == 0 ? v : std::max(dst[x], v); break;
                    case ProjectionKind::kMin: dst[x] = k == 0 ? v : std::min(dst[x], v); break;
                    // The deviation needs the plain sum as well as the squares, hence the fall
                    // through.
                    case ProjectionKind::kSd: squares[row + x] += static_cast<std::uint64_t>(v) * v; [[fallthrough]];
                    case ProjectionKind::kMean:
                    case ProjectionKind::kSum: sums[row + x] += v; break;
                }
            }
        }
    }

    if (!keeps_values) {
        const std::uint64_t frames = static_cast<std::uint64_t>(n);
        // The limits start reversed, so the first pixel written sets both.
        std::uint16_t low = 65535;
        std::uint16_t high = 0;
        for (int y = 0; y < sh.height; ++y) {
            std::uint16_t* dst = out->rows[y];
            const std::size_t row = static_cast<std::size_t>(y) * sh.width;
            for (int x = 0; x < sh.width; ++x) {
                const std::uint64_t s = sums[row + x];
                std::uint64_t v = 0;
                if (kind == ProjectionKind::kSum) {
                    if (s > kTop) *saturated = true;
                    v = std::min(s, kTop);
                } else if (kind == ProjectionKind::kMean) {
                    // Adding half the divisor first rounds halves up: a sum of 7 over 2 frames
                    // gives (7 + 1) / 2 = 4.
                    v = (s + frames / 2) / frames;
                } else {
                    // n * sum of squares - sum^2 is exact in 64 bits for 16-bit values and up to
                    // 65535 frames; the square root of it over n is the deviation.
                    const std::uint64_t spread = frames * squares[row + x] - s * s;
                    v = static_cast<std::uint64_t>(
                        std::floor(std::sqrt(static_cast<double>(spread)) / static_cast<double>(frames) + 0.5));
                }
                dst[x] = static_cast<std::uint16_t>(v);
                low = std::min(low, dst[x]);
                high = std::max(high, dst[x]);
            }
        }
        // Without pixels low would still be 65535, above high, so the range becomes 0 to 0.
        if (count == 0) low = 0;
        oh.min_value = low;
        oh.max_value = high;
    }

    StackOutput output;
    if (Error e = output.open(output_path)) return e;
    // The header goes out before the plane, which is why the range had to be known by now. Commit
    // comes last, after every write has succeeded; an earlier error returns without it.
    if (Error e = output.write_header(oh)) return e;
    if (Error e = output.write_plane(0, *out)) return e;
    return output.commit();
}
