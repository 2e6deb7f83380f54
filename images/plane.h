// The pixel plane: one frame's values as 16-bit pixels, the budget it comes from, and the owner
// that returns it there.
#pragma once

#include <cstdint>
#include <utility>

#include "images/native.h"

// One frame's pixels: `height` row pointers into one block of width x height values.
struct PixelPlane {
    int width = 0;
    int height = 0;
    std::uint16_t** rows = nullptr;  // null: no plane
    std::uint16_t* block = nullptr;
    explicit operator bool() const { return rows != nullptr; }
};

// A plane of the header's size, or an empty plane when the budget cannot give it.
PixelPlane alloc_plane(const ImageHeader& h);
// Returns the plane's blocks to the budget and leaves it empty; accepts an empty plane.
void free_plane(PixelPlane* p);
// Whether `planes` planes of width x height pixels fit into what is left of the memory budget.
// Readers ask before they read or write any pixels, so that a small file declaring a huge
// image is refused with "out of memory" at once instead of being expanded first.
bool planes_fit_budget(long long width, long long height, int planes = 1);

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
