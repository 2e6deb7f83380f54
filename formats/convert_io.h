// Pieces shared by the file converters: the output file that disappears unless the
// conversion succeeds, an owner for pixel planes, and little-endian field access.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/errors.h"
#include "base/bytes.h"
#include "app/options.h"
#include "images/table.h"

// The file a converter writes. Until finish() succeeds, closing it (discard() or the
// destructor) deletes it, so a failed conversion leaves either a complete file or none.
class OutputFile {
public:
    explicit OutputFile(const char* path) : path_(path) {}
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const char* mode) {
        file_ = open_data_file(path_, mode);
        return static_cast<bool>(file_);
    }
    std::FILE* get() const { return file_.get(); }
    const char* path() const { return path_; }

    // Flushes and closes the file and keeps it; false (and the file deleted) when some data
    // could not be written.
    [[nodiscard]] bool finish() {
        std::FILE* f = file_.release();
        bool ok = std::fflush(f) == 0 && !std::ferror(f);
        ok = std::fclose(f) == 0 && ok;
        if (!ok) delete_data_file(path_);
        return ok;
    }
    // Closes and deletes the file; nothing when it was never opened or already finished.
    void discard() {
        if (!file_) return;
        file_.reset();
        delete_data_file(path_);
    }

private:
    const char* path_;
    FileHandle file_;
};

// Deletes a file that a conversion writes through its own handle when the conversion fails:
// arm() once the file exists, keep() once it is complete.
class OutputGuard {
public:
    explicit OutputGuard(const char* path) : path_(path) {}
    ~OutputGuard() { discard(); }
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;
    void arm() { armed_ = true; }
    void keep() { armed_ = false; }
    void discard() {
        if (armed_) delete_data_file(path_);
        armed_ = false;
    }

private:
    const char* path_;
    bool armed_ = false;
};

// Owner of a plane from alloc_plane, freed with the header it was made for.
class PlaneOwner {
public:
    PlaneOwner() = default;
    explicit PlaneOwner(const ImageHeader& h) { allocate(h); }
    ~PlaneOwner() { reset(); }
    PlaneOwner(const PlaneOwner&) = delete;
    PlaneOwner& operator=(const PlaneOwner&) = delete;
    // A plane of the header's size in place of the one held; false when the budget is short.
    bool allocate(const ImageHeader& h) {
        reset();
        header_ = h;
        plane_ = alloc_plane(h);
        return static_cast<bool>(plane_);
    }
    void reset() {
        if (plane_) free_plane(header_, &plane_);
        plane_ = PixelPlane{};
    }
    explicit operator bool() const { return static_cast<bool>(plane_); }
    PixelPlane* get() { return &plane_; }
    std::uint16_t* row(int y) const { return plane_.rows[y]; }

private:
    ImageHeader header_;
    PixelPlane plane_;
};

// A failed conversion: the code to report and the file it names.
struct Failure {
    ErrorCode code = 0;
    const char* name = nullptr;
};

// What every converter holds: the file it reads and the one it writes, with their names.
struct Conversion {
    Conversion(const char* source, const char* target) : source_path(source), target_path(target), out(target) {}
    const char* source_path;
    const char* target_path;
    FileHandle src;
    OutputFile out;

    // Opens the source for reading and the output in the given mode.
    Failure open_files(const char* out_mode) {
        src = open_data_file(source_path, "rb");
        if (!src) return {kCantOpen, source_path};
        if (!out.open(out_mode)) return {kCantOpen, target_path};
        return {};
    }
    // Reads and vets the header of a native source.
    Failure read_native_header(ImageHeader* h) {
        if (int code = read_header(h, src.get())) return {code, source_path};
        if (h->width == 0 || h->height == 0) return {kInvalidData, source_path};
        return {};
    }
    // Writes the header and the one plane of a native output and closes it.
    Failure finish_native(ImageHeader* h, const PixelPlane* plane) {
        (void)write_header(h, out.get());
        (void)write_plane(*h, plane, 0, out.get());
        if (write_error || !out.finish()) return {kErrorWriting, target_path};
        return {};
    }
    // Closes the source and deletes the partial output.
    void abandon() {
        src.reset();
        out.discard();
    }
};

// Runs a converter (an object with run() giving a Failure and abandon() that closes its files,
// deletes its partial output and frees its buffers). The clean-up comes before the report,
// since a fatal code does not return from report_error.
template <class Converter>
int run_converter(Converter& converter) {
    read_error = write_error = 0;
    Failure f = converter.run();
    if (f.code == 0) return 0;
    converter.abandon();
    return report_error(f.code, f.name);
}

// Reads exactly n bytes; false on a short read.
inline bool read_exact(std::FILE* f, void* buf, std::size_t n) { return std::fread(buf, 1, n, f) == n; }
