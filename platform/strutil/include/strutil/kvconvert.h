// Small string helpers of the procedural modules: in-place trimming, a prefix
// test, bytes <-> hexadecimal text, and checked decimal conversions.
//
// The kv_is* checks accept a string only when the whole of it is one number
// that fits the type (int32/uint32 ranges, also where long is 64 bits). The
// kv_to* conversions require their check to hold and assert otherwise, so
// callers test first.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

char* kv_rstrip(char* str);
char* kv_strip(char* str);
int kv_starts_with(const char* s, const char* prefix);

char* kv_byte2hex(char* dest, size_t destsize, const void* src, size_t n);
// Reads n hex digits (n even) into n/2 bytes plus a NUL. Returns dest, or
// null when src ends before n digits.
char* kv_hex2byte(void* dest, size_t destsize, const char* src, size_t n);

int kv_isdouble(const char* s);
int kv_isint(const char* s);
int kv_islong(const char* s);
int kv_isuint(const char* s);
int kv_isulong(const char* s);

int32_t kv_toint(const char* s);
int32_t kv_tolong(const char* s);
uint32_t kv_touint(const char* s);
uint32_t kv_toulong(const char* s);
double kv_todouble(const char* s);
}
