/*
 * Maps a file name's extension to a type number and sends reads and writes of that type to the
 * matching converter. The number is a plain index, so kTypes, kImageReaders and kImageWriters must
 * all keep the order of the kType constants. Names pass through data_path before a converter sees
 * them, and a name that gives no path ends as kCantOpen. File-to-file work runs through convert,
 * while the held-image calls resolve one path because their other side is in memory.
 */
#include "app/file_types.h"

#include "app/app.h"
#include "app/data_files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "formats/conversion.h"
#include "formats/ascii.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "formats/tiff.h"
#include "platform/dos/dos.h"

namespace {

using Converter = Error (*)(const std::string&, const std::string&);

struct FileType {
    const char* ext;
    const char* temp_prefix;   // working native files of opened files of this type
    const char* command_word;  // the target word of the convert line it records
    Converter read;
    Converter write;  // the JPEG writer takes the quality besides: it is called on its own
};

// Indexed by type number.
const FileType kTypes[] = {
    {".i", nullptr, "i", nullptr, nullptr},
    {".gif", "gif", "gif", read_gif, write_gif},
    {".bmp", "bmp", "bmp", read_bmp, write_bmp},
    {".pcx", "pcx", "pcx", read_pcx, write_pcx},
    {".tif", "tif", "tiff", read_tiff, write_tiff},
    {".jpg", "jpg", "jpeg", read_jpeg, nullptr},
    {".asc", "asc", "ascii", read_ascii, write_ascii},
    {".png", "png", "png", read_png, write_png},
};
constexpr int kTypeCount = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);
// This catches a row added or dropped but not two rows swapped; the order has to be matched to the
// type constants by hand.
static_assert(kTypeCount == kFileTypeCount);

// The -1 that file_type_of returns for an unknown extension fails here, so its result can be
// passed on unchecked to the functions below.
bool valid(int type) { return type >= 0 && type < kTypeCount; }

// The converters into and out of an image in memory, indexed by type number (none: the type
// goes through the file; the TIFF and JPEG readers write the native file themselves).
using ImageReader = Error (*)(const std::string&, HeldImage*);
using ImageWriter = Error (*)(const HeldImage&, const std::string&);
const ImageReader kImageReaders[] = {nullptr, read_gif_image, read_bmp_image, read_pcx_image, nullptr, nullptr, read_ascii_image, read_png_image};
// TIFF can be written from memory although it is not read into it. The JPEG slot is null because
// write_foreign_image calls that writer directly.
const ImageWriter kImageWriters[] = {nullptr, write_gif_image, write_bmp_image, write_pcx_image, write_tiff_image, nullptr, write_ascii_image, write_png_image};
static_assert(sizeof kImageReaders / sizeof kImageReaders[0] == kTypeCount);
static_assert(sizeof kImageWriters / sizeof kImageWriters[0] == kTypeCount);

// Runs a converter on the two files resolved in the data directory; a name that cannot be
// resolved (too long a path) cannot be opened.
template <class Fn>
Error convert(const App& app, const std::string& from, const std::string& to, Fn fn) {
    // Both names are resolved before fn runs, so a target without a usable path fails before the
    // source is touched. The error carries the name as the caller gave it.
    const std::string a = data_path(app.options, from);
    const std::string b = data_path(app.options, to);
    if (a.empty()) return {ErrorCode::kCantOpen, from};
    if (b.empty()) return {ErrorCode::kCantOpen, to};
    return fn(a, b);
}

}  // namespace

// The whole extension must match: "A.GIF" gives 1, while "a.jpeg" gives -1 because only ".jpg" is
// listed.
int file_type_of(const char* name) {
    if (!name) return -1;
    std::string ext = split_path(name).ext;
    for (int t = 0; t < kTypeCount; ++t)
        if (str_icmp(ext.c_str(), kTypes[t].ext) == 0) return t;
    return -1;
}

const char* type_extension(int type) { return valid(type) ? kTypes[type].ext : ""; }
// The native row has a null prefix, which becomes "" here so that callers always get a string.
const char* type_temp_prefix(int type) { return valid(type) && kTypes[type].temp_prefix ? kTypes[type].temp_prefix : ""; }
const char* type_command_word(int type) { return valid(type) ? kTypes[type].command_word : ""; }

Error read_foreign(const App& app, int type, const std::string& source, const std::string& native) {
    // The range test must come first, since it keeps -1 from indexing the table. The native type
    // is refused too, as its reader is null.
    if (!valid(type) || !kTypes[type].read) return {ErrorCode::kUnknownFileTypeName, source};
    return convert(app, source, native, kTypes[type].read);
}

Error write_foreign(const App& app, int type, const std::string& native, const std::string& target) {
    // JPEG has to be caught before the table test, which would refuse it for its null writer. The
    // lambda carries the quality so that the call fits the two-name form convert expects.
    if (type == kTypeJpeg) {
        const int quality = app.options.quality;
        return convert(app, native, target,
                       [quality](const std::string& a, const std::string& b) { return write_jpeg(a, b, quality); });
    }
    if (!valid(type) || !kTypes[type].write) return {ErrorCode::kUnknownFileTypeName, target};
    return convert(app, native, target, kTypes[type].write);
}

Error read_foreign_image(const App& app, int type, const std::string& source, HeldImage* image) {
    // Releasing first means that the early returns below leave the image empty, whatever it held
    // before.
    image->release();
    // An unknown type also ends here without an error, unlike in read_foreign, so a caller must
    // look at the image and not only at the result.
    if (!valid(type) || !kImageReaders[type]) return ok();
    const std::string a = data_path(app.options, source);
    if (a.empty()) return {ErrorCode::kCantOpen, source};
    return kImageReaders[type](a, image);
}

Error write_foreign_image(const App& app, int type, const HeldImage& image, const std::string& target) {
    const std::string b = data_path(app.options, target);
    // The path is tested before the type, so a target that cannot be resolved gives kCantOpen even
    // when its type has no writer.
    if (b.empty()) return {ErrorCode::kCantOpen, target};
    if (type == kTypeJpeg) return write_jpeg_image(image, b, app.options.quality);
    if (!valid(type) || !kImageWriters[type]) return {ErrorCode::kUnknownFileTypeName, target};
    return kImageWriters[type](image, b);
}

bool out_of_memory(const Error& e) { return e.is(ErrorCode::kOutOfMemory) || e.is(ErrorCode::kJpegOutOfMemory); }

Error delete_working_file(const App& app, const std::string& name) {
    const std::string path = data_path(app.options, name);
    // A failed delete counts as an error only if the file's size can still be read; a negative
    // size is taken to mean that the file is gone.
    if (path.empty() || dos_delete(path) == 0 || dos_file_size(path) < 0) return ok();
    return {ErrorCode::kErrorWriting, name};
}

Error as_error_of_target(Error e, const std::string& work, const std::string& target) {
    // Only base names are compared, since the error may hold a full path. With work "W.I" and
    // target "OUT.GIF", a kErrorReading on "C:\DATA\W.I" becomes kErrorWriting on "OUT.GIF".
    if (!e || base_name(e.text) != base_name(work)) return e;
    return {e.is(ErrorCode::kErrorReading) ? ErrorCode::kErrorWriting : e.code, target};
}
