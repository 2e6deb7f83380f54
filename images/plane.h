// The pixel plane: one frame's values as 16-bit pixels, or as one byte a pixel where every value
// is below 256, the budget it comes from, and the owner that returns it there.
#pragma once

#include <cstdint>
#include <utility>

#include "images/native.h"

// One-byte pixels as a file whose values are below 256 stores them: `height` row pointers into
// one block of width x height bytes (or, for a band, into the rows at hand).
struct BytePlane {
    int width = 0;
    int height = 0;
    std::uint8_t** rows = nullptr;  // null: no plane
    std::uint8_t* block = nullptr;
    explicit operator bool() const { return rows != nullptr; }
};

// One frame's pixels: `height` row pointers into one block of width x height values, held in
// one of two forms. A wide plane holds 16-bit values (`rows`); a narrow one, which an image
// whose values all lie below 256 is held in, one byte a pixel (`byte_rows`), half the memory.
// The plane routines that take a PixelPlane read and write `rows`: a narrow plane reaches
// them widened (WidePlane), or reaches their byte twins as `bytes()`.
struct PixelPlane {
    int width = 0;
    int height = 0;
    std::uint16_t** rows = nullptr;  // null: no plane, or a narrow one
    std::uint16_t* block = nullptr;
    std::uint8_t** byte_rows = nullptr;  // set only for a narrow plane
    std::uint8_t* byte_block = nullptr;
    explicit operator bool() const { return rows != nullptr || byte_rows != nullptr; }
    bool narrow() const { return byte_rows != nullptr; }
    BytePlane bytes() const { return BytePlane{width, height, byte_rows, byte_block}; }
    // The value at (x, y), inside the plane.
    unsigned at(int x, int y) const { return byte_rows ? byte_rows[y][x] : rows[y][x]; }
};

// Calls rows(pointers) with the plane's row pointers in the form it holds them
// (const std::uint8_t* const* or const std::uint16_t* const*), so that one generic loop reads
// either form.
template <class Rows>
void visit_rows(const PixelPlane& p, Rows&& rows) {
    if (p.byte_rows)
        rows(static_cast<const std::uint8_t* const*>(p.byte_rows));
    else
        rows(static_cast<const std::uint16_t* const*>(p.rows));
}

// Calls row(pixels, y) for every row of the plane, pixels pointing at its width values as
// they are held.
template <class Row>
void for_each_row(const PixelPlane& p, Row&& row) {
    visit_rows(p, [&](const auto* const* rows) {
        for (int y = 0; y < p.height; ++y) row(rows[y], y);
    });
}

// Whether the rows of the plane's form follow each other in its block, as alloc_plane lays
// them out. Every row is looked at: a plane whose rows were reordered in between keeps its
// first and last.
bool in_one_block(const PixelPlane& p);

// The smallest and largest value of the plane's first `width` x `height` pixels (cut to the
// plane); false, leaving them alone, when there are none.
bool plane_min_max(const PixelPlane& p, int width, int height, int* low, int* high);

// Row y of the plane as 16-bit values: a wide plane's own row, or a narrow plane's row widened
// into `scratch` (room for the plane's width; unused for a wide plane).
inline const std::uint16_t* wide_row(const PixelPlane& p, int y, std::uint16_t* scratch) {
    if (!p.byte_rows) return p.rows[y];
    const std::uint8_t* in = p.byte_rows[y];
    for (int x = 0; x < p.width; ++x) scratch[x] = in[x];
    return scratch;
}

// A plane of the header's size, or an empty plane when the budget cannot give it.
PixelPlane alloc_plane(const ImageHeader& h);
// The same in the form the header's values need: narrow when they are below 256 (and the image
// is not a Fourier image, whose planes are always wide), else wide.
PixelPlane alloc_plane_as_stored(const ImageHeader& h);
// A narrow plane of the header's size, or an empty plane.
PixelPlane alloc_narrow_plane(const ImageHeader& h);
// Copies the values of `from` into `to` (the overlapping part of the two), whatever the form
// of each; a value above 255 going into a narrow plane keeps its low byte.
void copy_plane_values(const PixelPlane& from, PixelPlane* to);
// Returns the plane's blocks to the budget and leaves it empty; accepts an empty plane.
void free_plane(PixelPlane* p);
// Whether `planes` planes of width x height pixels of `bytes_per_pixel` (1: narrow, 2: wide) fit
// into what is left of the memory budget. Readers ask before they read or write any pixels, so
// that a small file declaring a huge image is refused with "out of memory" at once instead of
// being expanded first.
bool planes_fit_budget(long long width, long long height, int planes = 1, int bytes_per_pixel = 2);

// A pixel plane that frees itself: working planes are held in one of these so that every exit
// returns them to the budget.
class OwnedPlane {
public:
    OwnedPlane() = default;
    // A plane of the header's size; empty (false) when the budget cannot give it.
    explicit OwnedPlane(const ImageHeader& h) : plane_(alloc_plane(h)) {}
    ~OwnedPlane() { free_plane(&plane_); }
    OwnedPlane(const OwnedPlane&) = delete;
    OwnedPlane& operator=(const OwnedPlane&) = delete;
    OwnedPlane(OwnedPlane&& o) noexcept : plane_(std::exchange(o.plane_, PixelPlane{})) {}
    OwnedPlane& operator=(OwnedPlane&& o) noexcept {
        if (this != &o) {
            free_plane(&plane_);
            plane_ = std::exchange(o.plane_, PixelPlane{});
        }
        return *this;
    }

    explicit operator bool() const { return static_cast<bool>(plane_); }
    PixelPlane& operator*() { return plane_; }
    const PixelPlane& operator*() const { return plane_; }
    PixelPlane* operator->() { return &plane_; }
    const PixelPlane* operator->() const { return &plane_; }
    PixelPlane* get() { return &plane_; }
    const PixelPlane* get() const { return &plane_; }
    std::uint16_t* row(int y) const { return plane_.rows[y]; }

private:
    PixelPlane plane_;
};

// A plane for the routines that read 16-bit values: a wide plane as it is, a narrow one as a
// widened copy from the budget, freed with this. Empty (false) when the copy cannot be had.
class WidePlane {
public:
    explicit WidePlane(const PixelPlane& p);
    WidePlane(WidePlane&&) = delete;  // the view may point into the object itself
    explicit operator bool() const { return static_cast<bool>(*view_); }
    const PixelPlane& operator*() const { return *view_; }
    const PixelPlane* operator->() const { return view_; }
    const PixelPlane* get() const { return view_; }

private:
    OwnedPlane copy_;
    const PixelPlane* view_;
};
