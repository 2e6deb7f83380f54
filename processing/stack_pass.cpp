// The one stack pass and the operations that plug into it.
#include "processing/stack_pass.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include "base/memory.h"
#include "images/plane.h"
#include "processing/stack_io.h"

namespace {

// The range of no value at all: widening it by a value gives that value.
constexpr ValueRange kNoValues{65535, 0};

void widen(ValueRange* range, const ValueRange& by) {
    range->min_value = std::min(range->min_value, by.min_value);
    range->max_value = std::max(range->max_value, by.max_value);
}

// The finish of an in-memory result whose range is that of the values written.
void take_range(ImageHeader* h, const ValueRange& written) {
    h->min_value = written.min_value;
    h->max_value = written.max_value;
}

// The size of a band of the result: small enough to stay in the processor's cache between
// being made and being written, large enough that a band is one sizeable transfer.
constexpr long long kBandBytes = 512 * 1024;

// Escape reaches the operation; the keystrokes waiting are flushed once per plane by the pass,
// not again at every band (which would drop an Escape typed between two bands).
struct BandCancel : Cancel {
    explicit BandCancel(Cancel& c) : outer(c) {}
    bool escape_pressed() override { return outer.escape_pressed(); }
    Cancel& outer;
};

// Rows [first, first + count) of a plane, in place.
template <class Plane>
Plane rows_of(const Plane& p, int first, int count) {
    Plane v;
    v.width = p.width;
    v.height = count;
    v.rows = p.rows + first;
    v.block = p.rows[first];
    return v;
}

// A plane of one-byte pixels of the header's size from the budget, laid out as alloc_plane lays
// out a plane (rows one after the other in one block); empty when the budget cannot give it.
class OwnedBytes {
public:
    OwnedBytes() = default;
    explicit OwnedBytes(const ImageHeader& h)
        : rows_(h.height), block_(rows_ ? static_cast<std::size_t>(h.width) * h.height : 0) {
        if (!rows_ || !block_) return;
        for (std::size_t y = 0; y < h.height; ++y) rows_[y] = block_.get() + y * h.width;
        plane_ = BytePlane{h.width, h.height, rows_.get(), block_.get()};
    }
    explicit operator bool() const { return static_cast<bool>(plane_); }
    BytePlane& operator*() { return plane_; }
    const BytePlane& operator*() const { return plane_; }
    BytePlane* operator->() { return &plane_; }
    BytePlane* get() { return &plane_; }

private:
    MemBlock<std::uint8_t*> rows_;
    MemBlock<std::uint8_t> block_;
    BytePlane plane_;
};

// The two ways a pass holds pixels: as 16-bit values, or, where the source and the output both
// store one byte per pixel and the operation can work on them so, as the bytes stored. Bands of
// either are contiguous rows (rows_of a plane laid out by its owner).
struct WidePixels {
    using Plane = PixelPlane;
    using Owned = OwnedPlane;
    using Pixel = std::uint16_t;
    static bool stored_as_held(const ImageHeader& h, const Plane& rows) { return rows_stored_as_held(h, rows); }
    static Error read(const StackSource& s, int p, int first_row, Plane* rows) {
        return s.read_rows(p, first_row, rows);
    }
    static Error write(StackOutput& out, int p, int first_row, const Plane& rows) {
        return out.write_rows(p, first_row, rows);
    }
    static Error make(const StackOperation& op, const PlaneInput& in, const Plane& src, Plane* dst, int first_row,
                      Cancel& c) {
        return op.band ? op.band(in, src, dst, first_row, c) : op.plane(in, src, dst, c);
    }
};

struct BytePixels {
    using Plane = BytePlane;
    using Owned = OwnedBytes;
    using Pixel = std::uint8_t;
    // The bytes go to the file as they are: no row buffer, nothing from the budget.
    static bool stored_as_held(const ImageHeader&, const Plane&) { return true; }
    static Error read(const StackSource& s, int p, int first_row, Plane* rows) {
        return s.read_bytes(p, first_row, rows->height, rows->block);
    }
    static Error write(StackOutput& out, int p, int first_row, const Plane& rows) {
        return out.write_bytes(p, first_row, rows.height, rows.block);
    }
    static Error make(const StackOperation& op, const PlaneInput& in, const Plane& src, Plane* dst, int first_row,
                      Cancel& c) {
        return op.bytes(in, src, dst, first_row, c);
    }
};

// cut_plane of one-byte pixels: the rectangle's part of each row copied as it is.
Error cut_bytes(const BytePlane& src, BytePlane* dst, Rect r, Cancel& cancel) {
    cancel.flush_keys();
    r = r.ordered();
    if (dst->width != r.width() || dst->height != r.height()) return ErrorCode::kDoesNotFit;
    if (!r.inside(src.width, src.height)) return ErrorCode::kDoesNotFit;
    for (int y = r.y1; y <= r.y2; ++y) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        std::memcpy(dst->rows[y - r.y1], src.rows[y] + r.x1, static_cast<std::size_t>(dst->width));
    }
    return ok();
}

// Writes the bands of a result on a thread of its own, so that the pass reads and makes the
// next band while the last one is copied into the file. One write is in flight at a time, and
// its band is not touched by the pass until the next put() or wait() has returned. The thread
// never takes memory from the budget: only a band stored as it is held (rows_stored_as_held,
// and every band of bytes) goes to it, any other is written by the pass itself, as is every
// band when no thread can be had.
template <class Pixels>
class BandWriter {
public:
    using Plane = typename Pixels::Plane;
    explicit BandWriter(StackOutput& output) : output_(output) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // Written by the pass itself.
        }
    }
    ~BandWriter() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BandWriter(const BandWriter&) = delete;
    BandWriter& operator=(const BandWriter&) = delete;

    // Waits for the write in flight, then hands this one over; the error of an earlier write.
    [[nodiscard]] Error put(int plane, int first_row, const Plane& rows) {
        if (!thread_.joinable()) return Pixels::write(output_, plane, first_row, rows);
        if (Error e = wait()) return e;
        if (!Pixels::stored_as_held(output_.header(), rows)) return Pixels::write(output_, plane, first_row, rows);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = Job{plane, first_row, rows};
            pending_ = true;
        }
        changed_.notify_all();
        return ok();
    }
    // Waits until no write is in flight; the first error of the writes so far. The output may
    // then be used again by the pass.
    [[nodiscard]] Error wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        return error_;
    }

private:
    struct Job {
        int plane = 0;
        int first_row = 0;
        Plane rows;
    };

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_ || stop_; });
            if (!pending_) return;
            const Job job = job_;
            const bool failed = static_cast<bool>(error_);
            lock.unlock();
            Error e = failed ? ok() : Pixels::write(output_, job.plane, job.first_row, job.rows);
            lock.lock();
            if (e && !error_) error_ = e;
            pending_ = false;
            changed_.notify_all();
        }
    }

    StackOutput& output_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Job job_;
    bool pending_ = false;
    bool stop_ = false;
    Error error_;
    std::thread thread_;  // last: started once everything it uses is there
};

// Every plane of the source through the operation into the output, whose header is written;
// *written is widened by the range of every value written when the operation has a finish.
template <class Pixels>
Error pass_planes(const StackSource& source, StackOutput& output, const StackOperation& op,
                  const ImageHeader& out_header, Cancel& cancel, ValueRange* written) {
    using Plane = typename Pixels::Plane;
    using Owned = typename Pixels::Owned;
    const bool carry_frame_headers = source.header.has_frame_headers && out_header.has_frame_headers;

    // The result is held whole, or a band of it when the operation makes it in bands.
    ImageHeader held = out_header;
    const long long row_bytes = static_cast<long long>(out_header.width) * static_cast<long long>(sizeof(typename Pixels::Pixel));
    if (op.band)
        held.height = static_cast<std::uint16_t>(std::clamp<long long>(kBandBytes / std::max(1ll, row_bytes), 1,
                                                                       std::max<int>(1, out_header.height)));
    const auto band_rows = [&](int y) { return std::min<int>(held.height, out_header.height - y); };

    // The source is held whole, or, when the operation names the source rows of each band, as
    // the most rows a band needs; `sparse` is then a plane of the source's size whose row
    // pointers reach only the rows of the band at hand (the others are null).
    ImageHeader source_held = source.header;
    const bool by_rows = op.band && op.source_rows;
    if (by_rows) {
        int most = 1;
        for (int y = 0; y < out_header.height; y += held.height) most = std::max(most, op.source_rows(source.header, y, band_rows(y)).count);
        source_held.height = static_cast<std::uint16_t>(std::min<int>(most, source.header.height));
    }
    // Two bands of the result, one being written while the other is made, when a band is
    // stored as it is held (bytes, or two-byte pixels on a little-endian machine) and a plane
    // has several bands (with one or two, handing them over costs more than the overlap gains);
    // else one band, written at once.
    Owned in(source_held);
    Owned out(held);
    const bool overlapped =
        op.band && Pixels::stored_as_held(out_header, *out) && out_header.height > 2 * held.height;
    Owned out2 = overlapped ? Owned(held) : Owned();
    if (!in || !out || (overlapped && !out2)) return ErrorCode::kOutOfMemory;
    std::optional<BandWriter<Pixels>> writer;
    if (overlapped) writer.emplace(output);
    using Row = std::remove_pointer_t<decltype(Plane{}.rows)>;
    MemBlock<Row> sparse_rows(by_rows ? source.header.height : 0);
    if (by_rows && !sparse_rows) return ErrorCode::kOutOfMemory;
    Plane sparse;
    if (by_rows) {
        std::fill(sparse_rows.get(), sparse_rows.get() + source.header.height, nullptr);
        sparse.width = source.header.width;
        sparse.height = source.header.height;
        sparse.rows = sparse_rows.get();
    }
    BandCancel band_cancel(cancel);

    FrameHeader frame;
    ValueRange range;
    for (int p = 0; p < source.header.plane_count; ++p) {
        if (!by_rows)
            if (Error e = Pixels::read(source, p, 0, in.get())) return e;
        if (Error e = source.read_frame_header(p, &frame)) return e;
        const PlaneInput input{source.header, frame, p, op.finish ? &range : nullptr};
        if (!op.band) {
            if (Error e = Pixels::make(op, input, *in, out.get(), 0, cancel)) return e;
            widen(written, range);
        } else {
            cancel.flush_keys();
            int turn = 0;
            for (int y = 0; y < out_header.height; y += held.height, ++turn) {
                Plane band = rows_of(overlapped && turn % 2 ? *out2 : *out, 0, band_rows(y));
                const Plane* src = in.get();
                if (by_rows) {
                    const RowSpan span = op.source_rows(source.header, y, band.height);
                    if (span.first < 0 || span.count < 1 || span.count > in->height ||
                        span.count > source.header.height - span.first)
                        return ErrorCode::kDoesNotFit;
                    Plane rows = rows_of(*in, 0, span.count);
                    if (Error e = Pixels::read(source, p, span.first, &rows)) return e;
                    std::fill(sparse_rows.get(), sparse_rows.get() + source.header.height, nullptr);
                    std::copy(rows.rows, rows.rows + span.count, sparse_rows.get() + span.first);
                    src = &sparse;
                }
                if (Error e = Pixels::make(op, input, *src, &band, y, band_cancel)) return e;
                widen(written, range);
                if (Error e = writer ? writer->put(p, y, band) : Pixels::write(output, p, y, band)) return e;
            }
            if (writer)
                if (Error e = writer->wait()) return e;
        }
        if (out_header.has_frame_headers) {
            // The frame's own range and palette go through; its size is the output's.
            FrameHeader carried = carry_frame_headers ? frame : frame_header_built_from(out_header);
            carried.width = out_header.width;
            carried.height = out_header.height;
            if (Error e = output.write_frame_header(p, carried)) return e;
        }
        if (!op.band)
            if (Error e = Pixels::write(output, p, 0, *out)) return e;
    }
    return ok();
}

}  // namespace

Error run_stack_pass(const std::string& source_path, const std::string& output_path, const StackOperation& op,
                     Cancel& cancel) {
    StackSource source;
    if (Error e = source.open(source_path)) return e;
    StackOutput output;
    if (Error e = output.open(output_path)) return e;

    ImageHeader out_header;
    if (Error e = op.size(source.header, &out_header)) return e;
    out_header.plane_count = source.header.plane_count;
    if (Error e = output.write_header(out_header)) return e;

    // Frames of one byte per pixel in and out are moved as they are stored where the operation
    // can make its result from them and wants no range of what it wrote.
    ValueRange written = kNoValues;
    const bool as_bytes =
        op.bytes && !op.finish && bytes_per_pixel(source.header) == 1 && bytes_per_pixel(out_header) == 1;
    if (Error e = as_bytes ? pass_planes<BytePixels>(source, output, op, out_header, cancel, &written)
                           : pass_planes<WidePixels>(source, output, op, out_header, cancel, &written))
        return e;
    if (op.finish) {
        ImageHeader final_header = output.header();
        op.finish(&final_header, written);
        if (Error e = output.write_header(final_header)) return e;
    }
    return output.commit();
}

bool moves_bytes(const StackOperation& op, const PixelPlane& source, const ImageHeader& result) {
    return op.bytes && source.narrow() && bytes_per_pixel(result) == 1 && !result.is_fourier;
}

namespace {

// One plane held in memory into another: as bytes where the result is narrow (its source is
// then narrow too), else as 16-bit values, a narrow source widened for the routine.
Error memory_plane(const StackOperation& op, const PlaneInput& input, const PixelPlane& source, PixelPlane* result,
                   ValueRange* range, Cancel& cancel) {
    if (result->narrow()) {
        if (!op.bytes || !source.narrow()) return ErrorCode::kUnknownError;
        cancel.flush_keys();
        BytePlane dst = result->bytes();
        if (Error e = op.bytes(input, source.bytes(), &dst, 0, cancel)) return e;
        int low = 0, high = 0;
        if (op.finish && plane_min_max(*result, result->width, result->height, &low, &high))
            *range = ValueRange{static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(high)};
        return ok();
    }
    if (op.band) cancel.flush_keys();  // the whole plane is one band
    if (op.reads_narrow || !source.narrow()) return WidePixels::make(op, input, source, result, 0, cancel);
    const WidePlane src(source);
    if (!src) return ErrorCode::kOutOfMemory;
    return WidePixels::make(op, input, *src, result, 0, cancel);
}

}  // namespace

Error run_memory_pass(const StackOperation& op, const ImageHeader& source, const FrameHeader& frame,
                      const PixelPlane* const sources[], PixelPlane* const results[], int planes,
                      ImageHeader* result_header, Cancel& cancel) {
    ValueRange written = kNoValues;
    for (int p = 0; p < planes; ++p) {
        ValueRange range;
        const PlaneInput input{source, frame, p, op.finish ? &range : nullptr};
        if (Error e = memory_plane(op, input, *sources[p], results[p], &range, cancel)) return e;
        widen(&written, range);
    }
    if (op.finish) op.finish(result_header, written);
    return ok();
}

StackOperation scale_operation(const ScaleFactor& f) {
    StackOperation op;
    op.size = [f](const ImageHeader& src, ImageHeader* dst) { return scale_size(src, dst, f); };
    op.source_rows = [f](const ImageHeader& src, int first_row, int count) {
        const int first = scale_source_row(first_row, src.height, f);
        return RowSpan{first, scale_source_row(first_row + count - 1, src.height, f) - first + 1};
    };
    op.band = [f](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, int first_row, Cancel& c) {
        return scale_rows(src, dst, f, first_row, c);
    };
    op.bytes = [f](const PlaneInput&, const BytePlane& src, BytePlane* dst, int first_row, Cancel& c) {
        return scale_byte_rows(src, dst, f, first_row, c);
    };
    return op;
}

StackOperation rotate_operation(int degrees) {
    StackOperation op;
    op.size = [degrees](const ImageHeader& src, ImageHeader* dst) { return rotate_size(src, dst, degrees); };
    if (degrees == 180) {
        // Result rows [y, y + n) are source rows [h - y - n, h - y) turned.
        op.source_rows = [](const ImageHeader& src, int first_row, int count) {
            return RowSpan{src.height - first_row - count, count};
        };
        op.band = [](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, int first_row, Cancel& c) {
            if (first_row < 0 || dst->height > src.height - first_row) return Error(ErrorCode::kDoesNotFit);
            return rotate_plane(rows_of(src, src.height - first_row - dst->height, dst->height), dst, 180, c);
        };
        op.bytes = [](const PlaneInput&, const BytePlane& src, BytePlane* dst, int first_row, Cancel& c) {
            if (first_row < 0 || dst->height > src.height - first_row) return Error(ErrorCode::kDoesNotFit);
            return rotate_bytes(rows_of(src, src.height - first_row - dst->height, dst->height), dst, 180, c);
        };
    } else if (degrees == 90 || degrees == 270) {
        // Bands of the result from the whole source: the pass holds one plane, not two.
        op.band = [degrees](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, int first_row, Cancel& c) {
            return rotate_rows(src, dst, degrees, first_row, c);
        };
        op.bytes = [degrees](const PlaneInput&, const BytePlane& src, BytePlane* dst, int first_row, Cancel& c) {
            return rotate_byte_rows(src, dst, degrees, first_row, c);
        };
    } else {
        op.plane = [degrees](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, Cancel& c) {
            return rotate_plane(src, dst, degrees, c);
        };
    }
    return op;
}

StackOperation mirror_operation() {
    StackOperation op;
    op.size = [](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        return ok();
    };
    op.source_rows = [](const ImageHeader&, int first_row, int count) { return RowSpan{first_row, count}; };
    op.band = [](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, int first_row, Cancel& c) {
        if (first_row < 0 || dst->height > src.height - first_row) return Error(ErrorCode::kDoesNotFit);
        return mirror_plane(rows_of(src, first_row, dst->height), dst, c);
    };
    op.bytes = [](const PlaneInput&, const BytePlane& src, BytePlane* dst, int first_row, Cancel& c) {
        if (first_row < 0 || dst->height > src.height - first_row) return Error(ErrorCode::kDoesNotFit);
        return mirror_bytes(rows_of(src, first_row, dst->height), dst, c);
    };
    return op;
}

StackOperation zoom_operation(Rect r) {
    StackOperation op;
    op.size = [r](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        return zoom_size(dst, r);
    };
    op.plane = [r](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, Cancel& c) {
        return zoom_plane(src, dst, r, c);
    };
    op.reads_narrow = true;
    return op;
}

StackOperation greyscale_operation(PassPlace where) {
    StackOperation op;
    op.size = [](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        dst->palette_count = 0;
        dst->has_frame_headers = 0;
        return ok();
    };
    op.plane = [](const PlaneInput& in, const PixelPlane& src, PixelPlane* dst, Cancel& c) {
        ValueRange unused;
        return greyscale_plane(in.source, in.frame, src, dst, in.range ? in.range : &unused, c);
    };
    op.reads_narrow = true;
    if (where == PassPlace::kFile) {
        // The output header holds the source's range until now.
        op.finish = [](ImageHeader* h, const ValueRange& written) {
            ValueRange range{h->min_value, h->max_value};
            widen(&range, written);
            h->min_value = range.min_value;
            h->max_value = range.max_value;
        };
    } else {
        op.finish = take_range;
    }
    return op;
}

StackOperation cut_operation(Rect r, PassPlace where) {
    r = r.ordered();
    StackOperation op;
    op.size = [r](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        return cut_size(dst, r);
    };
    op.source_rows = [r](const ImageHeader&, int first_row, int count) { return RowSpan{r.y1 + first_row, count}; };
    op.band = [r](const PlaneInput& in, const PixelPlane& src, PixelPlane* dst, int first_row, Cancel& c) {
        const Rect rows{r.x1, r.y1 + first_row, r.x2, r.y1 + first_row + dst->height - 1};
        return cut_plane(src, dst, rows, in.range, c);
    };
    op.reads_narrow = true;
    op.bytes = [r](const PlaneInput&, const BytePlane& src, BytePlane* dst, int first_row, Cancel& c) {
        return cut_bytes(src, dst, Rect{r.x1, r.y1 + first_row, r.x2, r.y1 + first_row + dst->height - 1}, c);
    };
    if (where == PassPlace::kMemory)
        op.finish = take_range;
    return op;
}

StackOperation paste_operation(const ImageHeader& pasted, PastedPlane pasted_plane, int x, int y, char mode,
                               PassPlace where) {
    const ImageHeader* fg_header = &pasted;
    StackOperation op;
    op.size = [fg_header, mode](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        // Pasted values that one-byte storage would keep only modulo 256 make the result a
        // file of two-byte pixels.
        const unsigned top = paste_value_limit(src.max_value, fg_header->max_value, mode);
        if (bytes_per_pixel(src) == 1 && top > 255) dst->max_value = static_cast<std::uint16_t>(std::min(top, 65535u));
        return ok();
    };
    op.plane = [pasted_plane = std::move(pasted_plane), x, y, mode](const PlaneInput& in, const PixelPlane& bg,
                                                                     PixelPlane* dst, Cancel& c) {
        const PixelPlane* fg = nullptr;
        if (Error e = pasted_plane(in.plane, &fg)) return e;
        ValueRange unused;
        return paste_plane(in.source, bg, *fg, dst, x, y, mode, in.range ? in.range : &unused, c);
    };
    op.reads_narrow = true;
    if (where == PassPlace::kMemory)
        op.finish = take_range;
    return op;
}

Error scale_stack(const std::string& source_path, const std::string& output_path, const ScaleFactor& f,
                  Cancel& cancel) {
    return run_stack_pass(source_path, output_path, scale_operation(f), cancel);
}

Error rotate_stack(const std::string& source_path, const std::string& output_path, int degrees, Cancel& cancel) {
    return run_stack_pass(source_path, output_path, rotate_operation(degrees), cancel);
}

Error mirror_stack(const std::string& source_path, const std::string& output_path, Cancel& cancel) {
    return run_stack_pass(source_path, output_path, mirror_operation(), cancel);
}

Error zoom_stack(const std::string& source_path, const std::string& output_path, Rect r, Cancel& cancel) {
    return run_stack_pass(source_path, output_path, zoom_operation(r), cancel);
}

Error greyscale_stack(const std::string& source_path, const std::string& output_path, Cancel& cancel) {
    return run_stack_pass(source_path, output_path, greyscale_operation(PassPlace::kFile), cancel);
}

Error cut_stack(const std::string& source_path, const std::string& output_path, Rect r, Cancel& cancel) {
    return run_stack_pass(source_path, output_path, cut_operation(r, PassPlace::kFile), cancel);
}

Error paste_stack(const std::string& background_path, const std::string& pasted_path,
                  const std::string& output_path, int x, int y, char mode, Cancel& cancel) {
    StackSource pasted;
    if (Error e = pasted.open(pasted_path)) return e;
    OwnedPlane fg(pasted.header);
    if (!fg) return ErrorCode::kOutOfMemory;
    // Background plane p takes pasted plane p mod the pasted stack's plane count.
    const auto plane_of = [&](int p, const PixelPlane** out) -> Error {
        if (Error e = pasted.read_plane(p % pasted.header.plane_count, fg.get())) return e;
        *out = fg.get();
        return ok();
    };
    return run_stack_pass(background_path, output_path,
                          paste_operation(pasted.header, plane_of, x, y, mode, PassPlace::kFile), cancel);
}
