// Loading the SDL library when a window is first opened (see sdl_library.cpp).
#pragma once

#include <string>

// Loads the library and finds every function the window backend calls; false, with the
// reason in *error, when it cannot be loaded (the program then has no window). Once it has
// succeeded, later calls return true at once.
bool sdl_library_load(std::string* error);
