// A pixel plane that frees itself: the working planes of the routines and passes of this
// layer are held in one of these so that every exit returns them to the budget.
#pragma once

#include <utility>

#include "images/native.h"
#include "images/table.h"

class OwnedPlane {
public:
    OwnedPlane() = default;
    // A plane of the header's size; empty (false) when the budget cannot give it.
    explicit OwnedPlane(const ImageHeader& h) : plane_(alloc_plane(h)) {}
    ~OwnedPlane() { free_plane(ImageHeader{}, &plane_); }
    OwnedPlane(const OwnedPlane&) = delete;
    OwnedPlane& operator=(const OwnedPlane&) = delete;
    OwnedPlane(OwnedPlane&& o) noexcept : plane_(std::exchange(o.plane_, PixelPlane{})) {}
    OwnedPlane& operator=(OwnedPlane&& o) noexcept {
        if (this != &o) {
            free_plane(ImageHeader{}, &plane_);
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

private:
    PixelPlane plane_;
};
