// The status line of every operation while it works: the texts and the order in which the
// names and numbers fill them (the session tests cannot see it: it is cleared before the next
// wait for input).
#include "app/operation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

ImageRecord named(const char* name) {
    ImageRecord r;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    return r;
}

}  // namespace

TEST(OperationStatus, names_and_numbers_fill_each_message_in_its_order) {
    const ImageRecord stack = named("stk");
    const ImageRecord image = named("img");
    OperationArgs a;
    a.other = &image;
    a.number = 3;
    struct Case {
        const Operation* op;
        const char* result;
        const char* expected;
    } cases[] = {
        {&kTileOperation, "tile1.i", "Tiling stk => tile1.i..."},
        {&kInsertOperation, "ins2.i", "Inserting img into stk at #3 => ins2.i..."},
        {&kDeleteOperation, "del1.i", "Deleting #3 from stk => del1.i..."},
        {&kSplitOperation, "sp4_", "Splitting stk => sp4_#.i"},
        {&kPasteOperation, "past1.i", "Pasting img into stk => past1.i..."},
        {&kZoomOperation, "stk.01", "zooming stk => stk.01..."},
        {&kScaleOperation, "scale1.i", "Scaling stk..."},
    };
    for (const auto& c : cases) EXPECT_EQ(operation_status(*c.op, stack, a, c.result), c.expected) << c.expected;
}
