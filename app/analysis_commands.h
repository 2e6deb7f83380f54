// The front ends of the measuring operations: the projection of a stack into one image. Each
// takes -1 for a missing argument and asks for it, checks what it was given before any file is
// touched, records the line that repeats what it did, and returns 0, or the next key of the
// main loop when a menu was left without a choice.
#pragma once

struct App;

// Every frame of the stack `index` made into one image, pixel by pixel, in the next project
// result file, shown beside the stack. `kind` is a ProjectionKind, or -1 to choose it from a
// menu of the five kinds. A Fourier stack is refused ("%s is an FT").
int cmd_project(App& app, int index, int kind);
