// Option commands that change options without reporting anything (the error paths and
// everything that needs the screen are covered by the session tests).
#include "app/commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"

namespace {

// Each test gets its own App, so options changed by one test do not reach the next.
class SetCommand : public ::testing::Test {
protected:
    void run(const char* text) {
        // Gives run_command a writable copy rather than the string literal. Text beyond 199
        // characters would be cut.
        char line[200];
        std::snprintf(line, sizeof line, "%s", text);
        run_command(*app, line);
    }

    std::unique_ptr<App> app = std::make_unique<App>();
    // Must stay declared after app: members are initialised in declaration order, and this one
    // dereferences the pointer.
    Options& options = app->options;
};

}  // namespace

TEST_F(SetCommand, keywords_values_and_abbreviations) {
    struct Case {
        const char* line;
        int Options::*field;
        int expected;
    } cases[] = {
        {"set stack", &Options::stack, 1},
        {"unset stack", &Options::stack, 0},
        {"SET STACK", &Options::stack, 1},
        {"se st", &Options::stack, 1},
        {"unset ba", &Options::backup, 0},
        {"set co", &Options::coordinates, 1},         // co is coordinates, not continuous
        {"set con", &Options::continuous, 1},
        {"unset coordinates", &Options::coordinates, 0},
        {"set keywait", &Options::keywait, 1},
        {"set playbackwards fullscreen", &Options::fullscreen, 1},
        {"set delay 12", &Options::delay, 12},
        {"set delay -3", &Options::delay, -3},
        {"set delay x", &Options::delay, 0},          // text that is not a number reads as 0
        {"set quality 150", &Options::quality, 75},
        {"set quality 80", &Options::quality, 80},
        {"set quality -1", &Options::quality, 75},
        {"set quality 100", &Options::quality, 100},
        {"set quality", &Options::quality, 75},
    };
    // The lines run in order on one App, so each starts from what the previous ones left. "set
    // quality -1" follows 80, which shows that an out-of-range value gives 75 instead of keeping
    // the old setting.
    for (const auto& c : cases) {
        run(c.line);
        EXPECT_EQ(options.*(c.field), c.expected) << c.line;
    }
}

TEST_F(SetCommand, several_keywords_on_one_line) {
    // Clears both options first, so the 1s checked below must come from the next line. There,
    // delay takes 5 as its value and backup is still read as a keyword.
    run("unset stack backup");
    run("set stack delay 5 backup");
    EXPECT_EQ(options.stack, 1);
    EXPECT_EQ(options.delay, 5);
    EXPECT_EQ(options.backup, 1);
    run("set quality 80 stack");
    EXPECT_EQ(options.quality, 80);
    run("unset stack keywait");
    EXPECT_EQ(options.stack, 0);
    EXPECT_EQ(options.keywait, 0);
}

TEST_F(SetCommand, directory_is_set_and_emptied) {
    run("set directory C:\\Data");
    EXPECT_STREQ(options.data_directory, "c:\\data");  // the command line is lower-cased
    // Without a value the directory becomes empty rather than keeping the earlier path.
    run("set di");
    EXPECT_STREQ(options.data_directory, "");
    run("set dir .");
    EXPECT_STREQ(options.data_directory, ".");
}
