// Shared libraries loaded while the program runs: a codec's library that only some files need
// is loaded when the first such file is opened, so that a program that never opens one does not
// pay for loading it (and the libraries it brings) at start.
#pragma once

#include <string>

// A library loaded by its run-time name (its SONAME, as "libname.so.N"), kept for the rest of
// the process. Null, with the loader's reason in *error, when it cannot be loaded. A library
// the process has already loaded (linked by the program, or loaded before) is that same
// library, not a second copy.
void* shared_library_load(const char* soname, std::string* error);

// The address of the named function or object of a loaded library; null when it has none.
void* shared_library_symbol(void* library, const char* name);

// Unloads a library that shared_library_load returned (one whose symbols turned out to be
// missing, say); nothing when library is null.
void shared_library_close(void* library);
