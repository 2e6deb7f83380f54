// How every image operation of the Process, Region and Stacks menus is applied, once: which
// images it works on, how its result becomes a new image (an in-memory copy with "stack" off, a
// stack result file loaded as a temporary image with "stack" on), Escape, Fourier planes, and
// what the "backup" option changes. An operation is an entry of the table of operations
// (Operation); the front ends ask for its parameters, record their line and hand the rest to
// apply_operation. The stack operations (tile, insert, delete, split) work on stack files only,
// whatever the "stack" option says.
#pragma once

#include <string>

#include "app/app.h"
#include "base/error.h"
#include "images/table.h"
#include "processing/cancel.h"
#include "processing/geometry.h"
#include "processing/projection.h"
#include "processing/region.h"
#include "processing/stack_pass.h"

// What an operation is given besides its source image.
struct OperationArgs {
    ScaleFactor factor;
    int degrees = 0;
    Rect rect;                              // zoom and cut, corners in either order
    // paste: the image pasted into the source; insert: the image whose current frame goes into
    // the source stack
    const ImageRecord* other = nullptr;
    int x = 0, y = 0;                       // paste: where its top-left corner goes
    char mode = kPasteCopy;                 // paste: how its pixels combine with the source's
    int number = 0;                         // insert, delete: the frame number given, from 1
    ProjectionKind projection = ProjectionKind::kMax;  // project: what each pixel becomes
    bool* saturated = nullptr;              // project: set when a sum was cut at 65535
};

// What an operation does with the second plane of a Fourier image.
enum class FourierRule {
    kBothPlanes,        // transforms both planes
    kIgnored,           // leaves the image alone: no result, no message
    kIgnoredInMemory,   // leaves an in-memory image alone; a stack file has every plane transformed
    kWhenBothFourier,   // paste: both planes when the pasted image is a Fourier image too
};

// How the result is shown.
enum class ResultPlace {
    kReplacesSource,  // takes the source's place on the screen; with "backup" off the source
                      // goes into the undo slot
    kBesideSource,    // shown beside the source
    kReplacesFile,    // a stack result takes the source's window; an in-memory one is shown beside
};

// Which images an operation works on and what becomes of its result file.
enum class Reach {
    kImage,       // the image in memory, or its stack file with "stack" on; a failed pass gives
                  // its counter's number back
    kStackFile,   // tile, insert, delete: the stack file whatever the "stack" option says; the
                  // number of a failed pass is kept
    kStackFiles,  // split: as kStackFile, and the files it writes are left unloaded
};

struct Operation {
    ResultCounter counter;
    // The stack result file is prefix + counter + suffix ("scale1.i"). Split writes files of
    // its own from that name: suffix "_" gives the base "sp1_" of sp1_0.i, sp1_1.i ...
    const char* stack_prefix;
    const char* stack_suffix = ".i";
    // The status line while working. Its placeholders: {source} the source's name, {other} the
    // other image's, {number} the frame number, {result} the result's (the copy's name, or the
    // stack result file's).
    const char* message;
    FourierRule fourier = FourierRule::kBothPlanes;
    ResultPlace place = ResultPlace::kBesideSource;
    Reach reach = Reach::kImage;

    // The operations on images: what they do to the planes, defined once for the image in
    // memory and for its stack file (processing/stack_pass.h).
    StackOperation (*pass)(const OperationArgs& a, PassPlace where) = nullptr;
    // The operations on stack files alone: the stack file operation from the source's file
    // into the output path.
    Error (*stack)(const ImageRecord& source, const std::string& output_path, const OperationArgs& a,
                   Cancel& cancel) = nullptr;
};

extern const Operation kScaleOperation;
extern const Operation kRotateOperation;
extern const Operation kMirrorOperation;
extern const Operation kZoomOperation;
extern const Operation kGreyscaleOperation;
extern const Operation kCutOperation;
extern const Operation kPasteOperation;
extern const Operation kTileOperation;
extern const Operation kInsertOperation;
extern const Operation kDeleteOperation;
extern const Operation kSplitOperation;
extern const Operation kProjectOperation;

// The status line while op works on source; result is the copy's name or the stack result
// file's.
std::string operation_status(const Operation& op, const ImageRecord& source, const OperationArgs& a,
                             const std::string& result);

// The failures that end an operation without a message: Escape, a region or position outside
// the image, an unknown parameter (degrees, paste mode).
bool fails_silently(const Error& e);

// Applies the operation to image `index`: the in-memory path with "stack" off, the stack path
// with it on or for a stack file operation (an image without a backing file is then passed
// over). False when the command
// should end: the operation failed (reported unless it fails silently) or left the image alone.
bool apply_operation(App& app, const Operation& op, int index, const OperationArgs& a);
// The named image only, when index >= 0; otherwise every image shown when the command starts,
// in table order (results added meanwhile are not worked on). Stops at the first failure.
void apply_to_targets(App& app, const Operation& op, int index, const OperationArgs& a);

// The first step of the operations that may replace their source: with "backup" off and no
// image named, the user picks one ("Select an image"). False when none was picked.
bool choose_target(App& app, int* index);

// The two corners of a rectangle, clicked on one image with the rubber band between them.
// True with the image and the corners in image coordinates; false when the user gave up
// (anything but a left click) or a click missed (reported: "must select an image", "two
// different images").
bool ask_corners(App& app, const char* first_prompt, const char* second_prompt, int* index, Rect* corners);
