// The expression evaluator: a tokenizer with the implicit multiplications of the macro
// language, then recursive descent over the tokens.
#include "app/expressions.h"

#include "base/strings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr double kPi = 3.141592653589793;
// What a division by exactly zero gives, whatever the dividend.
constexpr double kDivisionByZero = 1e300;

// ---- named values --------------------------------------------------------------------------

bool storable_name(const char* name) {
    if (!name || !*name) return false;
    return std::strlen(name) <= static_cast<std::size_t>(kMaxValueName);
}

// One line of at most 19 characters from standard input, read as a decimal number; text that
// is not a number gives 0. The rest of a longer line is discarded.
double ask_on_console(const char* name) {
    std::printf("value for %s: ", name);
    std::fflush(stdout);
    char line[20] = "";
    if (!std::fgets(line, sizeof line, stdin)) return 0;
    std::size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
        line[n - 1] = 0;
    } else {
        int c;
        // Without this the rest of the line would answer the next question. A line of exactly 19
        // characters leaves just its newline behind, which is taken here too.
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
    return std::strtod(line, nullptr);
}

// ---- functions -----------------------------------------------------------------------------

double sinc(double x) { return x == 0 ? 1 : std::sin(kPi * x) / (kPi * x); }
// The value at 0 is the limit of sin(x)/x, chosen apart because the division would be 0/0; sinc
// does the same.
double sa(double x) { return x == 0 ? 1 : std::sin(x) / x; }
double rect(double x) { return (x >= -0.5 && x <= 0.5) ? 1 : 0; }
double ustep(double x) { return x >= 0 ? 1 : 0; }
double delta(double x) { return x == 0 ? 1 : 0; }
double square(double x) { return std::sin(x) >= 0 ? 1 : -1; }
// asin(sin(x)) runs between -pi/2 and pi/2, so the factor brings the wave to -1..1: x = pi/2 gives
// 1.
double triangle(double x) { return (2 / kPi) * std::asin(std::sin(x)); }
// The wrappers from here on have one signature each, which lets the table take their addresses;
// the std functions are overloaded.
double cosh_(double x) { return std::cosh(x); }
double sinh_(double x) { return std::sinh(x); }
double tanh_(double x) { return std::tanh(x); }
double sin_(double x) { return std::sin(x); }
double cos_(double x) { return std::cos(x); }
// The language's log is to base 10 and its ln the natural one: log(100) is 2.
double log_(double x) { return std::log10(x); }
double exp_(double x) { return std::exp(x); }
double ln_(double x) { return std::log(x); }
double sqrt_(double x) { return std::sqrt(x); }
double acos_(double x) { return std::acos(x); }
double asin_(double x) { return std::asin(x); }
double atan_(double x) { return std::atan(x); }

using Function = double (*)(double);

struct FunctionEntry {
    // In lower case, since function_at lowers only the letters of the text.
    const char* name;
    Function fn;
};

// Scanned in this order: a longer name must come before a shorter one it begins with
// ("sinh" and "sinc" before "sin"), since a name matches over its own length.
const FunctionEntry kFunctions[] = {
    {"cosh", cosh_}, {"sinh", sinh_},   {"tanh", tanh_},       {"sinc", sinc},   {"sin", sin_},
    {"cos", cos_},   {"log", log_},     {"exp", exp_},         {"sa", sa},       {"ln", ln_},
    {"rect", rect},  {"ustep", ustep},  {"delta", delta},      {"sqrt", sqrt_},  {"square", square},
    {"triangle", triangle}, {"acos", acos_}, {"asin", asin_}, {"atan", atan_},
};

// The function whose name the text begins with (letter case ignored), or null.
const FunctionEntry* function_at(const char* p) {
    for (const FunctionEntry& f : kFunctions) {
        std::size_t n = std::strlen(f.name);
        std::size_t k = 0;
        while (k < n && p[k] && to_lower_ascii(p[k]) == f.name[k]) ++k;
        if (k == n) return &f;
    }
    return nullptr;
}

// ---- tokenizer -----------------------------------------------------------------------------

enum class Kind { Number, Function, Plus, Minus, Times, Divide, Power, Parallel, Open, Close, End, Variable };

struct ExprToken {
    Kind kind = Kind::End;
    double value = 0;      // numbers
    Function fn = nullptr;  // functions
    int variable = 0;      // variables: index in the table
};

struct TokenList {
    ExprToken tokens[kMaxExprTokens];
    int count = 0;
    bool failed = false;  // too many tokens, or a name the table could not take

    // A refused token is dropped and sets failed, which ends the tokenizer's loop. With a place
    // held back for it, the End token that stops the evaluator still fits in a full list.
    bool add(ExprToken t) {
        // The last place is kept for the end token.
        if (count >= kMaxExprTokens - 1 && t.kind != Kind::End) {
            failed = true;
            return false;
        }
        tokens[count++] = t;
        return true;
    }
    bool add(Kind k) {
        ExprToken t;
        t.kind = k;
        return add(t);
    }
    bool add_number(double v) {
        ExprToken t;
        t.kind = Kind::Number;
        t.value = v;
        return add(t);
    }
    Kind previous() const { return count ? tokens[count - 1].kind : Kind::End; }
};

// Digits do not end a name, so x2 is one variable, and neither does a single "|".
bool ends_name(const char* p) {
    char c = *p;
    return c == 0 || c == '*' || c == '/' || c == '+' || c == '-' || c == '(' || c == ')' || c == '^' ||
           c == ' ' || c == '\t' || (c == '|' && p[1] == '|');
}

// The characters of a number: digits, points, an e or E followed by a digit or a sign, and a
// sign directly after such an exponent letter. Returns the length taken.
std::size_t number_length(const char* p) {
    std::size_t n = 0;
    for (;;) {
        char c = p[n];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            ++n;
        } else if ((c == 'e' || c == 'E') &&
                   (std::isdigit(static_cast<unsigned char>(p[n + 1])) || p[n + 1] == '+' || p[n + 1] == '-')) {
            // The look-ahead keeps an exponent apart from a function: in 2e-3 all four characters
            // are taken, in 2exp(1) only the 2, and exp follows as a function.
            ++n;
            if (p[n] == '+' || p[n] == '-') ++n;
        } else {
            return n;
        }
    }
}

void tokenize_expression(NamedValues& values, const char* text, TokenList* list) {
    const char* p = text;
    if (*p == '-') {
        // A leading minus becomes a multiplication by -1, which binds more loosely than "^": -2^2
        // is -1*2^2 = -4.
        list->add_number(-1);
        list->add(Kind::Times);
        ++p;
    }
    while (!list->failed) {
        char c = *p;
        if (c == 0) {
            list->add(Kind::End);
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            if (list->previous() == Kind::Variable) list->add(Kind::Times);
            std::size_t n = number_length(p);
            // Converted from the taken characters only, so that "0x1" is not read as hexadecimal.
            std::string digits(p, n);
            list->add_number(std::strtod(digits.c_str(), nullptr));
            p += n;
            continue;
        }
        // Besides the start of the text, only a minus right after "(" is a sign; anywhere else it
        // becomes a Minus token.
        if (c == '-' && list->previous() == Kind::Open) {
            list->add_number(-1);
            list->add(Kind::Times);
            ++p;
            continue;
        }
        switch (c) {
        case ' ':
        case '\t': ++p; continue;
        case '+': list->add(Kind::Plus); ++p; continue;
        case '-': list->add(Kind::Minus); ++p; continue;
        case '*': list->add(Kind::Times); ++p; continue;
        case '/': list->add(Kind::Divide); ++p; continue;
        case '^': list->add(Kind::Power); ++p; continue;
        case '(': list->add(Kind::Open); ++p; continue;
        case ')': list->add(Kind::Close); ++p; continue;
        default: break;
        }
        if (c == '|' && p[1] == '|') {
            list->add(Kind::Parallel);
            p += 2;
            continue;
        }
        if (c == 'P' && p[1] == 'I') {
            list->add_number(kPi);
            p += 2;
            continue;
        }
        // A number or ")" before a function or a name multiplies without a sign being written. The
        // inserted token is an ordinary Times, so 1/2x is (1/2)*x, which is 2 for x = 4, and 2^2x
        // is (2^2)*x.
        bool after_operand = list->previous() == Kind::Number || list->previous() == Kind::Close;
        if (const FunctionEntry* f = function_at(p)) {
            if (after_operand) list->add(Kind::Times);
            ExprToken t;
            t.kind = Kind::Function;
            t.fn = f->fn;
            list->add(t);
            p += std::strlen(f->name);
            continue;
        }
        // The characters that end a name have all been dealt with above, so the name has at least
        // one character and the loop moves on.
        const char* start = p;
        while (!ends_name(p)) ++p;
        std::string name(start, p);
        if (after_operand) list->add(Kind::Times);
        // Checked before the lookup, which may ask the user for a value that a refused expression
        // would not use.
        if (list->failed) return;
        int index = values.lookup(name.c_str());
        if (index < 0) {
            list->failed = true;
            return;
        }
        ExprToken t;
        t.kind = Kind::Variable;
        t.variable = index;
        list->add(t);
    }
}

// ---- evaluation ----------------------------------------------------------------------------

class Evaluator {
public:
    // Each level calls the next tighter one: expression, term, factor, primary, and group leads
    // back to expression. In 2+3*4^2 the power gives 16, the product 48 and the sum 50.
    Evaluator(const NamedValues& values, const TokenList& list) : values_(values), list_(list) {}

    double run() {
        double v = expression();
        // Tokens left over after a complete expression, such as the ")" in "1)", make the whole
        // text wrong. The caller cannot tell the resulting 0 from a computed one.
        if (peek() != Kind::End) bad_ = true;
        return bad_ ? 0 : v;
    }

private:
    Kind peek() const { return list_.tokens[pos_].kind; }
    // The end token is never passed, so peek always stays inside the list.
    const ExprToken& take() {
        const ExprToken& t = list_.tokens[pos_];
        if (t.kind != Kind::End) ++pos_;
        return t;
    }

    double expression() {
        double v = term();
        // The loop groups from the left: 10-4-3 is (10-4)-3 = 3.
        while (!bad_ && (peek() == Kind::Plus || peek() == Kind::Minus)) {
            bool plus = take().kind == Kind::Plus;
            double r = term();
            v = plus ? v + r : v - r;
        }
        return v;
    }

    double term() {
        double v = factor();
        while (!bad_ && (peek() == Kind::Times || peek() == Kind::Divide)) {
            bool times = take().kind == Kind::Times;
            double r = factor();
            if (times)
                v *= r;
            else
                v = r == 0 ? kDivisionByZero : v / r;
        }
        return v;
    }

    // "^" and "||" group from the right: 2^3^2 is 2^(3^2).
    double factor() {
        double v = primary();
        if (bad_) return 0;
        if (peek() == Kind::Power) {
            take();
            // The exponent is a whole factor and so takes in a following "||" too: 2^1||1 is
            // 2^(1||1) = 2^0.5.
            return std::pow(v, factor());
        }
        if (peek() == Kind::Parallel) {
            take();
            double r = factor();
            // "||" gives v*r/(v+r): 6||3 is 18/9 = 2. Operands that cancel out, or two zeros,
            // would divide by zero and get the fixed value instead.
            double sum = v + r;
            return sum == 0 ? kDivisionByZero : v * r / sum;
        }
        return v;
    }

    double primary() {
        const ExprToken& t = take();
        switch (t.kind) {
        case Kind::Number: return t.value;
        case Kind::Variable: return values_.at(t.variable);
        case Kind::Open: return group();
        case Kind::Function: {
            Function fn = t.fn;
            // The argument must stand in parentheses: "sin 2" is an error, not sin(2).
            if (take().kind != Kind::Open) {
                bad_ = true;
                return 0;
            }
            double v = group();
            return bad_ ? 0 : fn(v);
        }
        default: bad_ = true; return 0;
        }
    }

    // The rest of a parenthesised group, after its "(".
    double group() {
        double v = expression();
        // After an error no further token is taken. A missing ")" shows up here as the End token
        // and makes the result 0.
        if (bad_ || take().kind != Kind::Close) bad_ = true;
        return v;
    }

    const NamedValues& values_;
    const TokenList& list_;
    // The position and the error mark are shared by all levels. The mark is not reset: once it is
    // set the loops stop and run gives 0, whatever the levels return.
    int pos_ = 0;
    bool bad_ = false;
};

}  // namespace

double evaluate_expression(NamedValues& values, const char* text) {
    TokenList list;
    // Names get their values in this pass, so questions to the user come before the calculation,
    // in the order of the text. Null or empty text yields only the End token, which primary
    // rejects, so the result is 0.
    tokenize_expression(values, text ? text : "", &list);
    if (list.failed) return 0;
    return Evaluator(values, list).run();
}

int NamedValues::find(const char* name) const {
    for (int i = 0; i < count_; ++i)
        if (table_[i].name == name) return i;
    return -1;
}

// Returns 0 for a new name, 1 for a changed value and 2 when the name or a full table refuses it.
int NamedValues::set(const char* name, double value) {
    if (!storable_name(name)) return 2;
    int i = find(name);
    if (i >= 0) {
        table_[i].value = value;
        return 1;
    }
    // Checked after the search, so a full table still lets its existing names change.
    if (count_ >= kMaxNamedValues) return 2;
    table_[count_].name = name;
    table_[count_].value = value;
    ++count_;
    return 0;
}

// Gives the name's index, or -1 when it cannot be stored. An unknown name is asked for and then
// kept, so x+x asks once.
int NamedValues::lookup(const char* name) {
    if (!storable_name(name)) return -1;
    int i = find(name);
    if (i >= 0) return i;
    // Checked before asking, so that nobody types a value that cannot be stored.
    if (count_ >= kMaxNamedValues) return -1;
    double v = prompt_ ? prompt_(name) : ask_on_console(name);
    if (set(name, v) == 2) return -1;
    return find(name);
}

bool NamedValues::get(const char* name, double* value) const {
    // Unlike lookup, this asks for nothing: a missing or null name gives false and leaves *value
    // untouched.
    int i = name ? find(name) : -1;
    if (i < 0) return false;
    *value = table_[i].value;
    return true;
}

// An empty prompt brings lookup back to the console question.
void NamedValues::set_prompt(ValuePrompt prompt) { prompt_ = std::move(prompt); }
