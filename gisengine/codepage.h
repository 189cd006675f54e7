// Code page 1251 at the C boundary, UTF-8 inside (GeoPackage, classifier).
#pragma once

#include <string>
#include <string_view>

namespace gis {

// Text from the boundary (code page 1251) as UTF-8.
std::string Cp1251ToUtf8(std::string_view text);
// UTF-8 text for the boundary; characters code page 1251 lacks become '?'.
std::string Utf8ToCp1251(std::string_view text);

}  // namespace gis
