#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace gis {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from, bool utf8Input)
      : utf8Input_(utf8Input), cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts the whole text; an input sequence that cannot be converted
  // becomes one '?' and the conversion goes on after it.
  std::string Run(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2 + 4);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[256];
    while (inLeft > 0) {
      char* o = buffer;
      size_t oLeft = sizeof buffer;
      size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
      out.append(buffer, o - buffer);
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: skip one byte of input (a whole UTF-8 sequence
        // when the input is UTF-8) and mark the place.
        size_t skip = 1;
        if (utf8Input_) {
          while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        }
        in += skip;
        inLeft -= skip;
        out.push_back('?');
      }
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return out;
  }

 private:
  bool utf8Input_;
  iconv_t cd_;
};

}  // namespace

std::string Cp1251ToUtf8(std::string_view text) {
  thread_local Converter c("UTF-8", "CP1251", false);
  return c.Run(text);
}

std::string Utf8ToCp1251(std::string_view text) {
  thread_local Converter c("CP1251", "UTF-8", true);
  return c.Run(text);
}

}  // namespace gis
