// The stack file routines: tile a stack into mosaics, insert a frame taken from another image,
// delete a frame, split a stack into one file per frame.
//
// Paths are DOS paths resolved by the caller. Outputs are written whole or not at all (see
// processing/stack_pass.h for the errors and the files they name). Each routine calls
// cancel.flush_keys() first and cancel.escape_pressed() once per frame; Escape returns
// kInterrupted and the output is discarded.
//
// Frames, not planes: a Fourier stack holds two planes per frame (real, then imaginary), and
// positions and indices given to insert, delete and split count frames, so both planes of a
// frame always move together. For any other stack a frame is a plane. A user's frame number n
// (from 1) is frame n - 1; an image's current frame is its current_plane / planes_per_frame.
#pragma once

#include <string>

#include "base/error.h"
#include "images/native.h"
#include "images/plane.h"
#include "processing/cancel.h"

// The mosaic that tile_stack is called with.
constexpr int kTileWidth = 400;
constexpr int kTileHeight = 300;

// Planes of one frame of the file the header describes: 2 for a Fourier image, else 1.
int planes_per_frame(const ImageHeader& h);
// Frames of the file the header describes.
int frame_count(const ImageHeader& h);

// Lays the planes out in reading order, cols = width_limit / w by rows = height_limit / h
// tiles per output plane; tiles past the last plane are the stack's min_value. kCantTile when
// fewer than two frames fit. The output drops frame headers and keeps the stack header's
// palette; it is no Fourier image (its tiles are single planes).
[[nodiscard]] Error tile_stack(const std::string& stack_path, const std::string& output_path, int width_limit,
                               int height_limit, Cancel& cancel);

// Fits an image plane to the stack's size: the image's pixel where it lies inside the image,
// else the stack's min_value (larger images are cropped at the right and bottom, smaller ones
// padded). fitted has the stack's size.
void fit_frame(const ImageHeader& stack, const ImageHeader& image, PixelPlane* fitted, const PixelPlane& image_plane);

// A copy of the stack with frame `frame` of the image inserted as frame `position` (both from
// 0, clamped to 0..frames of the stack and 0..frames of the image - 1). The range is the union
// of both headers'; the output has frame headers when the stack has a palette or frame headers:
// a copied frame carries the stack's own frame header when the stack header has no palette,
// else one built from the stack header; the inserted frame carries the image's frame header
// when the image has them, else one built from the image header with the stack's size.
// kNotCompatible when one of the two is a Fourier image and the other is not.
[[nodiscard]] Error insert_frame(const std::string& stack_path, const std::string& image_path,
                                 const std::string& output_path, int position, int frame, Cancel& cancel);

// A copy of the stack without frame `frame` (from 0); every other plane keeps its frame header.
// kBadFrame for a frame outside the stack or a stack of one frame.
[[nodiscard]] Error delete_frame(const std::string& stack_path, const std::string& output_path, int frame,
                                 Cancel& cancel);

// Writes one file per frame f = first, first + step, ... up to last (-1: the last frame), named
// base + f + ".i" ("sp1_" gives sp1_0.i, sp1_1.i ...). Each has the stack header with one frame
// and no frame headers; a stack with frame headers gives each file its frame's range,
// palette_count and palette entries. An output that cannot be opened ends the split with
// kCantOpen naming it; a read or write error leaves no file of the frame being written; files
// already written stay. kBadFrame for a first frame outside the stack or a step below 1.
[[nodiscard]] Error split_stack(const std::string& stack_path, const std::string& base, int first, int last,
                                int step, Cancel& cancel);
