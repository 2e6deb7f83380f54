// Projection of a stack: one image made from every frame of a stack file, pixel by pixel.
//
// Paths are DOS paths resolved by the caller; the output is written whole or not at all (see
// processing/stack_pass.h for the errors and the files they name). A Fourier stack is refused
// with kIsAnFt naming the stack's path. Escape (checked once per frame) returns kInterrupted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "processing/cancel.h"

enum class ProjectionKind { kMax, kMin, kMean, kSum, kSd };

// The kind a word names ("max", "min", "mean", "sum", "sd", any case), or none.
std::optional<ProjectionKind> projection_kind(std::string_view word);
// The word of a kind, as a command line writes it.
const char* projection_word(ProjectionKind kind);

// max and min keep the stack's header (its range, pixel width and palette). mean (rounded to
// the nearest integer, halves up), sum (saturating at 65535) and sd (the population standard
// deviation, rounded likewise) get the range of the values written, so their pixels widen to
// two bytes only when a value needs it. The output has one plane and no frame headers.
// *saturated is set when a sum was cut at 65535.
[[nodiscard]] Error project_stack(const std::string& stack_path, const std::string& output_path,
                                  ProjectionKind kind, bool* saturated, Cancel& cancel);
