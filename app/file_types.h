// The file types QZ reads and writes, by extension, and the converters behind them.
#pragma once

#include <string>

#include "base/error.h"

struct App;

// Conversion type numbers, by extension.
constexpr int kTypeNative = 0;  // ".i"
constexpr int kTypeGif = 1;
constexpr int kTypeBmp = 2;
constexpr int kTypePcx = 3;
constexpr int kTypeTiff = 4;
constexpr int kTypeJpeg = 5;
constexpr int kTypeAscii = 6;
constexpr int kTypePng = 7;

// The type number of a file name's extension (letter case ignored), or -1 when unknown.
int file_type_of(const char* name);
inline int file_type_of(const std::string& name) { return file_type_of(name.c_str()); }
const char* type_extension(int type);      // ".gif"
const char* type_temp_prefix(int type);    // the working native files of opened files: "gif"
const char* type_command_word(int type);   // the target word of a recorded convert line: "gif"

// Converts a foreign file of the given type into a native file, and a native file into one;
// names without drive or directory lie in the data directory. The JPEG writer takes the
// quality option.
Error read_foreign(const App& app, int type, const std::string& source, const std::string& native);
Error write_foreign(const App& app, int type, const std::string& native, const std::string& target);

// The same through a native image held in memory (formats/conversion.h) instead of a native
// file. read_foreign_image leaves the image holding nothing, with no error, where the type's
// reader cannot finish into memory or the image would not come back exactly as from the file:
// the caller then goes through the file.
struct HeldImage;
Error read_foreign_image(const App& app, int type, const std::string& source, HeldImage* image);
Error write_foreign_image(const App& app, int type, const HeldImage& image, const std::string& target);
// Whether a failure is the memory budget's: the conversion may then go through a file instead.
bool out_of_memory(const Error& e);

// Deletes a working file of this run (a name without drive or directory lies in the data
// directory). A file that stays behind is an error naming it, so that no run ends as if it had
// left nothing; a file that is already gone is not.
Error delete_working_file(const App& app, const std::string& name);
// A working file beside a target is that target in the making: an error naming it is told by
// the target's name, the one the user knows (reading it back is part of writing the target).
Error as_error_of_target(Error e, const std::string& work, const std::string& target);
