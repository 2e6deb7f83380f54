/*
 * These tests check the conversion between TIFF files and the native image format, in both
 * directions and for refused input. Input is either assembled byte by byte by TiffBytes and
 * add_pages, which can also declare false tags, or written through libtiff for compressed and
 * tiled pages. A test saves that input in its own temporary directory, calls read_tiff or
 * write_tiff, and then loads the result with read_native or first_ifd to compare pixels, headers
 * and tags. The fixture records the memory counters before each test and compares them afterwards,
 * so a helper that takes a plane must also free it.
 */
#include "formats/tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/dos/dos.h"
#include "native_file.h"

namespace fs = std::filesystem;

// Failure messages show error numbers and the file an Error names.
void PrintTo(ErrorCode code, std::ostream* os) { *os << "error " << error_number(code); }
// GoogleTest finds PrintTo by argument-dependent lookup, which searches the namespace of the
// printed type. That is why both overloads stand outside the unnamed namespace below.
void PrintTo(const Error& e, std::ostream* os) { *os << "error " << error_number(e.code) << " (" << e.text << ")"; }

namespace {

using Bytes = std::vector<std::uint8_t>;

// A TIFF file put together in the test, in either byte order.
struct TiffBytes {
    bool big_endian = false;
    Bytes b;

    // Writes the 8-byte TIFF header: the byte-order mark, the number 42 and the offset of the
    // first IFD. The default of 8 puts that IFD right after the header, and add_pages overwrites
    // it once the real place is known.
    explicit TiffBytes(bool be = false, std::uint32_t first_ifd = 8) : big_endian(be) {
        b.push_back(be ? 'M' : 'I');
        b.push_back(be ? 'M' : 'I');
        u16(42);
        u32(first_ifd);
    }
    // The offset at which the next byte will land. It is taken just before a strip, array or IFD
    // is appended, to record where that piece starts.
    std::uint32_t pos() const { return static_cast<std::uint32_t>(b.size()); }
    void u16(std::uint32_t v) {
        if (big_endian) {
            b.push_back(std::uint8_t(v >> 8));
            b.push_back(std::uint8_t(v));
        } else {
            b.push_back(std::uint8_t(v));
            b.push_back(std::uint8_t(v >> 8));
        }
    }
    void u32(std::uint32_t v) {
        // The high half goes first in big-endian order and u16 orders the bytes within each half,
        // so 0x01020304 becomes 01 02 03 04 here and 04 03 02 01 in the other branch.
        if (big_endian) {
            u16(v >> 16);
            u16(v & 0xffff);
        } else {
            u16(v & 0xffff);
            u16(v >> 16);
        }
    }
    // Overwrites four bytes that already exist, in the file's own byte order, so at + 4 must not
    // exceed the current size. The scratch object is cleared first because its constructor has
    // just written a header.
    void set32(std::uint32_t at, std::uint32_t v) {
        TiffBytes t(big_endian);
        t.b.clear();
        t.u32(v);
        std::copy(t.b.begin(), t.b.end(), b.begin() + at);
    }
};

// One IFD entry to be written. Whether the values go inside the entry or into a separate array
// follows from values.size(), not from count_override, so an entry can claim far more values than
// the file holds.
struct Tag {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    std::vector<std::uint32_t> values;
    std::uint32_t count_override = 0;  // non-zero: the count written instead of values.size()
};

// One page of samples, top row first.
struct Page {
    int width = 0, height = 0, bits = 8;
    // Row by row, width * height values. The strips are cut from these using the fields of Page,
    // whatever the tags in extra declare, so a page can describe itself falsely while its bytes
    // stay the same.
    std::vector<std::uint32_t> samples;
    int rows_per_strip = 0;  // 0: one strip
    std::vector<Tag> extra;  // further tags; a tag here replaces the default with that number
    int strip_gap = 0;       // bytes of 0xAB between one strip and the next
    bool strips_reversed = false;  // the last strip first in the file
};

// Encodes a run of rows as the strip's bytes: two bytes a sample in the file's order at 16 bits,
// one byte at other depths. The caller must keep first_row + rows within the page, since nothing
// is checked here.
Bytes sample_bytes(const TiffBytes& t, const Page& p, int first_row, int rows) {
    TiffBytes s(t.big_endian);
    s.b.clear();
    for (int y = first_row; y < first_row + rows; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t v = p.samples[std::size_t(y) * p.width + x];
            if (p.bits == 16) s.u16(v); else s.b.push_back(std::uint8_t(v));
        }
    return s.b;
}

// Appends the pages: strips first, then value arrays, then the IFD; chains the IFDs.
void add_pages(TiffBytes& t, const std::vector<Page>& pages) {
    // Byte 4 of the header holds the first link. After each page it moves to the next-IFD field of
    // the IFD just written, so the same set32 call serves the header and the chain. This expects a
    // TiffBytes to which no pages have been added yet.
    std::uint32_t link = 4;  // where the offset of the next IFD goes
    for (const Page& p : pages) {
        int rps = p.rows_per_strip ? p.rows_per_strip : p.height;
        // Rounds up so that a partial last strip counts: 20 rows at 16 a strip give (20 + 15) / 16
        // = 2.
        const int strips = (p.height + rps - 1) / rps;
        std::vector<std::uint32_t> offsets(strips), counts(strips);
        for (int i = 0; i < strips; ++i) {
            // i is the order in the file and s the strip's place on the page. Offsets and counts
            // are stored under s, so the tags list the strips from the top down even when the last
            // one comes first in the file.
            const int s = p.strips_reversed ? strips - 1 - i : i;
            // The last strip gets only the rows that are left: with 20 rows at 16 a strip, strip 1
            // holds min(16, 20 - 16) = 4.
            Bytes data = sample_bytes(t, p, s * rps, std::min(rps, p.height - s * rps));
            // The filler stands only between strips, and its bytes belong to no strip. A reader
            // that runs on from one strip into the next would take 0xAB for pixels and fail the
            // comparison.
            if (i > 0) t.b.insert(t.b.end(), static_cast<std::size_t>(p.strip_gap), 0xAB);
            offsets[s] = t.pos();
            counts[s] = static_cast<std::uint32_t>(data.size());
            t.b.insert(t.b.end(), data.begin(), data.end());
        }
        std::vector<Tag> tags = {{256, 3, {std::uint32_t(p.width)}},      {257, 3, {std::uint32_t(p.height)}},
                                 {258, 3, {std::uint32_t(p.bits)}},       {259, 3, {1}},
                                 {262, 3, {1}},                           {273, 4, offsets},
                                 {277, 3, {1}},                           {278, 3, {std::uint32_t(rps)}},
                                 {279, 4, counts}};
        for (const Tag& e : p.extra) {
            // Tags in extra are applied in order, so a later one with the same number replaces an
            // earlier one. The number stays unique within the IFD.
            auto it = std::find_if(tags.begin(), tags.end(), [&](const Tag& x) { return x.tag == e.tag; });
            if (it != tags.end()) *it = e; else tags.push_back(e);
        }
        // TIFF requires the entries of an IFD in ascending tag order, and extra tags may have been
        // appended at the end.
        std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& c) { return a.tag < c.tag; });
        std::vector<std::uint32_t> value_at(tags.size(), 0);
        for (std::size_t i = 0; i < tags.size(); ++i) {
            std::size_t size = tags[i].type == 3 ? 2 : 4;
            // Values of up to four bytes are stored in the entry itself: two SHORTs fit, three
            // need six bytes and go to an array. value_at stays 0 for the inline ones, which no
            // real array can have because the header fills the first eight bytes.
            if (tags[i].values.size() * size <= 4) continue;
            value_at[i] = t.pos();
            for (auto v : tags[i].values) if (size == 2) t.u16(v); else t.u32(v);
        }
        // An IFD must start on an even offset, and strips of odd length can leave the position
        // odd.
        if (t.pos() & 1) t.b.push_back(0);
        std::uint32_t ifd = t.pos();
        t.set32(link, ifd);
        t.u16(static_cast<std::uint32_t>(tags.size()));
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const Tag& e = tags[i];
            t.u16(e.tag);
            t.u16(e.type);
            // An empty values list gives a count of 0 with a value field of 0. The refusal tests
            // use this to take away the strip offsets or the byte counts without dropping the tag.
            t.u32(e.count_override ? e.count_override : static_cast<std::uint32_t>(e.values.size()));
            if (value_at[i]) {
                t.u32(value_at[i]);
            } else if (e.type == 3) {
                // Inline SHORTs fill the value field from its first byte. In a big-endian file the
                // value 8 must read 00 08 00 00; writing it with u32 would give 00 00 00 08, and a
                // reader would find 0.
                t.u16(e.values.empty() ? 0 : e.values[0]);
                t.u16(e.values.size() > 1 ? e.values[1] : 0);
            } else {
                t.u32(e.values.empty() ? 0 : e.values[0]);
            }
        }
        // The zero ends the chain for now. If another page follows, set32 puts its IFD offset
        // here.
        link = t.pos();
        t.u32(0);
    }
}

// Makes pixels that depend on column, row and seed, so swapped rows or pages show up as a
// difference. At 16 bits the factor 251 spreads the values over both bytes: with seed 1 the first
// sample is 31 * 251 = 7781, or 0x1E65, so a wrong byte order is noticed too.
Page ramp_page(int width, int height, int bits, int seed) {
    Page p;
    p.width = width;
    p.height = height;
    p.bits = bits;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.samples.push_back(std::uint32_t((x * 7 + y * 13 + seed * 31) * (bits == 16 ? 251 : 1)) &
                                (bits == 16 ? 0xffff : 0xff));
    return p;
}

// Reads little-endian values only. Neither function checks the range, so the caller must know that
// the bytes are there.
std::uint16_t le16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | std::uint32_t(le16(b, at + 2)) << 16; }

// Gives each test an empty directory of its own and checks that the conversion returned its
// memory, on failing paths as well as on good ones.
class Tiff : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // files.
        dir = fs::temp_directory_path() / ("qz_tiff_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        blocks_before = block_count();
        bytes_before = bytes_allocated();
    }
    void TearDown() override {
        EXPECT_EQ(block_count(), blocks_before) << "a block was not freed";
        EXPECT_EQ(bytes_allocated(), bytes_before);
        fs::remove_all(dir);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    void save(const char* name, const Bytes& b) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the converter sees the whole file. An existing file of the same name is replaced, which
        // lets the loops reuse names.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    }
    Bytes load(const char* name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    struct Native {
        ImageHeader header;
        std::vector<FrameHeader> frames;
        std::vector<std::vector<std::uint16_t>> planes;
    };
    // Loads a whole native file through the library's own reading functions. It uses EXPECT
    // because GoogleTest's ASSERT macros work only in functions returning void. A failure is
    // therefore recorded and the partial result returned, so callers check the plane count before
    // they index.
    Native read_native(const char* name) const {
        Native n;
        FileHandle f = dos_open(path(name), "rb");
        EXPECT_TRUE(f);
        if (!f) return n;
        EXPECT_EQ(read_header(&n.header, f.get()).code, ErrorCode::kNone);
        // One plane is used for all the pages, and each read overwrites it. The values are copied
        // out before the next read.
        PixelPlane plane = alloc_plane(n.header);
        for (int p = 0; p < n.header.plane_count; ++p) {
            FrameHeader fh;
            if (n.header.has_frame_headers) {
                EXPECT_EQ(read_frame_header(n.header, &fh, p, f.get()).code, ErrorCode::kNone);
                n.frames.push_back(fh);
            }
            // A short read would give kErrorReading: every plane is there in full.
            EXPECT_EQ(read_plane(n.header, &plane, p, f.get()).code, ErrorCode::kNone);
            std::vector<std::uint16_t> values;
            for (int y = 0; y < plane.height; ++y) values.insert(values.end(), plane.rows[y], plane.rows[y] + plane.width);
            n.planes.push_back(values);
        }
        // Without this the block count in TearDown would not match, and the test would report a
        // leak of its own making.
        free_plane(&plane);
        return n;
    }
    // The header is a copy, and its plane count is always replaced by the number of planes passed
    // in. Each plane must hold h.width * h.height values, row by row.
    void write_native(const char* name, ImageHeader h, const std::vector<std::vector<std::uint16_t>>& planes) const {
        h.plane_count = static_cast<std::uint16_t>(planes.size());
        write_native_file(path(name), h,
                          [&](int p, int x, int y) { return planes[std::size_t(p)][std::size_t(y) * h.width + x]; });
    }

    int blocks_before = 0;
    long long bytes_before = 0;
};

// Turns the 32-bit samples of a Page into the type read_native returns. Values above 65535 would
// lose their high bits; ramp_page masks its samples to stay within range.
std::vector<std::uint16_t> as16(const std::vector<std::uint32_t>& v) { return {v.begin(), v.end()}; }

// ---- writing ---------------------------------------------------------------------------------

// The entries of the first IFD of a file qz wrote (little-endian): tag -> (type, count, value).
struct Entry {
    std::uint16_t type;
    std::uint32_t count, value;
};
std::vector<std::pair<std::uint16_t, Entry>> first_ifd(const Bytes& b) {
    std::vector<std::pair<std::uint16_t, Entry>> out;
    // Bytes 4 to 7 of the header give the IFD's offset. There a 2-byte entry count is followed by
    // entries of 12 bytes: tag at 0, type at 2, count at 4 and value at 8.
    std::uint32_t ifd = le32(b, 4);
    for (int i = 0; i < le16(b, ifd); ++i) {
        std::size_t e = ifd + 2 + 12 * std::size_t(i);
        Entry x{le16(b, e + 2), le32(b, e + 4), 0};
        // A single SHORT takes up only the first two bytes of the value field. For the rest the
        // full four bytes are read: the value of a single LONG, or the offset of an array too long
        // for the field.
        x.value = x.type == 3 && x.count == 1 ? le16(b, e + 8) : le32(b, e + 8);
        out.push_back({le16(b, e), x});
    }
    return out;
}
// A missing tag is reported as a failure without stopping the test, and the caller goes on with an
// entry of zeros.
Entry find(const std::vector<std::pair<std::uint16_t, Entry>>& ifd, std::uint16_t tag) {
    for (auto& [t, e] : ifd)
        if (t == tag) return e;
    ADD_FAILURE() << "no tag " << tag;
    return {};
}

// Checks the writer's strip layout: as many whole rows as fit in 8192 bytes, but at least one. For
// the cases that is 8192 / 100 = 81, then 1 because a row has 10000 bytes, then 8192 / 6 = 1365.
// Each output is also read back to see that the pixels survive.
TEST_F(Tiff, writer_rows_per_strip_is_8192_over_row_bytes) {
    struct Case {
        int width, height, max_value;
        std::uint32_t rows_per_strip, strips;
    } cases[] = {
        {100, 100, 255, 81, 2},    // 8100-byte strips, the second padded
        {5000, 1, 65535, 1, 1},    // a row longer than 8192 bytes: one row per strip
        {3, 7, 1000, 1365, 1},     // a small 16-bit image fits one strip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ImageHeader h;
        h.width = std::uint16_t(c.width);
        h.height = std::uint16_t(c.height);
        h.max_value = std::uint16_t(c.max_value);
        std::vector<std::uint16_t> px(std::size_t(c.width) * c.height);
        // The remainder keeps each pixel between 0 and max_value, so no sample contradicts the
        // header.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint16_t((i * 37) % (c.max_value + 1));
        write_native("in.i", h, {px});
        ASSERT_EQ(write_tiff(path("in.i"), path("out.tif")).code, ErrorCode::kNone);
        Bytes b = load("out.tif");
        ASSERT_GE(b.size(), 8u);
        EXPECT_EQ(b[0], 'I');
        EXPECT_EQ(le16(b, 2), 42);
        EXPECT_EQ(le32(b, 4), 8u);
        auto ifd = first_ifd(b);
        EXPECT_EQ(ifd.size(), 15u);
        EXPECT_EQ(find(ifd, 278).value, c.rows_per_strip);
        Entry offsets = find(ifd, 273);
        EXPECT_EQ(offsets.count, c.strips);
        Entry counts = find(ifd, 279);
        EXPECT_EQ(counts.count, c.strips);
        // A maximum below 256 is stored in one byte a pixel, a larger one in two. The third case,
        // with a maximum of 1000, therefore has rows of 6 bytes.
        const std::uint32_t row_bytes = c.width * (c.max_value < 256 ? 1 : 2);
        const std::uint32_t strip_bytes = c.rows_per_strip * row_bytes;
        // With one strip the entry holds the strip's offset itself. With two, it holds the offset
        // of an array of two LONGs, which has to be followed first.
        std::uint32_t first = c.strips == 1 ? offsets.value : le32(b, offsets.value);
        if (c.strips > 1) {
            EXPECT_EQ(le32(b, offsets.value + 4) - first, strip_bytes);
            EXPECT_EQ(le32(b, counts.value + 4), strip_bytes);
        } else {
            // The strip is declared and written at its full size even when the image is smaller:
            // 1365 rows of 6 bytes make 8190 bytes for an image of 42.
            EXPECT_EQ(counts.value, strip_bytes);
        }
        // The strips are the last thing in the file, and the final one is padded to full length,
        // so the size follows exactly from the first offset.
        EXPECT_EQ(b.size(), first + c.strips * strip_bytes);
        // and it reads back as it was
        ASSERT_EQ(read_tiff(path("out.tif"), path("back.i")).code, ErrorCode::kNone);
        Native n = read_native("back.i");
        EXPECT_EQ(n.header.width, c.width);
        EXPECT_EQ(n.header.height, c.height);
        EXPECT_EQ(n.header.max_value, c.max_value);
        ASSERT_EQ(n.planes.size(), 1u);
        EXPECT_EQ(n.planes[0], px);
    }
}

TEST_F(Tiff, palette_stack_round_trips_with_frame_headers) {
    ImageHeader h;
    h.width = 9;
    h.height = 5;
    h.max_value = 255;
    h.palette_count = 256;
    h.has_frame_headers = 1;
    // Red, green and blue run differently, so swapped channels or a wrong index would show in the
    // checks on entries 10 and 200.
    for (int i = 0; i < 256; ++i) h.palette[i] = {std::uint16_t(i), std::uint16_t(255 - i), std::uint16_t(i / 2)};
    std::vector<std::vector<std::uint16_t>> planes;
    for (int p = 0; p < 3; ++p) {
        std::vector<std::uint16_t> px;
        for (int i = 0; i < 45; ++i) px.push_back(std::uint16_t((i * 5 + p * 40) & 255));
        planes.push_back(px);
    }
    write_native("in.i", h, planes);
    ASSERT_EQ(write_tiff(path("in.i"), path("out.tif")).code, ErrorCode::kNone);
    Bytes b = load("out.tif");
    auto ifd = first_ifd(b);
    // One entry more than the 15 of a grey image: the colour map, tag 320.
    EXPECT_EQ(ifd.size(), 16u);
    EXPECT_EQ(find(ifd, 262).value, 3u);
    Entry map = find(ifd, 320);
    EXPECT_EQ(map.count, 768u);
    // The sum is the header, then the IFD with its 2-byte count, 16 entries of 12 bytes and 4-byte
    // link, then two resolutions of 8 bytes each: 222.
    EXPECT_EQ(map.value, 8 + 6 + 12 * 16 + 16u);  // right after the two resolutions
    EXPECT_EQ(le16(b, map.value + 2 * 10), 10 * 256);          // red of entry 10
    // A TIFF colour map stores all reds, then all greens, then all blues, as 16-bit values. Green
    // of entry 10 is therefore SHORT number 256 + 10, and 255 - 10 = 245 is scaled by 256.
    EXPECT_EQ(le16(b, map.value + 2 * (256 + 10)), 245 * 256);  // its green

    ASSERT_EQ(read_tiff(path("out.tif"), path("back.i")).code, ErrorCode::kNone);
    Native n = read_native("back.i");
    EXPECT_EQ(n.header.plane_count, 3);
    EXPECT_TRUE(n.header.has_frame_headers);
    EXPECT_EQ(n.header.palette_count, 256);
    EXPECT_EQ(n.header.palette[10].g, 245);
    ASSERT_EQ(n.frames.size(), 3u);
    EXPECT_EQ(n.frames[2].palette[200].r, 200);
    EXPECT_EQ(n.planes, planes);
}

// ---- reading ---------------------------------------------------------------------------------

TEST_F(Tiff, three_page_grey_file_becomes_a_stack_with_frame_headers) {
    std::vector<Page> pages;
    for (int p = 0; p < 3; ++p) {
        Page page = ramp_page(6, 4, 8, p);
        // Tags 280 and 281 are the smallest and largest sample value. Each page gets its own pair,
        // so the checks can tell from which page a header was filled.
        page.extra = {{280, 3, {std::uint32_t(p)}}, {281, 3, {std::uint32_t(200 + p)}}};
        pages.push_back(page);
    }
    TiffBytes t;
    add_pages(t, pages);
    save("stack.tif", t.b);
    ASSERT_EQ(read_tiff(path("stack.tif"), path("stack.i")).code, ErrorCode::kNone);
    Native n = read_native("stack.i");
    EXPECT_EQ(n.header.plane_count, 3);
    EXPECT_TRUE(n.header.has_frame_headers);
    EXPECT_EQ(n.header.min_value, 0);
    // The file header takes its range from the first page, 0 to 200. The ranges of the later
    // pages, up to 202, appear only in their frame headers.
    EXPECT_EQ(n.header.max_value, 200);
    ASSERT_EQ(n.frames.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(n.frames[p].min_value, p);
        EXPECT_EQ(n.frames[p].max_value, 200 + p);
        EXPECT_EQ(n.frames[p].palette_count, 256);
        EXPECT_EQ(n.frames[p].palette[77].r, 77);
        EXPECT_EQ(n.frames[p].palette[77].b, 77);
        EXPECT_EQ(n.planes[p], as16(pages[p].samples));
    }
}

// A later page wider or narrower than the first is cut to the first page's width (or padded with
// 0): its rows are never read into place past the plane's end.
TEST_F(Tiff, a_later_page_of_another_width_keeps_to_the_first_pages_width) {
    for (int second_width : {64, 3}) {
        SCOPED_TRACE(second_width);
        const Page first = ramp_page(6, 4, 8, 0);
        Page second = ramp_page(second_width, 4, 8, 1);
        // Four rows at three a strip leave a last strip of one row, so the width rule is also
        // tested across a strip boundary.
        second.rows_per_strip = 3;
        TiffBytes t;
        add_pages(t, {first, second});
        save("two.tif", t.b);
        ASSERT_EQ(read_tiff(path("two.tif"), path("two.i")).code, ErrorCode::kNone);
        Native n = read_native("two.i");
        ASSERT_EQ(n.planes.size(), 2u);
        EXPECT_EQ(n.planes[0], as16(first.samples));
        // With a second width of 64, the first 6 samples of each row are kept. With 3, columns 3
        // to 5 are zero. The index steps by second_width, since the samples are laid out in the
        // page's own width.
        std::vector<std::uint16_t> expected;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                expected.push_back(x < second_width ? std::uint16_t(second.samples[y * second_width + x]) : 0);
        EXPECT_EQ(n.planes[1], expected);
    }
}

TEST_F(Tiff, big_endian_16_bit_reads_like_its_little_endian_twin) {
    Page page = ramp_page(7, 5, 16, 1);
    page.rows_per_strip = 2;
    page.extra = {{262, 3, {0}}};  // WhiteIsZero as well, so the palette comes from the same page
    for (bool be : {false, true}) {
        TiffBytes t(be);
        add_pages(t, {page});
        save(be ? "be.tif" : "le.tif", t.b);
    }
    ASSERT_EQ(read_tiff(path("le.tif"), path("le.i")).code, ErrorCode::kNone);
    ASSERT_EQ(read_tiff(path("be.tif"), path("be.i")).code, ErrorCode::kNone);
    Native le = read_native("le.i"), be = read_native("be.i");
    // WhiteIsZero does not change the pixels. The inversion shows only in the palette, where entry
    // 0 is 255 and entry 255 is 0.
    EXPECT_EQ(le.planes[0], as16(page.samples));
    EXPECT_EQ(be.planes, le.planes);
    EXPECT_EQ(be.header.max_value, 65535);
    EXPECT_EQ(be.header.palette_count, 0);  // 16 bits: the grey ramp stays in the entries
    EXPECT_EQ(be.header.palette[0].r, 255);
    EXPECT_EQ(be.header.palette[255].g, 0);
}

TEST_F(Tiff, last_strip_holds_only_the_remaining_rows) {
    Page page = ramp_page(3, 20, 8, 2);
    page.rows_per_strip = 16;  // strips of 16 and 4 rows; the file ends right after the 4th
    TiffBytes t;
    add_pages(t, {page});
    save("s.tif", t.b);
    ASSERT_EQ(read_tiff(path("s.tif"), path("s.i")).code, ErrorCode::kNone);
    Native n = read_native("s.i");
    EXPECT_EQ(n.header.height, 20);
    // A single grey page gets no frame headers, unlike the stack above and unlike the single
    // palette page in the next test.
    EXPECT_FALSE(n.header.has_frame_headers);
    EXPECT_EQ(n.planes[0], as16(page.samples));
}

TEST_F(Tiff, one_page_palette_file_has_frame_headers_and_its_colour_map) {
    Page page = ramp_page(4, 4, 8, 3);
    std::vector<std::uint32_t> map(768);
    for (int i = 0; i < 256; ++i) {
        map[i] = i * 257;
        map[256 + i] = (255 - i) * 257;
        map[512 + i] = 0x8000;
    }
    page.extra = {{262, 3, {3}}, {320, 3, map}};
    TiffBytes t(true);
    add_pages(t, {page});
    save("p.tif", t.b);
    ASSERT_EQ(read_tiff(path("p.tif"), path("p.i")).code, ErrorCode::kNone);
    Native n = read_native("p.i");
    EXPECT_EQ(n.header.plane_count, 1);
    EXPECT_TRUE(n.header.has_frame_headers);
    EXPECT_EQ(n.header.palette_count, 256);
    ASSERT_EQ(n.frames.size(), 1u);
    EXPECT_EQ(n.frames[0].palette_count, 256);
    // The map's 16-bit values are reduced to their high byte: 3 * 257 = 771 gives 3, 252 * 257 =
    // 64764 gives 252, and 0x8000 gives 128.
    EXPECT_EQ(n.frames[0].palette[3].r, 3);
    EXPECT_EQ(n.frames[0].palette[3].g, 252);
    EXPECT_EQ(n.frames[0].palette[3].b, 128);
    EXPECT_EQ(n.planes[0], as16(page.samples));
}

// Each case is a small file with one defect. The test expects a particular error code, a message
// naming the right thing, no output file and no block left behind.
TEST_F(Tiff, refused_files_leave_no_output) {
    auto file = [](std::vector<Page> pages, bool be = false) {
        TiffBytes t(be);
        add_pages(t, pages);
        return t.b;
    };
    // Takes the page by value, so the shared grey page stays unchanged and each case starts from a
    // valid file.
    auto with = [](Page p, std::vector<Tag> tags) {
        p.extra.insert(p.extra.end(), tags.begin(), tags.end());
        return p;
    };
    const Page grey = ramp_page(8, 8, 8, 0);

    Bytes looping = file({grey, grey});
    {  // the second IFD points back at the first
        // Follows the first IFD's link to find the second. The link field lies after the 2-byte
        // count and the 12-byte entries, at ifd + 2 + 12 * count.
        std::uint32_t second = le32(looping, le32(looping, 4) + 2 + 12 * le16(looping, le32(looping, 4)));
        TiffBytes t;
        // The assignment replaces the header that the constructor wrote. The object is only needed
        // for set32, in its default little-endian order, which matches the file.
        t.b = looping;
        t.set32(second + 2 + 12 * le16(looping, second), le32(looping, 4));
        looping = t.b;
    }
    Bytes many_pages;
    {  // 4096 IFDs without entries
        TiffBytes t;
        for (int i = 0; i < 4096; ++i) {
            t.u16(0);
            // Each empty IFD has 6 bytes: a count of 0 and a link. The argument is worked out
            // before the link is written, so pos() + 4 is the start of the next IFD. The first
            // one, at 8, points to 10 + 4 = 14.
            t.u32(i == 4095 ? 0 : t.pos() + 4);
        }
        many_pages = t.b;
    }
    // The strip offsets of the one strip (at offset 8) declared 0x40000000 times: an array of
    // 4 GiB that no file of this size holds.
    Bytes huge_strip_count = file({with(grey, {{273, 4, {8}, 0x40000000}})});
    // The whole file has 186 bytes: header 8, strip 64, then an IFD of 2 + 9 * 12 + 4. An offset
    // of 100000 lies far beyond it.
    Bytes strip_past_end = file({with(grey, {{273, 4, {100000}}})});
    // A strip whose 64 bytes start 30 bytes before the end (no byte counts to give it away).
    Bytes truncated_strip = file({with(grey, {{279, 4, {}}, {273, 4, {0}}})});
    // The first build serves only to learn the size. The offset is stored inside the entry, so the
    // second build has the same 186 bytes and the strip starts at 156, with 30 of its 64 bytes
    // present.
    truncated_strip = file({with(grey, {{279, 4, {}}, {273, 4, {std::uint32_t(truncated_strip.size() - 30)}}})});
    // Two SHORTs fit in the entry, so no array is written, but the count claims 768. A reader then
    // takes the four bytes as an offset: 0 and 0xfff0 in little-endian order make 0xfff00000.
    Bytes map_past_end = file({with(grey, {{262, 3, {3}}, {320, 3, {0, 0xfff0}, 768}})});
    Bytes entries_past_end = file({grey});
    // The file ends with the IFD, so this removes the 4-byte link, the last entry and 4 bytes of
    // the one before, while the count still says 9.
    entries_past_end.resize(entries_past_end.size() - 20);

    struct Case {
        const char* what;
        Bytes bytes;
        ErrorCode code;
    } cases[] = {
        // Uncompressed rows declared LZW: libtiff's decoder refuses them.
        {"LZW", file({with(grey, {{259, 3, {5}}})}), ErrorCode::kInvalidData},
        {"a compression no decoder knows", file({with(grey, {{259, 3, {12345}}})}), ErrorCode::kCantDecompress},
        // Three samples a pixel in a strip that holds one: the colour reader finds no pixels.
        {"RGB samples", file({with(grey, {{277, 3, {3}}, {262, 3, {2}}})}), ErrorCode::kInvalidData},
        {"RGB photometric with one sample", file({with(grey, {{262, 3, {2}}})}), ErrorCode::kNotSupported},
        {"32 bits", file({with(grey, {{258, 3, {32}}})}), ErrorCode::kBitsNot8Or16},
        {"photometric 5", file({with(grey, {{262, 3, {5}}})}), ErrorCode::kNotTiff},
        {"looping IFD chain", looping, ErrorCode::kNotTiff},
        {"4096 pages", many_pages, ErrorCode::kNotTiff},
        {"strip offsets beyond any file", huge_strip_count, ErrorCode::kNotTiff},
        {"strip offset past the end", strip_past_end, ErrorCode::kErrorReading},
        {"strip cut short", truncated_strip, ErrorCode::kErrorReading},
        {"colour map past the end", map_past_end, ErrorCode::kErrorReading},
        {"IFD entries past the end", entries_past_end, ErrorCode::kErrorReading},
        {"truncated header", Bytes{'I', 'I', 42, 0, 8}, ErrorCode::kNotTiff},
        {"not a TIFF", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, ErrorCode::kNotTiff},
        {"version 43", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}, ErrorCode::kNotTiff},
        {"first IFD past the end", Bytes{'M', 'M', 0, 42, 0, 0, 0x10, 0}, ErrorCode::kErrorReading},
        {"no pages", Bytes{'I', 'I', 42, 0, 0, 0, 0, 0}, ErrorCode::kNotTiff},
        {"width 0", file({with(grey, {{256, 3, {0}}})}), ErrorCode::kNotTiff},
        {"height 65535", file({with(grey, {{257, 3, {65535}}})}), ErrorCode::kNotTiff},
        {"no strip offsets", file({with(grey, {{273, 4, {}}})}), ErrorCode::kNotTiff},
        {"rows per strip 0", file({with(grey, {{278, 3, {0}}})}), ErrorCode::kNotTiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        save("bad.tif", c.bytes);
        const Error e = read_tiff(path("bad.tif"), path("bad.i"));
        EXPECT_EQ(e.code, c.code);
        // The message names the TIFF file, or for a kind that is not read, the kind.
        if (c.code == ErrorCode::kNotSupported)
            EXPECT_EQ(e.text, "RGB TIFF of this layout");
        else
            EXPECT_EQ(e.text, path("bad.tif")) << "the message names the TIFF file";
        EXPECT_FALSE(fs::exists(dir / "bad.i"));
        // Checked for every case and not only in TearDown, so that a leak is reported with the
        // name of the case that caused it.
        EXPECT_EQ(block_count(), blocks_before);
    }
}

TEST_F(Tiff, byte_counts_are_not_used) {
    // A StripByteCounts beyond the end of the file does not matter: the rows are all there.
    Page page = ramp_page(8, 8, 8, 0);
    // The strip really has 64 bytes. The declared count reaches far past the end of the file, and
    // the read must still succeed.
    page.extra = {{279, 4, {100000}}};
    TiffBytes t;
    add_pages(t, {page});
    save("c.tif", t.b);
    ASSERT_EQ(read_tiff(path("c.tif"), path("c.i")).code, ErrorCode::kNone);
    EXPECT_EQ(read_native("c.i").planes[0], as16(page.samples));
}

TEST_F(Tiff, ifd_cut_short_after_the_first_page_writes_nothing_and_keeps_an_earlier_file) {
    std::vector<Page> pages = {ramp_page(5, 3, 8, 0), ramp_page(5, 3, 8, 1), ramp_page(5, 3, 8, 2)};
    TiffBytes t;
    add_pages(t, pages);
    // Cut the file inside the entries of the third IFD.
    std::uint32_t ifd = le32(t.b, 4);
    // Two steps along the links lead from the first IFD to the third.
    for (int p = 0; p < 2; ++p) ifd = le32(t.b, ifd + 2 + 12 * le16(t.b, ifd));
    // Keeps the count, which still says 9, and three entries. The first two pages are complete, so
    // the error comes only after the reader has had good pages to work on.
    t.b.resize(ifd + 2 + 12 * 3);
    save("cut.tif", t.b);
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    save("cut.i", earlier);
    const Error e = read_tiff(path("cut.tif"), path("cut.i"));
    EXPECT_EQ(e.code, ErrorCode::kErrorReading);
    EXPECT_EQ(e.text, path("cut.tif"));
    // A conversion that failed leaves no native file of the pages it got through.
    EXPECT_EQ(load("cut.i"), earlier);
    // Only cut.tif and the earlier cut.i may be in the directory. A partly written file left under
    // some other name would raise the number.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(Tiff, pages_of_more_than_1024_strips_are_read) {
    // One row per strip: what the writer gives any image whose rows are wider than 4096 bytes.
    Page tall = ramp_page(3, 1500, 8, 0);
    // Gives 1500 strips, so the offsets form a long array in the file.
    tall.rows_per_strip = 1;
    TiffBytes t;
    add_pages(t, {tall});
    save("tall.tif", t.b);
    ASSERT_EQ(read_tiff(path("tall.tif"), path("tall.i")).code, ErrorCode::kNone);
    EXPECT_EQ(read_native("tall.i").planes[0], as16(tall.samples));

    ImageHeader h;
    h.width = 2050;  // 4100 bytes a row at 16 bits
    h.height = 1100;
    h.max_value = 65535;
    std::vector<std::uint16_t> values(std::size_t(h.width) * h.height);
    // The multiplier is odd, so any 65536 neighbouring pixels have different 16-bit values. A row
    // put in the wrong place cannot match by chance.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i * 40503u);
    write_native("wide.i", h, {values});
    ASSERT_EQ(write_tiff(path("wide.i"), path("wide.tif")).code, ErrorCode::kNone);
    // A row has 4100 bytes and 8192 / 4100 is 1, so the writer makes one strip for each of the
    // 1100 rows.
    EXPECT_EQ(find(first_ifd(load("wide.tif")), 273).count, 1100u);
    ASSERT_EQ(read_tiff(path("wide.tif"), path("back.i")).code, ErrorCode::kNone);
    EXPECT_EQ(read_native("back.i").planes[0], values);
}

TEST_F(Tiff, sixteen_bit_pages_are_narrowed_only_after_an_eight_bit_first_page) {
    struct Case {
        int first_bits;
        std::vector<Tag> first_tags;
        bool narrowed;
    } cases[] = {
        {8, {}, true},
        // A 16-bit first page whose values stay below 256 is stored one byte per pixel; the
        // pages after it are still 16-bit pages like it, and are not narrowed.
        {16, {{281, 3, {255}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_bits);
        Page first = ramp_page(4, 2, c.first_bits, 0);
        // Both pages start from values below 256, so one expected plane, the first page's samples,
        // serves both cases.
        for (auto& v : first.samples) v &= 0xff;
        first.extra = c.first_tags;
        Page second = first;
        second.bits = 16;
        second.extra = {};
        // When narrowing is expected, the samples are scaled up so that dividing by 256 gives them
        // back: 7 is stored as 1792 and read as 7. In the other case they are stored as they are,
        // and narrowing would turn them all to 0.
        for (auto& v : second.samples) v = v * (c.narrowed ? 256 : 1);
        TiffBytes t;
        add_pages(t, {first, second});
        save("n.tif", t.b);
        ASSERT_EQ(read_tiff(path("n.tif"), path("n.i")).code, ErrorCode::kNone);
        Native n = read_native("n.i");
        ASSERT_EQ(n.planes.size(), 2u);
        EXPECT_EQ(n.planes[1], as16(first.samples));
    }
}

TEST_F(Tiff, strips_anywhere_in_the_file_land_on_their_rows) {
    // Strips that follow each other are read in one transfer; a gap, a strip placed before the
    // one above it, or a page whose rows are converted breaks such a run. More than 256 strips
    // take the offsets in several chunks.
    struct Case {
        // The row counts do not divide evenly except in the one-row cases: 20 rows at 3 leave a
        // last strip of 2 rows, and 11 rows at 4 leave one of 3. In the reversed cases this short
        // strip comes first in the file.
        const char* what;
        int width, height, bits, rows_per_strip, gap;
        bool reversed, big_endian;
    } cases[] = {
        {"following each other", 7, 20, 8, 3, 0, false, false},
        {"a gap between strips", 7, 20, 8, 3, 5, false, false},
        {"last strip first", 7, 20, 8, 3, 0, true, false},
        {"300 one-row strips with gaps", 5, 300, 8, 1, 1, false, false},
        {"16-bit strips with gaps", 6, 11, 16, 2, 3, false, false},
        {"16-bit Motorola strips, last first", 6, 11, 16, 4, 0, true, true},
        {"300 one-row 16-bit Motorola strips", 4, 300, 16, 1, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page = ramp_page(c.width, c.height, c.bits, 3);
        page.rows_per_strip = c.rows_per_strip;
        page.strip_gap = c.gap;
        page.strips_reversed = c.reversed;
        TiffBytes t(c.big_endian);
        add_pages(t, {page});
        save("s.tif", t.b);
        ASSERT_EQ(read_tiff(path("s.tif"), path("s.i")).code, ErrorCode::kNone);
        EXPECT_EQ(read_native("s.i").planes[0], as16(page.samples));
    }
}

TEST_F(Tiff, an_eight_bit_page_then_a_sixteen_bit_page_of_300_strips) {
    // The second page is narrowed to the first page's eight bits row by row, its offsets taken
    // in two chunks.
    Page first = ramp_page(4, 300, 8, 0);
    Page second = ramp_page(4, 300, 16, 1);
    second.rows_per_strip = 1;
    TiffBytes t;
    add_pages(t, {first, second});
    save("two.tif", t.b);
    ASSERT_EQ(read_tiff(path("two.tif"), path("two.i")).code, ErrorCode::kNone);
    Native n = read_native("two.i");
    ASSERT_EQ(n.planes.size(), 2u);
    // The first page decides the depth of the whole stack, so the maximum stays 255 although the
    // second page has 16-bit samples.
    EXPECT_EQ(n.header.max_value, 255);
    EXPECT_EQ(n.planes[0], as16(first.samples));
    std::vector<std::uint16_t> narrowed;
    // The division drops the low byte: the first sample, 7781, becomes 30.
    for (auto v : second.samples) narrowed.push_back(static_cast<std::uint16_t>(v / 256));
    EXPECT_EQ(n.planes[1], narrowed);
}

TEST_F(Tiff, missing_input_is_cant_open) {
    Error e = read_tiff(path("none.tif"), path("x.i"));
    EXPECT_EQ(e.code, ErrorCode::kCantOpen);
    EXPECT_EQ(e.text, path("none.tif"));
    EXPECT_FALSE(fs::exists(dir / "x.i"));
    e = write_tiff(path("none.i"), path("x.tif"));
    EXPECT_EQ(e.code, ErrorCode::kCantOpen);
    EXPECT_EQ(e.text, path("none.i"));
    EXPECT_FALSE(fs::exists(dir / "x.tif"));
    // A file that can be opened but is no native image must give a different error from a missing
    // one. In both directions the message names the input, and no output appears.
    save("bad.i", Bytes(100, 0));
    e = write_tiff(path("bad.i"), path("x.tif"));
    EXPECT_EQ(e.code, ErrorCode::kNotValidImage);
    EXPECT_EQ(e.text, path("bad.i"));
    EXPECT_FALSE(fs::exists(dir / "x.tif"));
}

}  // namespace

TEST_F(Tiff, a_compressed_page_the_budget_cannot_hold_is_refused_before_it_is_expanded) {
    // 60000 x 60000 bytes declared over a strip of a few LZW codes: the plane is asked of the
    // budget first, so nothing near the declared size is ever decoded.
    const long long before = peak_bytes();
    Page page = ramp_page(8, 8, 8, 0);
    // These tags replace the defaults while the strip keeps its 64 bytes. The declared plane would
    // need 60000 * 60000 = 3.6 billion bytes.
    page.extra = {{256, 4, {60000}}, {257, 4, {60000}}, {259, 3, {5}}};
    TiffBytes t;
    add_pages(t, {page});
    save("big.tif", t.b);
    EXPECT_EQ(read_tiff(path("big.tif"), path("big.i")).code, ErrorCode::kOutOfMemory);
    EXPECT_FALSE(fs::exists(dir / "big.i"));
    // peak_bytes() is a high-water mark, so the difference shows how far this read pushed it up:
    // less than 1 MiB is allowed.
    EXPECT_LT(peak_bytes() - before, 1 << 20);
}

namespace {

// Pages written by libtiff, in the byte order of `mode` ("wl" or "wb" for TIFFOpen): one
// sample of `bits` each, in strips of rows_per_strip rows or in 64 x 64 tiles.
struct LibtiffPage {
    // rows_per_strip is used only when tiled is false; the tiled cases pass 0.
    int width, height, bits, rows_per_strip;
    bool tiled;
    int compression;
    std::vector<std::uint16_t> values;
};

// Without the exclusive-or, 8-bit rows 256 apart would be equal, because y * 13 repeats there
// modulo 256. With y >> 3 mixed in they differ, so a band of rows written to the wrong place is
// noticed in tall pages.
std::vector<std::uint16_t> pattern(int width, int height, int bits, int seed) {
    std::vector<std::uint16_t> v(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            v[std::size_t(y) * width + x] =
                static_cast<std::uint16_t>((x * 7 + y * 13 + seed * 101) ^ (y >> 3)) & (bits == 16 ? 0xffff : 0xff);
    return v;
}

// Returns void so that ASSERT can be used, but a failed ASSERT ends only this function and the
// calling test goes on.
void put_libtiff_pages(const std::string& path, const char* mode, const std::vector<LibtiffPage>& pages) {
    TIFF* t = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(t, nullptr);
    for (const LibtiffPage& p : pages) {
        // The tags are set again for each page, because TIFFWriteDirectory finishes one directory
        // and starts a fresh one. They must be set before the first pixel data of the page is
        // written.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
        const int bytes = p.bits / 8;
        // Cuts a block of rows * across samples starting at (x0, y0) out of the page. Parts beyond
        // the right or bottom edge stay zero, which gives the edge tiles their full size.
        auto sample_rows = [&](int y0, int rows, int x0, int across) {
            std::vector<std::uint8_t> b(static_cast<std::size_t>(rows) * across * bytes);
            for (int k = 0; k < rows && y0 + k < p.height; ++k)
                for (int x = 0; x < across && x0 + x < p.width; ++x) {
                    const std::uint16_t v = p.values[std::size_t(y0 + k) * p.width + x0 + x];
                    std::uint8_t* at = &b[(std::size_t(k) * across + x) * bytes];
                    if (p.bits == 16)
                        std::memcpy(at, &v, 2);  // libtiff takes samples in the machine's order
                    else
                        *at = static_cast<std::uint8_t>(v);
                }
            return b;
        };
        if (p.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 64);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 64);
            for (int ty = 0; ty < p.height; ty += 64)
                for (int tx = 0; tx < p.width; tx += 64) {
                    // libtiff takes whole tiles only. A page 1500 wide needs 24 across, and the
                    // last one holds 1500 - 1472 = 28 real columns, the rest being padding.
                    std::vector<std::uint8_t> tile = sample_rows(ty, 64, tx, 64);
                    ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
                }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rows_per_strip);
            for (int y = 0; y < p.height; ++y) {
                // The rows are handed over in order from the top, as libtiff needs for compressed
                // strips, which it cannot enter at an arbitrary row.
                std::vector<std::uint8_t> row = sample_rows(y, 1, 0, p.width);
                ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
            }
        }
        ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
    TIFFClose(t);
}

}  // namespace

// Pages of 2048 x 2048 make planes of 4 MiB at 8 bits and 8 MiB at 16 bits. The limit of half a
// plane can hold only if rows are passed on in portions, and the pixel comparison shows that the
// portions are put together correctly.
TEST_F(Tiff, pages_are_converted_without_a_block_of_their_whole_plane) {
    // Both readers, every way a page is laid out: the rows reach the native file through a band
    // far smaller than the plane, and they are the page's rows.
    struct Case {
        const char* what;
        const char* mode;
        int bits, rows_per_strip;
        bool tiled;
        int compression;
    } cases[] = {
        {"one uncompressed strip", "wl", 8, 2048, false, COMPRESSION_NONE},
        {"8 KiB uncompressed strips", "wl", 8, 4, false, COMPRESSION_NONE},
        {"Motorola 16-bit strips", "wb", 16, 2, false, COMPRESSION_NONE},
        {"LZW strips", "wl", 8, 8, false, COMPRESSION_LZW},
        {"Deflate 16-bit strips", "wb", 16, 4, false, COMPRESSION_ADOBE_DEFLATE},
        {"PackBits tiles", "wl", 8, 0, true, COMPRESSION_PACKBITS},
    };
    const int width = 2048, height = 2048;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint16_t> values = pattern(width, height, c.bits, 0);
        put_libtiff_pages(path("big.tif"), c.mode,
                          {{width, height, c.bits, c.rows_per_strip, c.tiled, c.compression, values}});
        // The counters are about to be reset, so no block may be in use at this point.
        ASSERT_EQ(block_count(), 0);
        // The reset is needed for each case because the check below compares peak_bytes() itself,
        // not a difference. The current limit is passed back in.
        mem_reset_for_tests(memory_limit());
        ASSERT_EQ(read_tiff(path("big.tif"), path("big.i")).code, ErrorCode::kNone);
        const long long plane = static_cast<long long>(width) * height * (c.bits / 8);
        // Must come before read_native, which allocates a whole plane itself and would raise the
        // peak above this limit.
        EXPECT_LT(peak_bytes(), plane / 2);
        Native n = read_native("big.i");
        ASSERT_EQ(n.planes.size(), 1u);
        EXPECT_TRUE(n.planes[0] == values) << "the pixels differ";
    }
}

TEST_F(Tiff, later_pages_of_other_sizes_are_cut_and_padded_across_the_bands) {
    // A plane of several bands. The later pages are narrower and shorter (the rest of their
    // plane is zero, from inside a band on), wider and taller (cut to the plane), and as wide
    // as the plane but taller or shorter, whose rows are read into place.
    const int width = 1024, height = 2304;
    // The first size fixes the plane for all five pages. The rows_per_strip arrays below run in
    // the same order, and an entry equal to the page's height makes that page a single strip.
    const int sizes[5][2] = {{width, height}, {700, 1500}, {1500, 2600}, {width, 2600}, {width, 1000}};
    struct Case {
        const char* what;
        const char* mode;
        int bits, rows_per_strip[5];
        bool tiled;
        int compression;
    } cases[] = {
        {"uncompressed strips", "wl", 8, {2304, 7, 3, 2600, 1000}, false, COMPRESSION_NONE},
        {"Motorola 16-bit strips", "wb", 16, {5, 1500, 9, 3, 7}, false, COMPRESSION_NONE},
        {"LZW strips", "wl", 8, {16, 7, 2600, 5, 1000}, false, COMPRESSION_LZW},
        {"Deflate tiles", "wl", 8, {0, 0, 0, 0, 0}, true, COMPRESSION_ADOBE_DEFLATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LibtiffPage> pages;
        for (int i = 0; i < 5; ++i)
            pages.push_back({sizes[i][0], sizes[i][1], c.bits, c.rows_per_strip[i], c.tiled, c.compression,
                             pattern(sizes[i][0], sizes[i][1], c.bits, i)});
        put_libtiff_pages(path("pages.tif"), c.mode, pages);
        ASSERT_EQ(read_tiff(path("pages.tif"), path("pages.i")).code, ErrorCode::kNone);
        Native n = read_native("pages.i");
        ASSERT_EQ(n.planes.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // Starts as zeros, so only the area shared by page and plane is copied in. For the
            // page of 700 x 1500, columns from 700 on and rows from 1500 on must be zero in the
            // result; for 1500 x 2600 the excess is dropped.
            std::vector<std::uint16_t> expected(std::size_t(width) * height, 0);
            for (int y = 0; y < std::min(height, pages[i].height); ++y)
                for (int x = 0; x < std::min(width, pages[i].width); ++x)
                    expected[std::size_t(y) * width + x] = pages[i].values[std::size_t(y) * pages[i].width + x];
            EXPECT_TRUE(n.planes[i] == expected) << "the pixels differ";
        }
    }
}
