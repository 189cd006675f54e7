#include "cp1251.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace cp1251 {
namespace {

// One iconv descriptor per thread and direction, reset after every text.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts as far as it can; returns false at the first sequence that
    // cannot be converted, leaving `in` at it. `out` receives what was done.
    bool Run(std::string_view& in, std::string& out)
    {
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        bool ok = true;
        while (left > 0) {
            char buffer[512];
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (r == static_cast<size_t>(-1) && errno != E2BIG) {
                ok = false;
                break;
            }
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        in = std::string_view(src, left);
        return ok;
    }

private:
    iconv_t cd_;
};

Iconv& Encoder()
{
    thread_local Iconv encoder("CP1251", "UTF-8");
    return encoder;
}

Iconv& Decoder()
{
    thread_local Iconv decoder("UTF-8", "CP1251");
    return decoder;
}

// Length of the UTF-8 sequence at the front of `text` and its code point;
// (1, U+FFFD) for a byte that does not start a valid sequence.
std::pair<size_t, char32_t> FirstCharacter(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size())
        return {1, 0xFFFD};
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {1, 0xFFFD};
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    return {length, cp};
}

std::string Describe(std::string_view character, char32_t cp)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    if (cp == 0)
        return "Текст содержит нулевой символ, которого не может быть в строке";
    if (cp == 0xFFFD && character.size() == 1)
        return "Текст не в кодировке UTF-8";
    return "Символа «" + std::string(character) + "» (" + code + ") нет в кодировке 1251";
}

// Encodes `utf8`; for each character code page 1251 lacks calls
// refuse(character, code point), which either throws or appends a stand-in.
// ASCII without NUL: the same bytes in both encodings. Most of what crosses
// the boundary (numbers, times, codes) is, and needs no converter.
bool PlainAscii(std::string_view text)
{
    for (const char c : text)
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

template <class Refuse>
std::string Encode(std::string_view utf8, Refuse&& refuse)
{
    if (PlainAscii(utf8))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t nul = utf8.find('\0', pos);
        const size_t end = nul == std::string_view::npos ? utf8.size() : nul;
        std::string_view part = utf8.substr(pos, end - pos);
        if (Encoder().Run(part, out)) {
            if (nul == std::string_view::npos)
                break;
            refuse(out, utf8.substr(nul, 1), U'\0');
            pos = nul + 1;
            continue;
        }
        // `part` now starts at what could not be converted.
        const size_t at = end - part.size();
        const auto [length, cp] = FirstCharacter(part);
        refuse(out, utf8.substr(at, length), cp);
        pos = at + length;
    }
    return out;
}

}  // namespace

EncodeError::EncodeError(const std::string& message, char32_t codePoint)
    : std::runtime_error(message), codePoint_(codePoint)
{
}

std::string FromUtf8(std::string_view utf8)
{
    return Encode(utf8, [](std::string&, std::string_view character, char32_t cp) {
        throw EncodeError(Describe(character, cp), cp);
    });
}

std::optional<std::string> TryFromUtf8(std::string_view utf8) noexcept
{
    try {
        return FromUtf8(utf8);
    } catch (...) {
        return std::nullopt;
    }
}

std::string FromUtf8Lossy(std::string_view utf8)
{
    return Encode(utf8, [](std::string& out, std::string_view, char32_t) { out.push_back('?'); });
}

std::string ToUtf8(std::string_view text)
{
    if (PlainAscii(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    while (!text.empty()) {
        if (Decoder().Run(text, out))
            break;
        out += "\xEF\xBF\xBD";  // U+FFFD for the unassigned 0x98
        text.remove_prefix(1);
    }
    return out;
}

}  // namespace cp1251
