/*
 * Compares and converts text byte by byte through the header's two ASCII helpers, whatever the
 * locale.
 */
#include "base/strings.h"

namespace {

// Going through unsigned char makes byte 0xE9 count as 233, not -23, where char is signed, so it
// sorts after the letters as in strcmp.
int fold(char c) { return static_cast<unsigned char>(to_lower_ascii(c)); }

}  // namespace

int str_nicmp(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        int ca = fold(a[i]);
        int cb = fold(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both strings end here together; going on would read past their terminators.
        if (ca == 0) return 0;
    }
    return 0;
}

int str_icmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = fold(*a);
        int cb = fold(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    // Equal lengths keep b[i] in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
    return true;
}

char* str_upper(char* s) {
    for (char* p = s; *p; ++p) *p = to_upper_ascii(*p);
    return s;
}

char* str_lower(char* s) {
    for (char* p = s; *p; ++p) *p = to_lower_ascii(*p);
    return s;
}

std::string lower_copy(std::string s) {
    for (char& c : s) c = to_lower_ascii(c);
    return s;
}

std::string upper_copy(std::string s) {
    for (char& c : s) c = to_upper_ascii(c);
    return s;
}
