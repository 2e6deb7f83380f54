// The expression evaluator of the macro language: floating-point arithmetic with functions and
// named values. Every text yields a number; no error is ever reported.
#pragma once

#include <functional>
#include <string>

// Most named values the program keeps; they live as long as the program runs.
constexpr int kMaxNamedValues = 100;
// Longest name a named value may have.
constexpr int kMaxValueName = 127;
// Most tokens one text may become, the end token included.
constexpr int kMaxExprTokens = 256;

// The question for the value of a name met for the first time (a batch run, which cannot
// answer it, gives one that ends the run).
using ValuePrompt = std::function<double(const char* name)>;

// The named values of a program run, shared by every macro and expression.
class NamedValues {
public:
    // Updates the value of that name or adds it: 1 updated, 0 added, 2 when the table is full
    // or the name cannot be stored (empty or longer than kMaxValueName); the value is then
    // dropped.
    int set(const char* name, double value);
    // Index of a name in the table; an unknown name is asked for (the value prompt) and added.
    // -1 when it cannot be added.
    int lookup(const char* name);
    double at(int index) const { return table_[index].value; }
    // The value stored under a name; false when the name is unknown (nothing is asked).
    bool get(const char* name, double* value) const;
    // The default prompt writes "value for %s: " to standard output and reads one line from
    // standard input; null restores it.
    void set_prompt(ValuePrompt prompt);

private:
    struct NamedValue {
        std::string name;
        double value = 0;
    };
    int find(const char* name) const;

    NamedValue table_[kMaxNamedValues];
    int count_ = 0;
    ValuePrompt prompt_ = nullptr;
};

// Tokenizes and evaluates text. A malformed text (a binary operator where an operand belongs,
// unbalanced parentheses, a function without its parenthesis, two operands in a row, more than
// kMaxExprTokens tokens, a new name when the table is full) evaluates to 0.
double evaluate_expression(NamedValues& values, const char* text);
inline int set_named_value(NamedValues& values, const char* name, double value) { return values.set(name, value); }
