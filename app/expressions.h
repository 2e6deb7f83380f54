// The expression evaluator of the macro language: floating-point arithmetic with functions and
// named values. Every text yields a number; no error is ever reported.
#pragma once

// Most named values the program keeps; they live as long as the program runs.
constexpr int kMaxNamedValues = 100;
// Longest name a named value may have.
constexpr int kMaxValueName = 127;
// Most tokens one text may become, the end token included.
constexpr int kMaxExprTokens = 256;

// Tokenizes and evaluates text. A malformed text (a binary operator where an operand belongs,
// unbalanced parentheses, a function without its parenthesis, two operands in a row, more than
// kMaxExprTokens tokens, a new name when the table is full) evaluates to 0.
double evaluate_expression(const char* text);

// Updates the value of that name or adds it: 1 updated, 0 added, 2 when the table is full or
// the name cannot be stored (empty or longer than kMaxValueName); the value is then dropped.
int set_named_value(const char* name, double value);

// Index of a name in the table; an unknown name is asked for (the value prompt) and added.
// -1 when it cannot be added.
int lookup_variable(const char* name);

// The value stored under a name; false when the name is unknown (nothing is asked).
bool named_value(const char* name, double* value);

// The question for the value of a name met for the first time. The default writes
// "value for %s: " to standard output and reads one line from standard input.
using ValuePrompt = double (*)(const char* name);
void set_value_prompt(ValuePrompt prompt);  // null restores the default

// Forgets every named value (tests start from an empty table).
void reset_named_values_for_tests();
