// Leaving the program from anywhere below qz_main.
#pragma once

// Thrown by quit and by the reporter when not even an error box can be shown, and in a batch
// run by whatever ends it; caught only by qz_main, which closes every image and the screen on
// the way out and returns the code.
struct ProgramExit {
    int code;
};
