// Letter case the DOS way: only A-Z and a-z have a case; every other byte is compared by value.
// The one case folding of the program (names of files, images, commands, keys and patterns).
#pragma once

#include <string>

constexpr char to_lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// The same for a key code, which may lie beyond the bytes (the keys that type no character).
constexpr int to_lower_key(int key) { return (key >= 'A' && key <= 'Z') ? key - 'A' + 'a' : key; }
constexpr int to_upper_key(int key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

// Case-insensitive comparison of two whole strings and of their first n characters; the sign
// is that of strcmp.
int str_icmp(const char* a, const char* b);
int str_nicmp(const char* a, const char* b, int n);
bool equal_ignoring_case(const std::string& a, const std::string& b);

// Upper- or lower-cases a string in place; returns it.
char* str_upper(char* s);
char* str_lower(char* s);
std::string lower_copy(std::string s);
std::string upper_copy(std::string s);
