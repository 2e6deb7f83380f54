// The expression evaluator: precedence, implicit multiplication, functions, named values and
// what malformed texts give.
#include "app/expressions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

constexpr double kPi = 3.141592653589793;

// Counts survive from one test to the next unless cleared, so SetUp empties the map. A name never
// asked for has no entry, and looking it up with [] would add one with count 0.
std::map<std::string, int> asked;  // names the prompt was asked for, and how often

// Stands in for the user. 7 differs from the preset x, y and D, so a bare name giving 7 shows that
// its value came through here.
double answer_seven(const char* name) {
    ++asked[name];
    return 7;
}

class Expressions : public ::testing::Test {
protected:
    void SetUp() override {
        asked.clear();
        values.set_prompt(answer_seven);
        // These three names take the first three places of the table; the test that fills the
        // table counts on that number.
        set_named_value(values, "x", 3);
        set_named_value(values, "y", 4);
        set_named_value(values, "D", 5);
    }

    double evaluate(const char* text) { return evaluate_expression(values, text); }
    int set(const char* name, double value) { return set_named_value(values, name, value); }

    NamedValues values;
};

struct Case {
    const char* text;
    double value;
};

TEST_F(Expressions, values_follow_precedence_grouping_and_the_function_table) {
    const double e = std::exp(1.0);
    // The values are chosen so that another grouping gives another result. 3-1||4+8 is 3 -
    // 1*4/(1+4) + 8 = 10.2, so || binds tighter than + and -. x||y*2 is (12/7)*2, not 3||8 =
    // 24/11. 2^3^2 is 2^9 = 512, grouped from the right, while 8/2/2 goes from the left. Division
    // by zero gives 1e300 whatever the sign of the numerator.
    const Case cases[] = {
        {"1+2*3", 7},
        {"-x^2", -9},
        {"(-x)^2", 9},
        {"sqrt(x^2+y^2)", 5},
        {"2x", 6},
        {"x 2", 6},  // a variable before a number multiplies
        {"x||y*2", 24.0 / 7},
        {"exp(-D^2/200)", std::exp(-0.125)},
        {"1/(1+(D/30)^2)", 36.0 / 37},
        {"SIN(0)+1", 1},
        {"1.5e-1+1", 1.15},
        {"2E+1", 20},
        {"2^3^2", 512},
        {"10-2-3", 5},
        {"8/2/2", 2},
        {"1-7^1-3", -9},
        {"3-1||4+8", 10.2},
        {"2||2", 1},
        {"3||4", 12.0 / 7},
        {"2*exp(1)-1", 2 * e - 1},
        {"exp(1)^2", e * e},
        {"2sin(PI/2)", 2},
        {"(2)sqrt(16)", 8},
        {"(2)x", 6},
        {"x/0", 1e300},
        {"-1/0", 1e300},
        {"0/0", 1e300},
        {"PI", kPi},
        {"log(1000)", 3},
        {"ln(exp(2))", 2},
        {"cosh(0)+sinh(0)+tanh(0)", 1},
        {"acos(1)+asin(0)+atan(0)", 0},
        {"rect(-0.5)", 1},
        {"rect(0.5)", 1},
        {"rect(0.5000001)", 0},
        {"ustep(0)", 1},
        {"ustep(-0.1)", 0},
        {"delta(0)", 1},
        {"delta(1)", 0},
        {"sinc(0)", 1},
        {"sinc(0.5)", 2 / kPi},
        {"sa(0)", 1},
        {"sa(PI/2)", 2 / kPi},
        {"square(0)", 1},
        {"square(-1)", -1},
        {"triangle(0)", 0},
        {"triangle(PI/2)", 1},
        {"triangle(3*PI/2)", -1},
    };
    for (const Case& c : cases) {
        // The tolerance is relative above 1 and absolute below it: an expected 0 may be off by
        // 1e-12, an expected 1e300 by 1e288.
        EXPECT_NEAR(evaluate(c.text), c.value, 1e-12 * std::fmax(1, std::fabs(c.value))) << c.text;
    }
}

TEST_F(Expressions, a_leading_binary_operator_and_malformed_texts_give_zero) {
    // A minus sign is accepted at the start or after a parenthesis, but not after another
    // operator, hence 2^-1 and 2*-1 here. A number directly before another number, a parenthesis
    // or PI does not multiply, though 2x does.
    const char* const texts[] = {"*2", "+2", "^2", "", "sin 3", "(1+2", "1+2)", "2 3", "2(3)", "2PI", "2^-1", "2*-1"};
    for (const char* t : texts) EXPECT_EQ(evaluate(t), 0) << t;
}

TEST_F(Expressions, a_new_name_is_asked_for_once_and_kept) {
    EXPECT_EQ(evaluate("pi"), 7);  // lower case is a variable, not the constant
    // The answer given for the line above is now stored, so this is 7 + 1 without a second
    // question.
    EXPECT_EQ(evaluate("pi+1"), 8);
    EXPECT_EQ(asked["pi"], 1);
    // x2 is one name; in salt the function sa is taken first and lt is a new name.
    EXPECT_EQ(evaluate("x2"), 7);
    // The result is 0 because sa has no parenthesis after it, yet lt has already been asked for by
    // then, as the count below shows.
    EXPECT_EQ(evaluate("salt"), 0);
    EXPECT_EQ(asked["x2"], 1);
    EXPECT_EQ(asked["lt"], 1);
    EXPECT_EQ(asked.count("salt"), 0u);
    EXPECT_EQ(asked.count("x"), 0u);
}

TEST_F(Expressions, named_values_are_updated_added_and_refused_past_the_table) {
    // The result tells what happened: 1 is an existing name updated, 0 a new name added, 2 a
    // refusal.
    EXPECT_EQ(set("x", 10), 1);
    EXPECT_EQ(evaluate("x"), 10);
    EXPECT_EQ(set("X", 1), 0);  // names are case-sensitive
    EXPECT_EQ(set("", 1), 2);
    EXPECT_EQ(set(std::string(kMaxValueName + 1, 'n').c_str(), 1), 2);
    // x, y and D from SetUp and the X added above hold four places, so counting from 4 fills the
    // table exactly and each of these calls must still add.
    for (int i = 4; i < kMaxNamedValues; ++i) EXPECT_EQ(set(("v" + std::to_string(i)).c_str(), i), 0);
    EXPECT_EQ(set("one_too_many", 1), 2);
    double v = 0;
    EXPECT_FALSE(values.get("one_too_many", &v));
    // A new name in a text cannot be added either: the text is refused, nothing is asked.
    EXPECT_EQ(evaluate("1+newname"), 0);
    EXPECT_EQ(asked.count("newname"), 0u);
    // A full table refuses new names only; a name already in it can still be changed.
    EXPECT_EQ(set("v50", -2), 1);
    EXPECT_EQ(evaluate("v50*2"), -4);
}

TEST_F(Expressions, a_text_of_more_tokens_than_the_list_holds_is_refused) {
    std::string at_limit = "1";
    for (int i = 0; i < (kMaxExprTokens - 2) / 2; ++i) at_limit += "+1";  // 255 tokens and the end
    // Each round adds two tokens, so 127 rounds make 1 + 2*127 = 255 tokens, and the sum is 127 +
    // 1 = 128.
    EXPECT_EQ(evaluate(at_limit.c_str()), (kMaxExprTokens - 2) / 2 + 1);
    std::string beyond = at_limit + "+1";
    EXPECT_EQ(evaluate(beyond.c_str()), 0);
    std::string huge(100000, '(');
    EXPECT_EQ(evaluate(huge.c_str()), 0);
}

}  // namespace
