// Writes the seed corpora of the fuzz targets: valid files of every kind, made as the tests make
// their fixtures (native images through the program's native routines, foreign files through
// the program's own writers, a few variants patched byte by byte the way the unit tests patch
// theirs), and the texts the other targets read.
//
//   make_corpus OUTPUT_DIR BUILD_DIR SOURCE_DIR
//
// OUTPUT_DIR/<target>/ receives the seeds of each target. BUILD_DIR holds the compiled qz.hlp
// and bitmaps, SOURCE_DIR the macros of data/.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <tiffio.h>

#include "base/bytes.h"
#include "base/memory.h"
#include "formats/ascii.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/png.h"
#include "formats/pcx.h"
#include "formats/tiff.h"
#include "images/native.h"
#include "images/table.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Both paths stay empty until main fills them in, so no helper below may run before that. work_dir
// lies inside out_dir and holds the intermediate files the seeds are read back from.
fs::path out_dir;
fs::path work_dir;

// A file that cannot be opened gives an empty vector, not an error. Callers test for emptiness to
// leave out the seeds that depend on it.
Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The target names a subdirectory of out_dir, made on demand. An existing seed of the same name is
// truncated and replaced, so two seeds of one target need different names.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(out_dir / target);
    std::ofstream out(out_dir / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void seed(const std::string& target, const std::string& name, const std::string& text) {
    seed(target, name, Bytes(text.begin(), text.end()));
}

// A native image: `planes` planes of w x h pixels following f(x, y, plane), with a palette of
// `colours` entries (0: none).
struct NativeSample {
    std::string name;
    int width, height, planes;
    int max_value;
    int colours;
    bool frame_headers;
    bool fourier;
};

// Besides returning the bytes, this leaves NAME.i in work_dir, where written() looks for it. A
// sample must therefore pass through here before any writer is run on its name.
Bytes native_file(const NativeSample& s) {
    ImageHeader h;
    h.width = static_cast<std::uint16_t>(s.width);
    h.height = static_cast<std::uint16_t>(s.height);
    h.plane_count = static_cast<std::uint16_t>(s.planes);
    h.max_value = static_cast<std::uint16_t>(s.max_value);
    h.palette_count = static_cast<std::uint16_t>(s.colours);
    h.has_frame_headers = s.frame_headers;
    h.is_fourier = s.fourier;
    // Red rises, green falls and blue wraps, so that the channels differ: entry 40 is 40, 215 and
    // 280 & 255 = 24.
    for (int i = 0; i < s.colours; ++i)
        h.palette[i] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(255 - i), static_cast<std::uint16_t>((i * 7) & 255)};
    const fs::path p = work_dir / (s.name + ".i");
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return {};
    (void)write_header(&h, f);
    PixelPlane plane = alloc_plane(h);
    // If the plane could not be allocated the loop does not run, and the file ends after its
    // header.
    for (int k = 0; k < s.planes && plane; ++k) {
        // The remainder keeps each sample within 0..max_value, and k * 11 makes the planes differ.
        // In pal16 (max_value 15), x = 5, y = 3 in plane 0 gives 30 % 16 = 14.
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                plane.rows[y][x] = static_cast<std::uint16_t>((x * 3 + y * 5 + k * 11) % (s.max_value + 1));
        // Each frame header goes directly before its own plane. Its minimum is set to the plane
        // number, so the headers of one stack can be told apart.
        if (s.frame_headers) {
            FrameHeader fh = frame_header_from(h);
            fh.min_value = static_cast<std::uint16_t>(k);
            (void)write_frame_header(h, &fh, k, f);
        }
        (void)write_plane(h, &plane, k, f);
    }
    free_plane(&plane);
    // The file must be closed before it is read back, or bytes still in the stdio buffer would be
    // absent from the seed.
    std::fclose(f);
    return read_file(p);
}

// The output of one of the program's writers for a native seed.
Bytes written(Error (*writer)(const std::string&, const std::string&), const std::string& native, const char* ext) {
    const fs::path to = work_dir / (native + ext);
    // An Error that tests true means the writer failed. The empty result tells the caller to skip
    // the seed.
    if (writer((work_dir / (native + ".i")).string(), to.string())) return {};
    return read_file(to);
}
// These two wrappers fix the quality argument, so that write_jpeg fits the two-argument writer
// pointer that written() takes.
Error jpeg_50(const std::string& a, const std::string& b) { return write_jpeg(a, b, 50); }
Error jpeg_95(const std::string& a, const std::string& b) { return write_jpeg(a, b, 95); }

// Stores the low 16 bits of v, low byte first: 0x8256 becomes 56 82. It overwrites and does not
// grow the vector, so at + 1 must already lie inside it. A 32-bit field takes two calls, or one
// where its upper half is already zero.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
}

// ---- the image formats --------------------------------------------------------------------------

void image_seeds() {
    // The samples vary one property at a time: a single pixel, a full palette, values above 255, a
    // short palette, three planes with and without frame headers, and the Fourier flag. The name
    // "grad" is used again below for the JPEG and GIF variants.
    const std::vector<NativeSample> samples = {
        {"tiny", 1, 1, 1, 255, 0, false, false},        {"grad", 17, 9, 1, 255, 256, false, false},
        {"wide", 7, 5, 1, 1023, 0, false, false},       {"pal16", 6, 4, 1, 15, 16, false, false},
        {"stack", 5, 4, 3, 200, 32, true, false},       {"plain3", 4, 3, 3, 255, 0, false, false},
        {"fourier", 4, 4, 2, 4095, 0, false, true},     {"odd", 3, 7, 1, 255, 4, false, false},
    };
    for (const NativeSample& s : samples) {
        const Bytes b = native_file(s);
        seed("native", s.name, b);
        // A stack seed is the native file with two bytes in front: the operation number, 0 to 10,
        // and a second byte derived from the width.
        for (int op = 0; op < 11; ++op) {
            Bytes withop = {static_cast<std::uint8_t>(op), static_cast<std::uint8_t>(s.width + op)};
            withop.insert(withop.end(), b.begin(), b.end());
            // Samples with several planes get all eleven operations. A single-plane sample gets
            // about a third, picked by its width: grad is 17 wide and 17 % 3 = 2, so it gets 2, 5
            // and 8.
            if (op % 3 == s.width % 3 || s.planes > 1) seed("stack", s.name + "_" + std::to_string(op), withop);
        }
        struct Format {
            const char* target;
            const char* ext;
            Error (*writer)(const std::string&, const std::string&);
        };
        const Format formats[] = {{"gif", ".gif", write_gif},   {"bmp", ".bmp", write_bmp}, {"pcx", ".pcx", write_pcx},
                                  {"tiff", ".tif", write_tiff}, {"jpeg", ".jpg", jpeg_50},  {"ascii", ".asc", write_ascii},
                                  {"png", ".png", write_png}};
        for (const Format& f : formats) {
            const Bytes out = written(f.writer, s.name, f.ext);
            // A sample that a writer turns down simply yields no seed for that format.
            if (!out.empty()) seed(f.target, s.name, out);
        }
    }
    seed("jpeg", "grad_q95", written(jpeg_95, "grad", ".jpg"));

    // GIF variants: interlaced, a graphic control extension before the descriptor, a local
    // colour table, a smaller block placed inside the screen.
    const Bytes gif = written(write_gif, "grad", ".gif");
    // Offset of the image descriptor: a 6-byte signature, a 7-byte screen descriptor and a global
    // table of 256 colours at 3 bytes each, 781 in all. This holds because grad has 256 colours
    // and nothing else comes before the descriptor.
    const std::size_t descriptor = 13 + 768;
    Bytes interlaced = gif;
    // Byte 9 of the descriptor holds its flags, and 0x40 is the interlace bit. The compressed data
    // is left alone, so a decoder takes the same rows in interlaced order and the picture comes
    // out shuffled.
    interlaced[descriptor + 9] |= 0x40;
    seed("gif", "interlaced", interlaced);
    Bytes extended(gif.begin(), gif.begin() + descriptor);
    // A graphic control extension: introducer, label, block size 4, four data bytes and a zero
    // terminator. It is spliced in between the global table and the descriptor.
    const std::uint8_t gce[] = {'!', 0xF9, 4, 0, 0, 0, 0, 0};
    extended.insert(extended.end(), std::begin(gce), std::end(gce));
    extended.insert(extended.end(), gif.begin() + descriptor, gif.end());
    // Extension blocks belong to the 89a form of GIF, so the signature is set to match.
    std::copy_n("GIF89a", 6, extended.begin());
    seed("gif", "extension", extended);
    // The cut falls after the 10-byte descriptor, because a local table must stand between it and
    // the compressed data.
    Bytes local(gif.begin(), gif.begin() + descriptor + 10);
    // 0x80 announces a local table and the low three bits give its size as 2^(7+1) = 256 entries,
    // which is why 768 bytes follow.
    local[descriptor + 9] = 0x80 | 0x07;
    local.insert(local.end(), 768, 0x11);
    local.insert(local.end(), gif.begin() + descriptor + 10, gif.end());
    seed("gif", "local_table", local);

    // BMP variants: 4 bits per pixel, and the OS/2 form with its 12-byte header.
    Bytes bmp4 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 14 bytes of file header, 40 of info header and 16 palette entries of 4 bytes put the pixels
    // at 118. The zero fill supplies the upper halves of the 32-bit fields that put16 sets below.
    bmp4.resize(54 + 64, 0);
    put16(bmp4, 10, 54 + 64);
    put16(bmp4, 14, 40);
    put16(bmp4, 18, 3);
    put16(bmp4, 22, 2);
    put16(bmp4, 26, 1);
    put16(bmp4, 28, 4);
    // Entries are stored blue, green, red, reserved, so only the blue byte is set here.
    for (int i = 0; i < 16; ++i) bmp4[54 + 4 * i] = static_cast<std::uint8_t>(i * 16);
    // Three 4-bit pixels take two bytes, and each row is padded to four. BMP rows run from the
    // bottom up: the bottom row is 1 2 3, the top one f e d.
    for (std::uint8_t v : {0x12, 0x30, 0, 0, 0xfe, 0xd0, 0, 0}) bmp4.push_back(v);
    seed("bmp", "four_bits", bmp4);
    Bytes os2 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The OS/2 header makes the start 14 + 12 = 26 bytes, and its palette entries have three
    // bytes, not four. Width and height are 16-bit fields here, so they sit at 18 and 20 where the
    // longer header has 18 and 22.
    os2.resize(26 + 3 * 256, 0);
    put16(os2, 10, 26 + 3 * 256);
    put16(os2, 14, 12);
    put16(os2, 18, 2);
    put16(os2, 20, 2);
    put16(os2, 22, 1);
    put16(os2, 24, 8);
    for (std::uint8_t v : {1, 2, 0, 0, 3, 4, 0, 0}) os2.push_back(v);
    seed("bmp", "os2", os2);
    // Run-length compressed: RLE8 and RLE4 of 5 x 3 pixels with every escape (end of row, a
    // move, pixels as they are with padding, end of the bitmap).
    for (int bits : {8, 4}) {
        Bytes rle = bmp4;
        // Drops the eight pixel bytes of bmp4 and keeps its headers and palette.
        rle.resize(54 + 64);
        put16(rle, 18, 5);
        put16(rle, 22, 3);
        put16(rle, 28, static_cast<std::uint16_t>(bits));
        put16(rle, 30, bits == 8 ? 1 : 2);
        // The colours-used field. Without it an 8-bit file would be taken to have 256 palette
        // entries, and the pixel offset of 118 would fall inside the table.
        put16(rle, 46, 16);
        // Both depths share one stream but read it differently: the opening pair 3, 0x21 is three
        // pixels of 0x21 in RLE8, and the alternating pixels 2, 1, 2 in RLE4.
        for (std::uint8_t v : {3, 0x21, 0, 0, 0, 2, 1, 1, 0, 3, 0x45, 0x67, 0, 0, 0, 2, 0, 1}) rle.push_back(v);
        seed("bmp", bits == 8 ? "rle8" : "rle4", rle);
    }
    // True-colour BMP: 24 bits with more than 256 colours (the quantiser's full path), 32 bits
    // with alpha bit fields in a 124-byte header, 16 bits 5-6-5 with the masks after the
    // 40-byte header.
    auto true_colour = [](int header, int bits, unsigned compression, int width, int height,
                          std::initializer_list<std::uint32_t> masks) {
        // With a 40-byte header the masks follow it and push the pixels back: rgb565 starts them
        // at 14 + 40 + 12 = 66. The 124-byte header has room for the masks within itself, so
        // argb32 starts at 14 + 124 = 138.
        const unsigned after = header == 40 ? 4u * static_cast<unsigned>(masks.size()) : 0u;
        const unsigned offset = 14 + header + after;
        Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        b.resize(offset, 0);
        put16(b, 10, offset);
        put16(b, 14, static_cast<unsigned>(header));
        put16(b, 18, static_cast<unsigned>(width));
        put16(b, 22, static_cast<unsigned>(height));
        put16(b, 26, 1);
        put16(b, 28, static_cast<unsigned>(bits));
        put16(b, 30, compression);
        // The masks stand at 54 in either case, directly after the first 40 header bytes.
        std::size_t at = 54;
        for (std::uint32_t m : masks) {
            put16(b, at, m & 0xffff);
            put16(b, at + 2, m >> 16);
            at += 4;
        }
        // Rounds the row up to a multiple of four bytes: 17 pixels of 24 bits are 51 bytes, stored
        // as 52.
        const int row = (width * bits / 8 + 3) & ~3;
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < row; ++i) b.push_back(static_cast<std::uint8_t>(i * 37 + y * 11 + (i * y) % 7));
        return b;
    };
    // 17 x 17 gives 289 pixels; a 16 x 16 image could not hold more than 256 colours.
    seed("bmp", "rgb24", true_colour(40, 24, 0, 17, 17, {}));
    seed("bmp", "argb32", true_colour(124, 32, 3, 5, 3, {0xff0000, 0xff00, 0xff, 0xff000000}));
    seed("bmp", "rgb565", true_colour(40, 16, 3, 6, 2, {0xf800, 0x7e0, 0x1f}));

    // PCX variants: EGA (1 bit, 4 planes) and 2 bits in 4 planes with the palette at the end.
    for (int bits : {1, 2}) {
        Bytes pcx(128, 0);
        pcx[0] = 10;
        pcx[1] = 5;
        pcx[2] = 1;
        pcx[3] = static_cast<std::uint8_t>(bits);
        put16(pcx, 8, 7);  // x max: 8 pixels
        // The bounds are inclusive, so a y maximum of 1 means two rows.
        put16(pcx, 10, 1);
        for (int i = 0; i < 48; ++i) pcx[16 + i] = static_cast<std::uint8_t>(i * 5);
        pcx[65] = 4;
        // Bytes per row in one plane. Eight pixels of 2 bits fill both; at 1 bit they need one
        // byte, but PCX keeps this count even.
        put16(pcx, 66, 2);
        for (int row = 0; row < 2; ++row)
            for (int p = 0; p < 4; ++p) {
                // The top two bits mark a run and the low six give its length, so 0xC2 and the
                // byte after it fill the two-byte row of one plane.
                pcx.push_back(0xC2);
                pcx.push_back(static_cast<std::uint8_t>(0x5A ^ (p * 17 + row)));
            }
        // 2 bits in 4 planes make 8 bits per pixel, which needs 256 colours. They go after the
        // pixels, behind a marker byte of 12.
        if (bits == 2) {
            pcx.push_back(12);
            for (int i = 0; i < 768; ++i) pcx.push_back(static_cast<std::uint8_t>(i));
        }
        seed("pcx", bits == 1 ? "ega" : "two_bits", pcx);
    }

    // A big-endian 16-bit TIFF of 3 x 2 pixels in one strip.
    Bytes mm = {'M', 'M', 0, 42, 0, 0, 0, 8};
    // Each entry is tag, type (3 for a 16-bit value, 4 for a 32-bit one) and value, in the
    // ascending tag order TIFF asks for. The strip offset is the 8-byte header, the 2-byte count,
    // eight entries of 12 bytes and the 4-byte link: 110. Adding a tag changes both the 8 in that
    // sum and the count pushed below.
    const std::uint16_t tags[][3] = {{256, 3, 3}, {257, 3, 2}, {258, 3, 16}, {259, 3, 1},
                                     {262, 3, 1}, {273, 4, 8 + 2 + 8 * 12 + 4}, {277, 3, 1}, {278, 3, 2}};
    mm.push_back(0);
    mm.push_back(8);
    for (const auto& t : tags) {
        // The value field is four bytes, and a 16-bit value sits in its first two. Depth 16 is
        // thus written 0 16 0 0, while strip offset 110 is written 0 0 0 110.
        const std::uint8_t e[12] = {static_cast<std::uint8_t>(t[0] >> 8), static_cast<std::uint8_t>(t[0]), 0,
                                    static_cast<std::uint8_t>(t[1]), 0, 0, 0, 1,
                                    static_cast<std::uint8_t>(t[1] == 4 ? 0 : t[2] >> 8),
                                    static_cast<std::uint8_t>(t[1] == 4 ? 0 : t[2]),
                                    static_cast<std::uint8_t>(t[1] == 4 ? t[2] >> 8 : 0),
                                    static_cast<std::uint8_t>(t[1] == 4 ? t[2] : 0)};
        mm.insert(mm.end(), std::begin(e), std::end(e));
    }
    // A zero link to the next directory: this file has one page.
    for (int i = 0; i < 4; ++i) mm.push_back(0);
    // High byte first, as the MM mark says: v = 2 gives the bytes 2 and 80, the sample 592.
    for (int v = 0; v < 6; ++v) {
        mm.push_back(static_cast<std::uint8_t>(v));
        mm.push_back(static_cast<std::uint8_t>(v * 40));
    }
    seed("tiff", "big_endian", mm);

    // Pages only libtiff's decoders read: LZW with the predictor (16-bit grey and alpha), tiled
    // Deflate, PackBits of 4-bit grey, RGB in LZW.
    struct Packed {
        const char* name;
        std::uint16_t compression, bits, samples;
        bool tiled;
    };
    for (const Packed& k : {Packed{"lzw_predictor_alpha", COMPRESSION_LZW, 16, 2, false},
                            Packed{"tiled_deflate", COMPRESSION_ADOBE_DEFLATE, 8, 1, true},
                            Packed{"packbits_four_bits", COMPRESSION_PACKBITS, 4, 1, false},
                            Packed{"rgb_lzw", COMPRESSION_LZW, 8, 3, false}}) {
        const fs::path p = work_dir / (std::string(k.name) + ".tif");
        TIFF* t = TIFFOpen(p.c_str(), "w");
        if (!t) continue;
        const std::uint32_t width = 20, height = 18;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
        if (k.samples == 2) {
            const std::uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, alpha);
        }
        // The predictor tag belongs to the codec, so libtiff accepts it only once the compression
        // has been set.
        if (k.compression == COMPRESSION_LZW) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // Rounded up to whole bytes: 20 pixels of 4 bits take 10 bytes, 20 pixels of two 16-bit
        // samples take 80.
        const std::size_t row_bytes = (width * k.samples * k.bits + 7) / 8;
        Bytes pixels(row_bytes * 16);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 5 + i / 7);
        if (k.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            // One byte per pixel is enough because the one tiled entry in the table has a single
            // 8-bit sample.
            Bytes tile(16 * 16);
            // 20 x 18 pixels need four 16 x 16 tiles, and those on the right and at the bottom
            // reach past the image edge.
            for (std::uint32_t tx = 0; tx < width; tx += 16)
                for (std::uint32_t ty = 0; ty < height; ty += 16) {
                    for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = pixels[i];
                    TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
                }
        } else {
            // 18 rows in strips of five leave a last strip of three. The pattern holds 16 rows, so
            // rows 16 and 17 go back to its start.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
            for (std::uint32_t y = 0; y < height; ++y) TIFFWriteScanline(t, &pixels[(y % 16) * row_bytes], y, 0);
        }
        // Closing writes out the remaining data and the directory, so the file can be read back
        // only after this.
        TIFFClose(t);
        seed("tiff", k.name, read_file(p));
    }
}

// ---- the text and record formats ------------------------------------------------------------------

void text_seeds(const fs::path& build, const fs::path& source) {
    seed("palette", "sixteen", [] {
        std::string t = "# a palette\r\n16\r\n";
        // The separators are mixed on purpose: entry 1 reads "16 254,1".
        for (int i = 0; i < 16; ++i) t += std::to_string(i * 16) + " " + std::to_string(255 - i) + "," + std::to_string(i) + "\r\n";
        return t;
    }());
    seed("palette", "short", "3\n1 2 3\n4 5 6\n# no third colour\n");
    seed("kernel", "blur", "# blur\n3\n#h\n2\r\n-16\n# first row\n1 2,3\n#\n4;5:-6 99 junk\n");
    seed("kernel", "one", "1\n1\n1\n7\n");
    seed("filter", "log", "# a transfer function\r\n255*log(x+1)/log(256)\r\n");
    seed("filter", "max", "(x>128)*255 + sin(x)^2\n");
    seed("expression", "arith", "1+2*3-(4/5)^2");
    seed("expression", "funcs", "sqrt(abs(-16))+sin(pi/2)*cos(0)-atan(1)+exp(log(10))+sinh(1)-tanh(0.5)");
    seed("expression", "names", "width*height+x1-y2/(ret+1)");
    seed("expression", "compare", "(a>b)+(a<b)*2+(a==b)+(a!=b)&&1||0");
    seed("tokenize", "command", std::string("\x08\x01 \t\n\"'\n=;\nopen \"my file.gif\" ; scale 1 2 x=3 \\\"q\\\""));
    seed("tokenize", "list", std::string("\x20\x00,\n\n\nmoon,neuron,,seashore"));
    // The pattern target takes the first line as the pattern and each later line as an item to
    // match.
    seed("pattern", "class", "^[a-m]+.*\\.gi?f$\nmoon.gif\nMOON.GIF\nneuron.i\nabc.gf\n");
    seed("pattern", "negated", "[^0-9]x*y+\\t\nxxy\n9y\n\tzy\n");
    // The first line is the wildcard pattern, the rest the path. The paths target maps drive D: to
    // a tree holding Dir/Sub/File.GIF, so this path names that file in another case.
    seed("paths", "drive", "*.GIF\nd:\\Dir\\sub\\file.gif");
    seed("paths", "relative", "a?c.*\n../dir/./SUB/../file.tiff.bak");
    seed("paths", "plain", "*.*\nc:name.i");
    seed("script", "keys", "# keys\ntype open moon.i\nkey Enter Esc Alt-F F1 0x121 Ctrl-Left a\nclick 10 20\nrclick\nmove 5 5\nbusy 3 key Esc\n");
    seed("script", "actions", "drop moon.i\ndump d.txt\nshot s.png\nstate s.json\nkey Tab\n");

    // qz.cfg: a record for 800x600 with a driver and both directories, and a default one.
    for (int resolution : {0, 1, 2}) {
        // The zero fill ends and pads the strings copied in below. They start at 6, 22 and 106,
        // which leaves them 16, 84 and 84 bytes; a longer string would run into the next field.
        Bytes cfg(190, 0);
        put16(cfg, 0, 0x8256);
        put16(cfg, 2, static_cast<unsigned>(resolution));
        put16(cfg, 4, resolution == 2);
        const std::string driver = resolution ? "tseng4k.drv" : "";
        const std::string program = "c:\\qz";
        const std::string swap = resolution == 1 ? "d:\\swap" : "";
        std::copy(driver.begin(), driver.end(), cfg.begin() + 6);
        std::copy(program.begin(), program.end(), cfg.begin() + 22);
        std::copy(swap.begin(), swap.end(), cfg.begin() + 106);
        seed("config", "res" + std::to_string(resolution), cfg);
    }

    // The help file: its first lines, with a few keys in front.
    const Bytes help = read_file(build / "qz.hlp");
    if (help.size() > 4) {
        for (int lines : {3, 25, 60}) {
            Bytes b = {6, 0, 3, 5, 12, 13, 16};
            // Four leading bytes and 64 for each line, so 3 lines take 196 bytes. A help file
            // shorter than that is taken whole.
            const std::size_t n = std::min(help.size(), 4 + 64 * static_cast<std::size_t>(lines));
            Bytes head(help.begin(), help.begin() + static_cast<long>(n));
            // The first four bytes are rewritten to hold the last line's index, so that they match
            // the shortened text: 2 for three lines.
            head[0] = static_cast<std::uint8_t>(lines - 1);
            head[1] = head[2] = head[3] = 0;
            b.insert(b.end(), head.begin(), head.end());
            seed("help", "lines" + std::to_string(lines), b);
        }
    }
    const Bytes bitmaps = read_file(build / "bitmaps");
    if (!bitmaps.empty()) seed("bitmaps", "interface", bitmaps);
    Bytes small = {0, 0, 2, 0, 2, 0, 2, 0, 1, 2, 3, 4, 1, 0, 1, 0, 9};
    // The first word is copied from the compiled bitmaps file, so this small file starts as the
    // real one does; it is 0 when that file is absent.
    put16(small, 0, static_cast<unsigned>(bitmaps.size() >= 2 ? bitmaps[0] | bitmaps[1] << 8 : 0));
    seed("bitmaps", "two", small);

    // Macros: the demo and small ones that use every control word.
    const Bytes demo = read_file(source / "data" / "demo.mac");
    if (!demo.empty()) seed("macro", "demo", demo);
    seed("macro", "loops", "# loops\r\nn = 0\r\nloop 3\r\n  n = n + 1\r\n  if n > 1\r\n    echo n is big\r\n  else\r\n    echo small\r\n  fi\r\npool\r\n$s = moon\r\necho $s\r\nend\r\n");
    // The macro target puts just moon.i (one plane) and neuron.i (three planes) in the data
    // directory, so the macros here must open those names to have an image to work on.
    seed("macro", "images", "open moon.i\nscale 1 2 1 2 moon\nrotate 90 moon.01\nmirror moon\ngreyscale moon\ncut 0 0 3 3 moon\nzoom 1 1 4 4 moon\nundo\nclose moon.01\n");
    seed("macro", "stacks", "set stack\nopen neuron.i\nnext neuron\nprevious neuron\ngoto 2 neuron\nmirror neuron\ntile neuron\ndelete 1 neuron\nsplit neuron\nmovie neuron\ninsert neuron 1 neuron 1\nproject neuron sd\nhistogram neuron\nunset stack\nhistogram neuron h.txt\nprofile neuron 0 0 9 9\nstats neuron 1 1 5 5\n");
    // The order matters: m2.gif is saved before it is converted, m3.bmp exists before it is
    // opened, and r.mac is recorded before it is executed.
    seed("macro", "files", "open moon.i\nsave moon m2.gif\nconvert m2.gif m3.bmp\nopen m3.bmp\nascii moon m.asc\nabox 0 0 3 3 moon\naline 0 0 5 5 moon\nrecord r.mac\necho recorded\nrecord\nexecute r\nerase m2.gif\n");
    seed("macro", "builtins", "getkey\nask $name what\nsleep 1\nunecho\necho done\nset gamma 2\nset delay 10\nunset backup\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_corpus OUTPUT_DIR BUILD_DIR SOURCE_DIR\n");
        return 2;
    }
    out_dir = argv[1];
    work_dir = out_dir / ".work";
    fs::create_directories(work_dir);
    // Set before the first plane is allocated; 64 << 20 is 67,108,864.
    set_memory_limit(64ll << 20);
    image_seeds();
    text_seeds(argv[2], argv[3]);
    // Must come before the count, which would otherwise take the intermediate files for seeds.
    fs::remove_all(work_dir);
    int seeds = 0;
    // Counts what lies in the output directory, so files left there by an earlier run are
    // included.
    for (const auto& e : fs::recursive_directory_iterator(out_dir))
        if (e.is_regular_file()) ++seeds;
    std::printf("make_corpus: %d seeds in %s\n", seeds, out_dir.c_str());
    return 0;
}
