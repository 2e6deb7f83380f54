/*
 * Tests two text readers: one fills a table with a width, a height, a divisor and rows of
 * integers, the other takes a single line as a string. Each case goes to disk through the fixture,
 * a reader runs on its path, and the test looks at the returned status and the result kept in the
 * fixture. Both readers skip lines that start with #.
 */
#include "formats/kernel_files.h"

#include <fstream>

#include "converter_fixture.h"

// Googletest finds this by argument-dependent lookup, so it stands outside the unnamed namespace.
// The strings must follow the order of the enumerator values, and a value without a string would
// index past the array.
void PrintTo(KernelFile k, std::ostream* os) {
    static const char* const names[] = {"kRead", "kCantOpen", "kBadDimensions", "kMalformed"};
    *os << names[static_cast<int>(k)];
}

namespace {

class KernelFiles : public ConverterTest {
protected:
    // Binary mode keeps CR LF pairs and a missing last line end as given. The stream closes on
    // return, so the text is written out before a reader opens the path.
    std::string put_text(const char* name, const std::string& text) {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
        return path(name);
    }
    KernelFile kernel(const std::string& text) { return read_kernel_file(put_text("k.krn", text), &read); }
    Error filter(const std::string& text) { return read_filter_file(put_text("f.flt", text), &function); }

    KernelTable read;
    std::string function;
};

TEST_F(KernelFiles, kernel_is_read_with_comments_anywhere_and_any_separators) {
    ASSERT_EQ(kernel("# blur\n3\n#h\n2\r\n-16\n# first row\n1 2,3\n#\n4;5:-6 99 junk\n"), KernelFile::kRead);
    EXPECT_EQ(read.width, 3);
    EXPECT_EQ(read.height, 2);
    EXPECT_EQ(read.divisor, -16);
    EXPECT_EQ(read.values[0][0], 1);
    EXPECT_EQ(read.values[0][2], 3);
    EXPECT_EQ(read.values[1][1], 5);
    EXPECT_EQ(read.values[1][2], -6);
}

TEST_F(KernelFiles, dimensions_outside_1_to_15_are_told_apart_from_other_faults) {
    for (const char* text : {"16\n1\n1\n", "3\n0\n1\n", "x\n1\n1\n", "-1\n1\n1\n"})
        EXPECT_EQ(kernel(text), KernelFile::kBadDimensions) << text;
    std::string largest = "15\n15\n1\n";
    // Each row is fourteen ones and then its row number, so a 14 at [14][14] proves that the last
    // row and column are stored.
    for (int i = 0; i < 15; ++i) largest += "1 1 1 1 1 1 1 1 1 1 1 1 1 1 " + std::to_string(i) + "\n";
    ASSERT_EQ(kernel(largest), KernelFile::kRead);
    EXPECT_EQ(read.values[14][14], 14);
}

TEST_F(KernelFiles, other_bad_kernels_are_malformed_and_a_missing_one_cannot_be_opened) {
    // The row's one number is valid; only its length of 131 characters makes it malformed.
    const std::string too_long_row = "1\n1\n1\n1" + std::string(130, ' ') + "\n";
    // 4294967296 is 2^32, which would pass as 0 if cut to 32 bits, and "2\n2\n" ends before the
    // divisor.
    for (const std::string& text : {std::string("3\n1\n1\n1 2\n"),    // row too short
                                    std::string("2\n2\n1\n1 2\n"),    // file ends before the last row
                                    std::string("2\n1\n1\n1 x\n"),    // not a number
                                    std::string("2\n1\n1\n1 2.5\n"),  // not an integer
                                    std::string("1\n1\n1\n4294967296\n"), std::string("2\n2\n"), too_long_row}) {
        EXPECT_EQ(kernel(text), KernelFile::kMalformed) << text;
    }
    EXPECT_EQ(read_kernel_file(path("missing.krn"), &read), KernelFile::kCantOpen);
}

TEST_F(KernelFiles, a_long_comment_line_is_skipped_whole) {
    ASSERT_EQ(kernel("#" + std::string(300, '7') + "\n1\n1\n2\n9\n"), KernelFile::kRead);
    EXPECT_EQ(read.divisor, 2);
    EXPECT_EQ(read.values[0][0], 9);
}

TEST_F(KernelFiles, filter_gives_the_first_line_after_the_comments_exactly) {
    ASSERT_EQ(filter("# low pass\n#\n1/(1+(D/30)^2)\nignored\n").code, ErrorCode::kNone);
    EXPECT_EQ(function, "1/(1+(D/30)^2)");
    ASSERT_EQ(filter("exp(-D)\r\n").code, ErrorCode::kNone);
    EXPECT_EQ(function, "exp(-D)");
    // A last line without a line end keeps its last character.
    ASSERT_EQ(filter("#c\nD/2").code, ErrorCode::kNone);
    EXPECT_EQ(function, "D/2");
    const std::string longest(79, 'D');
    ASSERT_EQ(filter(longest + "\n").code, ErrorCode::kNone);
    EXPECT_EQ(function, longest);
}

TEST_F(KernelFiles, filter_file_without_a_function_line_is_invalid_data_naming_the_file) {
    // 80 characters are one more than the longest line accepted, and the line is refused, not cut.
    for (const std::string& text : {std::string("# only\n# comments\n"), std::string(""), std::string(80, 'D') + "\n"}) {
        const Error e = filter(text);
        EXPECT_EQ(e.code, ErrorCode::kInvalidData) << text;
        EXPECT_EQ(e.text, path("f.flt")) << text;
    }
}

TEST_F(KernelFiles, filter_file_that_cannot_be_opened_names_the_file) {
    const Error e = read_filter_file(path("missing.flt"), &function);
    EXPECT_EQ(e.code, ErrorCode::kCantOpen);
    EXPECT_EQ(e.text, path("missing.flt"));
}

}  // namespace
