// Code page 1251, the 8-bit text of the library boundary, and UTF-8, the
// text of everything else (Qt, GeoPackage, JSON, the terminal). The one
// converter the whole program uses.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cp1251 {

// A text that code page 1251 cannot hold: a character it lacks, an embedded
// NUL (the boundary's strings end at the first one) or bytes that are not
// UTF-8. The message is meant for the user.
class EncodeError : public std::runtime_error {
public:
    EncodeError(const std::string& message, char32_t codePoint);
    // The character refused (0 for a NUL, 0xFFFD for bytes that are not UTF-8).
    char32_t CodePoint() const { return codePoint_; }

private:
    char32_t codePoint_;
};

// UTF-8 to code page 1251; throws EncodeError rather than store a stand-in.
std::string FromUtf8(std::string_view utf8);
// The same without the exception: nullopt where FromUtf8 would throw.
std::optional<std::string> TryFromUtf8(std::string_view utf8) noexcept;
// For showing foreign text only (never for storing): each character code
// page 1251 lacks becomes '?'.
std::string FromUtf8Lossy(std::string_view utf8);

// Code page 1251 to UTF-8. Every byte has a character but 0x98, which code
// page 1251 leaves unassigned: it becomes U+FFFD.
std::string ToUtf8(std::string_view text);

}  // namespace cp1251
