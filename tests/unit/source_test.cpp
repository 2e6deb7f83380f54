// The bounded source the readers decode through: whatever the mix of byte reads, block reads,
// seeks and positioned reads, it delivers the file's bytes in order, never a byte past the end,
// and says when a read came up short or the disk failed.
#include "formats/source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/faults.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file of n bytes, byte i = (i * 7 + i / 251) & 0xff, so that a byte read from the wrong place
// shows.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

class SourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qz_source_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        fault_disarm();
        fs::remove_all(dir);
    }
    // Opens a file of the given bytes through the platform, as a converter does.
    FileHandle open(const Bytes& bytes) {
        const fs::path p = dir / "in.bin";
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dos_open(p.string(), "rb");
    }
    fs::path dir;
};

constexpr std::size_t kBlock = Source::kBlock;

TEST_F(SourceTest, reads_of_every_size_deliver_the_files_bytes_in_order_and_stop_at_its_end) {
    // Sizes that end inside the first block, on a block boundary and beyond two blocks; steps of
    // one byte, of a few, just under and over a block, and larger than the whole file.
    const std::size_t sizes[] = {0, 1, 100, kBlock, 2 * kBlock + 333};
    const std::size_t steps[] = {1, 3, 255, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock};
    for (std::size_t size : sizes) {
        const Bytes file = pattern(size);
        for (std::size_t step : steps) {
            SCOPED_TRACE("size " + std::to_string(size) + " step " + std::to_string(step));
            FileHandle f = open(file);
            ASSERT_TRUE(f);
            Source in(f.get());
            Bytes got;
            Bytes buf(step);
            for (;;) {
                std::size_t n = 0;
                if (step == 1) {
                    const int peeked = in.peek();
                    const int c = in.get();
                    ASSERT_EQ(peeked, c);
                    if (c >= 0) buf[n++] = static_cast<std::uint8_t>(c);
                } else {
                    n = in.read_some(buf.data(), step);
                }
                got.insert(got.end(), buf.begin(), buf.begin() + static_cast<long>(n));
                ASSERT_EQ(in.tell(), static_cast<long long>(got.size()));
                if (n < step) break;
            }
            EXPECT_EQ(got, file);
            // At the end: nothing more, however it is asked for.
            EXPECT_EQ(in.get(), -1);
            EXPECT_EQ(in.peek(), -1);
            EXPECT_FALSE(in.read(buf.data(), 1));
            const std::uint8_t* bytes = nullptr;
            EXPECT_EQ(in.buffered(&bytes), 0u);
            EXPECT_FALSE(in.failed());
        }
    }
}

TEST_F(SourceTest, a_short_read_delivers_what_there_is_and_says_so) {
    const Bytes file = pattern(kBlock + 50);
    FileHandle f = open(file);
    Source in(f.get());
    Bytes buf(kBlock + 100, 0xEE);
    ASSERT_TRUE(in.seek(kBlock - 10));
    EXPECT_FALSE(in.read(buf.data(), 100));  // 60 bytes are left
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 60), Bytes(file.end() - 60, file.end()));
    EXPECT_EQ(buf[60], 0xEE) << "a byte past the end was stored";
    EXPECT_EQ(in.tell(), static_cast<long long>(file.size()));
    EXPECT_FALSE(in.failed()) << "an end is not a disk error";
}

TEST_F(SourceTest, seeks_and_positioned_reads_land_where_they_are_told) {
    const Bytes file = pattern(3 * kBlock + 77);
    FileHandle f = open(file);
    Source in(f.get());
    EXPECT_EQ(in.size(), static_cast<long long>(file.size()));
    // Offsets inside the block read last, behind it, before it, and positioned reads small and
    // large (a large one goes around the block), interleaved with byte reads.
    struct Step {
        long long offset;
        std::size_t length;
        bool positioned;
    } steps[] = {
        {5, 10, false},
        {2, 1, false},
        {kBlock - 1, 2, false},
        {40, 5, true},
        {kBlock * 2, kBlock + 9, true},
        {kBlock * 2 + 3, 4, false},
        {0, 3 * kBlock + 77, true},
        {kBlock + 1, 1, true},
        {3 * kBlock + 70, 7, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.offset) + " " + std::to_string(s.length));
        Bytes buf(s.length);
        if (s.positioned) {
            ASSERT_TRUE(in.read_at(s.offset, buf.data(), s.length));
        } else {
            ASSERT_TRUE(in.seek(s.offset));
            ASSERT_TRUE(in.read(buf.data(), s.length));
        }
        EXPECT_EQ(buf, Bytes(file.begin() + s.offset, file.begin() + s.offset + static_cast<long>(s.length)));
        // Reading goes on behind what was read.
        const long long next = s.offset + static_cast<long long>(s.length);
        EXPECT_EQ(in.tell(), next);
        EXPECT_EQ(in.get(), next < static_cast<long long>(file.size()) ? file[static_cast<std::size_t>(next)] : -1);
    }
    // Moving on past the end is allowed and reads nothing; a negative offset is refused.
    EXPECT_TRUE(in.seek(static_cast<long long>(file.size()) + 1000));
    EXPECT_EQ(in.get(), -1);
    EXPECT_TRUE(in.skip(-1001));
    EXPECT_EQ(in.get(), file[file.size() - 1]);
    EXPECT_FALSE(in.seek(-1));
    Bytes big(kBlock * 2);
    EXPECT_FALSE(in.read_at(static_cast<long long>(file.size()) - kBlock, big.data(), big.size()));
    EXPECT_FALSE(in.read_at(static_cast<long long>(file.size()) - 1, big.data(), 2));
}

TEST_F(SourceTest, in_file_bounds_offsets_and_lengths_by_the_files_size) {
    FileHandle f = open(pattern(1000));
    Source in(f.get());
    struct Case {
        long long offset, length;
        bool inside;
    } cases[] = {
        {0, 1000, true},  {1000, 0, true}, {999, 1, true},
        {999, 2, false},  {1001, 0, false}, {-1, 1, false},
        {0, -1, false},   {1, 0x7fffffffffffffffLL, false}, {0x7fffffffffffffffLL, 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(in.in_file(c.offset, c.length), c.inside) << c.offset << " " << c.length;
}

TEST_F(SourceTest, a_disk_error_is_told_apart_from_an_end) {
    const Bytes file = pattern(200);
    FileHandle f = open(file);
    Source in(f.get());
    fault_arm(FileOp::read, 1);
    Bytes buf(10);
    EXPECT_FALSE(in.read(buf.data(), buf.size()));
    EXPECT_TRUE(in.failed());
}

}  // namespace
