// Search patterns of the list box: compiled into a list of elements, then matched by trying
// every start position and backtracking over the closures, each failed try remembered.
#include "ui/pattern.h"

#include <cstdint>
#include <vector>

namespace {

// Element codes; literal characters are 1..255 and 0 ends the compiled pattern.
constexpr PatternElement kEndOfPattern = 0;
constexpr PatternElement kAny = 0x100;
constexpr PatternElement kClass = 0x101;
constexpr PatternElement kNegatedClass = 0x102;
constexpr PatternElement kClassEnd = 0x103;
constexpr PatternElement kRange = 0x104;  // followed by its two end characters
constexpr PatternElement kStart = 0x105;
constexpr PatternElement kEnd = 0x106;
constexpr PatternElement kOneOrMore = 0x107;
constexpr PatternElement kZeroOrMore = 0x108;

// The character an escape sequence "\c" stands for.
unsigned char escaped(unsigned char c) {
    switch (c) {
        case 'f': return '\f';
        case 'a': return '\a';
        case '!': return 0x1b;
        case 'b': return '\b';
        case 'r': return '\r';
        case 'n': return '\n';
        case 't': return '\t';
        default: return c;
    }
}

bool at_item_end(const char* item, int pos) { return item[pos] == '\0' || item[pos] == '\n'; }

// Number of elements of the element at p (a class runs to its end code).
int element_size(const PatternElement* p) {
    if (*p == kClass || *p == kNegatedClass) {
        int n = 1;
        while (p[n] != kClassEnd) n += p[n] == kRange ? 3 : 1;
        return n + 1;
    }
    return 1;
}

bool class_contains(const PatternElement* p, unsigned char c) {
    for (int i = 1; p[i] != kClassEnd;) {
        if (p[i] == kRange) {
            if (c >= p[i + 1] && c <= p[i + 2]) return true;
            i += 3;
        } else {
            if (c == p[i]) return true;
            ++i;
        }
    }
    return false;
}

// Whether the one-character element at p matches item[pos] (the item is not at its end).
bool matches_char(const PatternElement* p, const char* item, int pos) {
    unsigned char c = static_cast<unsigned char>(item[pos]);
    switch (*p) {
        case kAny: return true;
        case kClass: return class_contains(p, c);
        case kNegatedClass: return !class_contains(p, c);
        default: return *p == c;
    }
}

// Matching with backtracking over the closures. Each (element, position) pair that failed is
// remembered, so that no pair is tried twice: a pattern of many closures ("a*a*a*a*...") then
// takes time in proportion to its length times the item's, not exponential time.
class Matcher {
public:
    Matcher(const PatternElement* compiled, const char* item) : compiled_(compiled), item_(item) {}

    // Whether the pattern from p matches the item from pos onwards (anchored at pos).
    bool match_here(const PatternElement* p, int pos) {
        ++tries_;
        for (;;) {
            PatternElement e = *p;
            if (e == kEndOfPattern) return true;
            if (e == kStart) {
                if (pos != 0) return false;
                ++p;
                continue;
            }
            if (e == kEnd) {
                if (!at_item_end(item_, pos)) return false;
                ++p;
                continue;
            }
            if (e == kZeroOrMore || e == kOneOrMore) {
                const PatternElement* elem = p + 1;
                const PatternElement* rest = elem + element_size(elem);
                int run = 0;
                while (!at_item_end(item_, pos + run) && matches_char(elem, item_, pos + run)) ++run;
                // Longest run first, then shorter ones.
                for (int n = run; n >= (e == kOneOrMore ? 1 : 0); --n)
                    if (match_remembered(rest, pos + n)) return true;
                return false;
            }
            if (at_item_end(item_, pos) || !matches_char(p, item_, pos)) return false;
            p += element_size(p);
            ++pos;
        }
    }

    long long tries() const { return tries_; }

private:
    bool match_remembered(const PatternElement* p, int pos) {
        if (failed_.empty()) {
            while (!at_item_end(item_, length_)) ++length_;
            elements_ = 0;
            while (compiled_[elements_] != kEndOfPattern) ++elements_;
            failed_.assign(static_cast<std::size_t>(elements_ + 1) * (length_ + 1), 0);
        }
        const std::size_t key = static_cast<std::size_t>(p - compiled_) * (length_ + 1) + pos;
        if (failed_[key]) return false;
        if (match_here(p, pos)) return true;
        failed_[key] = 1;
        return false;
    }

    const PatternElement* compiled_;
    const char* item_;
    int length_ = 0;    // characters of the item before its end
    int elements_ = 0;  // elements of the pattern before its end marker
    std::vector<std::uint8_t> failed_;
    long long tries_ = 0;
};

}  // namespace

bool compile_pattern(const char* text, PatternElement* compiled) {
    int out = 0;
    int last = -1;  // where the element that a closure would apply to starts
    for (int i = 0; text[i] && i < kPatternTextSize; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int start = out;
        switch (c) {
            case '.': compiled[out++] = kAny; break;
            case '^': compiled[out++] = kStart; break;
            case '$': compiled[out++] = kEnd; break;
            case '\\':
                if (text[i + 1] && i + 1 < kPatternTextSize)
                    compiled[out++] = escaped(static_cast<unsigned char>(text[++i]));
                else
                    compiled[out++] = '\\';
                break;
            case '*':
            case '+':
                if (last < 0) {  // nothing to repeat: the character stands for itself
                    compiled[out++] = c;
                    break;
                }
                for (int k = out; k > last; --k) compiled[k] = compiled[k - 1];
                compiled[last] = c == '*' ? kZeroOrMore : kOneOrMore;
                ++out;
                last = -1;
                continue;
            case '[': {
                ++i;
                compiled[out++] = kClass;
                if (text[i] == '^' && i < kPatternTextSize) {
                    compiled[start] = kNegatedClass;
                    ++i;
                }
                bool closed = false;
                for (; text[i] && i < kPatternTextSize; ++i) {
                    unsigned char m = static_cast<unsigned char>(text[i]);
                    if (m == ']') {
                        closed = true;
                        break;
                    }
                    if (m == '\\' && text[i + 1] && i + 1 < kPatternTextSize) m = escaped(static_cast<unsigned char>(text[++i]));
                    if (text[i + 1] == '-' && text[i + 2] && text[i + 2] != ']' && i + 2 < kPatternTextSize) {
                        compiled[out++] = kRange;
                        compiled[out++] = m;
                        compiled[out++] = static_cast<unsigned char>(text[i + 2]);
                        i += 2;
                    } else {
                        compiled[out++] = m;
                    }
                }
                if (!closed) {
                    // An empty class matches no character, so the pattern finds nothing.
                    compiled[0] = kClass;
                    compiled[1] = kClassEnd;
                    compiled[2] = kEndOfPattern;
                    return false;
                }
                compiled[out++] = kClassEnd;
                break;
            }
            default: compiled[out++] = c; break;
        }
        // "^" and "$" take no characters, so they cannot be repeated.
        last = compiled[start] == kStart || compiled[start] == kEnd ? -1 : start;
    }
    compiled[out] = kEndOfPattern;
    return true;
}

bool match_pattern(const char* item, const PatternElement* compiled, long long* tries) {
    Matcher matcher(compiled, item);
    bool found = false;
    for (int s = 0;; ++s) {
        if (matcher.match_here(compiled, s)) {
            found = true;
            break;
        }
        if (at_item_end(item, s)) break;
    }
    if (tries) *tries += matcher.tries();
    return found;
}
