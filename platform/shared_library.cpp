// Shared libraries through the dynamic loader (dlopen): each library's functions are bound when
// it is loaded (RTLD_NOW), so that a missing one shows at once, not at its first call, and its
// names are kept to itself (RTLD_LOCAL).
#include "platform/shared_library.h"

#include <dlfcn.h>

void* shared_library_load(const char* soname, std::string* error) {
    ::dlerror();
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        *error = std::string(soname) + " cannot be loaded: " + (why ? why : "not found");
    }
    return library;
}

void* shared_library_symbol(void* library, const char* name) {
    return library ? ::dlsym(library, name) : nullptr;
}

void shared_library_close(void* library) {
    if (library) ::dlclose(library);
}
