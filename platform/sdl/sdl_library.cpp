// The SDL library is loaded when the first window opens, not when the program starts: the
// programs do not link it, so a batch run or a headless session never pays for loading it and
// the fifty-odd libraries it brings (the window system, sound, input). The SDL functions the
// window backend calls are defined here, each passing its call on to the library's own
// function, found once the library is loaded.
#include "platform/sdl/sdl_library.h"

#include <SDL.h>
#include <dlfcn.h>

namespace {

// Every SDL function the backend calls: result, name, parameters, arguments.
#define QZ_SDL_FUNCTIONS(X)                                                                                       \
    X(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags), (window, index, flags))    \
    X(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),         \
      (renderer, format, access, w, h))                                                                           \
    X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),                \
      (title, x, y, w, h, flags))                                                                                 \
    X(SDL_Surface*, SDL_CreateRGBSurfaceWithFormat, (Uint32 flags, int width, int height, int depth, Uint32 format), \
      (flags, width, height, depth, format))                                                                      \
    X(void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))                                           \
    X(void, SDL_DestroyTexture, (SDL_Texture * texture), (texture))                                               \
    X(void, SDL_DestroyWindow, (SDL_Window * window), (window))                                                   \
    X(Uint8, SDL_EventState, (Uint32 type, int state), (type, state))                                             \
    X(void, SDL_FreeSurface, (SDL_Surface * surface), (surface))                                                  \
    X(const char*, SDL_GetCurrentVideoDriver, (void), ())                                                         \
    X(int, SDL_GetDesktopDisplayMode, (int display_index, SDL_DisplayMode* mode), (display_index, mode))          \
    X(const char*, SDL_GetError, (void), ())                                                                      \
    X(SDL_Keymod, SDL_GetModState, (void), ())                                                                    \
    X(SDL_Window*, SDL_GetMouseFocus, (void), ())                                                                 \
    X(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h))                \
    X(Uint32, SDL_GetTicks, (void), ())                                                                           \
    X(void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))                             \
    X(int, SDL_InitSubSystem, (Uint32 flags), (flags))                                                            \
    X(int, SDL_LockTexture, (SDL_Texture * texture, const SDL_Rect* rect, void** pixels, int* pitch),             \
      (texture, rect, pixels, pitch))                                                                             \
    X(int, SDL_PollEvent, (SDL_Event * event), (event))                                                           \
    X(int, SDL_PushEvent, (SDL_Event * event), (event))                                                           \
    X(void, SDL_QuitSubSystem, (Uint32 flags), (flags))                                                           \
    X(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer))                                                \
    X(int, SDL_RenderCopy, (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst), \
      (renderer, texture, src, dst))                                                                              \
    X(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))                                             \
    X(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))                                \
    X(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),                 \
      (renderer, r, g, b, a))                                                                                     \
    X(int, SDL_SetTextureScaleMode, (SDL_Texture * texture, SDL_ScaleMode mode), (texture, mode))                 \
    X(void, SDL_SetWindowIcon, (SDL_Window * window, SDL_Surface* icon), (window, icon))                          \
    X(void, SDL_SetWindowMinimumSize, (SDL_Window * window, int min_w, int min_h), (window, min_w, min_h))        \
    X(void, SDL_SetWindowTitle, (SDL_Window * window, const char* title), (window, title))                        \
    X(int, SDL_ShowCursor, (int toggle), (toggle))                                                                \
    X(void, SDL_StartTextInput, (void), ())                                                                       \
    X(void, SDL_UnlockTexture, (SDL_Texture * texture), (texture))                                                \
    X(int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout))                              \
    X(void, SDL_WarpMouseInWindow, (SDL_Window * window, int x, int y), (window, x, y))                           \
    X(void, SDL_free, (void* mem), (mem))                                                                         \
    X(char*, SDL_getenv, (const char* name), (name))                                                              \
    X(char*, SDL_strdup, (const char* str), (str))

// Turns each list entry into a null function pointer with the entry's exact type. SDL_GetTicks,
// for example, becomes Uint32(SDLCALL* p_SDL_GetTicks)(void) = nullptr. The p_ prefix keeps the
// pointer apart from the function of the same name that SDL.h declares. The args column is not
// used here; only the forwarding functions need it.
#define QZ_SDL_POINTER(result, name, params, args) result(SDLCALL* p_##name) params = nullptr;
// First of three expansions of the one list: pointers here, then the lookup, then the forwarding
// functions. One new entry therefore supplies all three.
QZ_SDL_FUNCTIONS(QZ_SDL_POINTER)

void* g_library = nullptr;

}  // namespace

// Opens the library, fills every pointer, and only then records the handle, so a failed call
// leaves g_library null and the next call starts again from the beginning. error must not be null,
// since each failure writes through it.
bool sdl_library_load(std::string* error) {
    // A handle here means every pointer was found, because it is stored only after the whole list
    // has resolved. It is never closed afterwards, so the pointers stay valid for the rest of the
    // process.
    if (g_library) return true;
    // The run-time name of the library, which libsdl2 installs (the -dev package only adds
    // the link-time name).
    void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    // Nothing has been resolved or stored at this point, so there is no handle to close.
    if (!library) {
        // dlerror clears its message as it returns it, so it is called once and the result kept.
        // It can also return null, which must not go into a std::string, hence the fallback text.
        const char* why = ::dlerror();
        *error = std::string("the SDL library cannot be loaded: ") + (why ? why : "not found");
        return false;
    }
// Works only inside this function, as it uses the local library and error and returns from it.
// #name gives both the string to look up and the end of the message, such as "the SDL library has
// no SDL_GetTicks". After a missing name the handle is closed, but pointers filled earlier keep
// their old addresses, so no SDL function may be called until a later load succeeds.
#define QZ_SDL_RESOLVE(result, name, params, args)                                                      \
    p_##name = reinterpret_cast<result(SDLCALL*) params>(::dlsym(library, #name));                     \
    if (!p_##name) {                                                                                    \
        *error = "the SDL library has no " #name;                                                      \
        ::dlclose(library);                                                                             \
        return false;                                                                                   \
    }
    // Goes through the list in order and stops at the first missing name. RTLD_NOW binds only what
    // the library itself refers to, so these names need their own check; without it a missing one
    // would show up as a call through a null pointer.
    QZ_SDL_FUNCTIONS(QZ_SDL_RESOLVE)
    g_library = library;
    // *error is left as the caller had it.
    return true;
}

// The functions themselves, called only once the library is loaded (the backend loads it
// before its first call).
extern "C" {
// Defines a function under SDL's own name, so the backend's ordinary calls arrive here:
// SDL_GetTicks() runs return p_SDL_GetTicks(). The same body serves void entries, since C++ lets a
// void function return a void call. The pointer is not tested, so the load must have succeeded
// first. An entry's parameter types must match SDL.h, or this definition conflicts with the
// header's declaration and does not compile.
#define QZ_SDL_FORWARD(result, name, params, args) \
    result SDLCALL name params { return p_##name args; }
// These have external linkage, unlike the pointers, which stay private to this file.
// make_sdl_backend loads the library before it constructs SdlBackend, and that order matters even
// when start fails, because the destructor calls SDL_QuitSubSystem through here.
QZ_SDL_FUNCTIONS(QZ_SDL_FORWARD)
}
