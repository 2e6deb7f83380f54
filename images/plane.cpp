// Pixel planes from the memory budget: a block of values and the row pointers into it.
#include "images/plane.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/memory.h"

namespace {

// A plane of the header's size in one form: a block of width x height pixels and the row
// pointers into it, put in the plane's members for that form; an empty plane when the budget
// cannot give them.
template <class Px>
PixelPlane alloc_form(const ImageHeader& h, Px** PixelPlane::*rows_member, Px* PixelPlane::*block_member) {
    PixelPlane p;
    const std::size_t width = h.width;
    const std::size_t height = h.height;
    auto** rows = static_cast<Px**>(mem_alloc(height * sizeof(Px*)));
    if (!rows) return p;
    // The plane's members are set only once both allocations have succeeded, so a failure here
    // gives back the row pointers and returns a plane that tests false.
    auto* block = static_cast<Px*>(mem_alloc(width * height * sizeof(Px)));
    if (!block) {
        mem_free(rows);
        return p;
    }
    // Rows lie end to end without padding: at width 320, row 2 starts 640 pixels into the block.
    // in_one_block tests for this layout, which the single-transfer reads and writes rely on.
    for (std::size_t y = 0; y < height; ++y) rows[y] = block + y * width;
    p.*rows_member = rows;
    p.*block_member = block;
    p.width = h.width;
    p.height = h.height;
    return p;
}

}  // namespace

PixelPlane alloc_plane(const ImageHeader& h) { return alloc_form(h, &PixelPlane::rows, &PixelPlane::block); }

PixelPlane alloc_narrow_plane(const ImageHeader& h) {
    return alloc_form(h, &PixelPlane::byte_rows, &PixelPlane::byte_block);
}

PixelPlane alloc_plane_as_stored(const ImageHeader& h) {
    // A max_value of 255 gives a narrow plane, 256 a wide one.
    return bytes_per_pixel(h) == 1 && !h.is_fourier ? alloc_narrow_plane(h) : alloc_plane(h);
}

void copy_plane_values(const PixelPlane& from, PixelPlane* to) {
    // Only the overlap is written; pixels of the target beyond it keep what they held.
    const int width = std::min(to->width, from.width);
    for (int y = 0; y < to->height && y < from.height; ++y) {
        if (from.narrow() && to->narrow()) {
            std::memcpy(to->byte_rows[y], from.byte_rows[y], static_cast<std::size_t>(width));
        } else if (!from.narrow() && !to->narrow()) {
            std::memcpy(to->rows[y], from.rows[y], sizeof(std::uint16_t) * static_cast<std::size_t>(width));
        } else if (to->narrow()) {
            // 300 becomes 44 here.
            for (int x = 0; x < width; ++x) to->byte_rows[y][x] = static_cast<std::uint8_t>(from.rows[y][x] & 0xff);
        } else {
            std::copy(from.byte_rows[y], from.byte_rows[y] + width, to->rows[y]);
        }
    }
}

bool in_one_block(const PixelPlane& p) {
    const auto follow = [&p](auto* const* rows, const auto* block) {
        // A plane without rows counts as not in one block.
        if (!block || !rows || p.height <= 0) return false;
        for (int y = 0; y < p.height; ++y)
            if (rows[y] != block + static_cast<std::size_t>(y) * p.width) return false;
        return true;
    };
    return p.narrow() ? follow(p.byte_rows, p.byte_block) : follow(p.rows, p.block);
}

bool plane_min_max(const PixelPlane& p, int width, int height, int* low, int* high) {
    width = std::min(width, p.width);
    height = std::min(height, p.height);
    // Negative sizes pass through the cuts above and are stopped here, so minmax_element has at
    // least one pixel to point at.
    if (!p || width <= 0 || height <= 0) return false;
    // Starting from the opposite ends of the 16-bit range lets the first row replace both.
    int lo = 65535, hi = 0;
    visit_rows(p, [&](const auto* const* rows) {
        for (int y = 0; y < height; ++y) {
            const auto [row_lo, row_hi] = std::minmax_element(rows[y], rows[y] + width);
            lo = std::min<int>(lo, *row_lo);
            hi = std::max<int>(hi, *row_hi);
        }
    });
    *low = lo;
    *high = hi;
    return true;
}

// For a wide plane the view is the caller's own, so that plane must outlive this object.
WidePlane::WidePlane(const PixelPlane& p) : view_(&p) {
    if (!p.narrow()) return;
    ImageHeader h;
    h.width = static_cast<std::uint16_t>(p.width);
    h.height = static_cast<std::uint16_t>(p.height);
    // This constructor goes through alloc_plane, which is wide whatever max_value says; the header
    // needs only the size.
    copy_ = OwnedPlane(h);
    if (copy_) copy_plane_values(p, copy_.get());
    // Set even when the copy failed: the view is then an empty plane, and the object tests false.
    view_ = copy_.get();
}

bool planes_fit_budget(long long width, long long height, int planes, int bytes_per_pixel) {
    if (width < 0 || height < 0 || planes < 0) return false;
    // Counts both blocks alloc_form takes. With 8-byte pointers, a wide 640 x 480 plane needs
    // 614400 + 3840 = 618240 bytes.
    const long long plane_bytes = width * height * bytes_per_pixel +
                                  height * static_cast<long long>(sizeof(std::uint16_t*));
    // Nothing is reserved, so a later allocation can still fail and must be checked.
    return planes * plane_bytes <= memory_limit() - bytes_allocated();
}

void free_plane(PixelPlane* p) {
    if (!p) return;
    // Pointers of the form not held are null. The reset afterwards keeps a second call from
    // freeing the blocks again.
    mem_free(p->block);
    mem_free(p->rows);
    mem_free(p->byte_block);
    mem_free(p->byte_rows);
    *p = PixelPlane{};
}
