#include "formats/kernel_files.h"

#include <fstream>

#include "converter_fixture.h"
#include "app/errors.h"

namespace {

class KernelFiles : public ConverterTest {
protected:
    void TearDown() override {
        free_kernel();
        ConverterTest::TearDown();
    }

    std::string put_text(const char* name, const std::string& text) {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
        return path(name);
    }
    int kernel(const std::string& text) { return load_kernel_file(put_text("k.krn", text).c_str()); }
    int filter(const std::string& text) { return load_filter_file(put_text("f.flt", text).c_str()); }

    void hold_a_kernel() {
        ASSERT_EQ(kernel("1\n1\n1\n5\n"), 0);
        ASSERT_NE(held_kernel(), nullptr);
    }
};

TEST_F(KernelFiles, kernel_is_read_with_comments_anywhere_and_any_separators) {
    ASSERT_EQ(kernel("# blur\n3\n#h\n2\r\n-16\n# first row\n1 2,3\n#\n4;5:-6 99 junk\n"), 0);
    const KernelTable* k = held_kernel();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->width, 3);
    EXPECT_EQ(k->height, 2);
    EXPECT_EQ(k->divisor, -16);
    EXPECT_EQ(k->values[0][0], 1);
    EXPECT_EQ(k->values[0][2], 3);
    EXPECT_EQ(k->values[1][1], 5);
    EXPECT_EQ(k->values[1][2], -6);
}

TEST_F(KernelFiles, bad_dimensions_report_and_drop_the_held_kernel) {
    for (const char* text : {"16\n1\n1\n", "3\n0\n1\n", "x\n1\n1\n", "-1\n1\n1\n"}) {
        hold_a_kernel();
        EXPECT_EQ(kernel(text), 1026) << text;
        EXPECT_EQ(held_kernel(), nullptr) << text;
    }
    std::string largest = "15\n15\n1\n";
    for (int i = 0; i < 15; ++i) largest += "1 1 1 1 1 1 1 1 1 1 1 1 1 1 " + std::to_string(i) + "\n";
    ASSERT_EQ(kernel(largest), 0);
    EXPECT_EQ(held_kernel()->values[14][14], 14);
}

TEST_F(KernelFiles, other_bad_kernels_leave_none_without_a_message) {
    const std::string too_long_row = "1\n1\n1\n1" + std::string(130, ' ') + "\n";
    for (const std::string& text : {std::string("3\n1\n1\n1 2\n"),    // row too short
                                    std::string("2\n2\n1\n1 2\n"),    // file ends before the last row
                                    std::string("2\n1\n1\n1 x\n"),    // not a number
                                    std::string("2\n1\n1\n1 2.5\n"),  // not an integer
                                    std::string("1\n1\n1\n4294967296\n"), std::string("2\n2\n"), too_long_row}) {
        hold_a_kernel();
        EXPECT_EQ(kernel(text), 1) << text;
        EXPECT_EQ(held_kernel(), nullptr) << text;
    }
    hold_a_kernel();
    EXPECT_EQ(load_kernel_file(path("missing.krn").c_str()), 1);
    EXPECT_EQ(held_kernel(), nullptr);
}

TEST_F(KernelFiles, a_long_comment_line_is_skipped_whole) {
    ASSERT_EQ(kernel("#" + std::string(300, '7') + "\n1\n1\n2\n9\n"), 0);
    EXPECT_EQ(held_kernel()->divisor, 2);
    EXPECT_EQ(held_kernel()->values[0][0], 9);
}

TEST_F(KernelFiles, filter_holds_the_first_line_after_the_comments_exactly) {
    ASSERT_EQ(filter("# low pass\n#\n1/(1+(D/30)^2)\nignored\n"), 0);
    EXPECT_STREQ(transfer_function(), "1/(1+(D/30)^2)");
    ASSERT_EQ(filter("exp(-D)\r\n"), 0);
    EXPECT_STREQ(transfer_function(), "exp(-D)");
    // A last line without a line end keeps its last character.
    ASSERT_EQ(filter("#c\nD/2"), 0);
    EXPECT_STREQ(transfer_function(), "D/2");
    const std::string longest(79, 'D');
    ASSERT_EQ(filter(longest + "\n"), 0);
    EXPECT_EQ(transfer_function(), longest);
}

TEST_F(KernelFiles, rejected_filter_file_clears_the_held_function) {
    for (const std::string& text : {std::string("# only\n# comments\n"), std::string(""), std::string(80, 'D') + "\n"}) {
        ASSERT_EQ(filter("D\n"), 0);
        EXPECT_EQ(filter(text), kInvalidData) << text;
        EXPECT_STREQ(transfer_function(), "") << text;
    }
}

TEST_F(KernelFiles, filter_file_that_cannot_be_opened_is_reported_and_changes_nothing) {
    ASSERT_EQ(filter("D\n"), 0);
    EXPECT_EQ(load_filter_file(path("missing.flt").c_str()), kCantOpen);
    EXPECT_STREQ(transfer_function(), "D");
}

}  // namespace
