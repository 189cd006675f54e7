/*
 * Converts between this code's types and the library's forms: frame ordinals into the library's
 * frame codes, library text from code page 1251, Qt rectangles and colours into the library's
 * rectangles and 0x00BBGGRR colours, and doubles into clamped ints.
 */
#include "maptype.h"

#include "cp1251.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <cmath>
#include <limits>

int LibraryPlace(TPPLACE place)
{
    switch (place) {
    case PP_PLANE: return MAPPLACE_PLANE;
    case PP_MAP: return MAPPLACE_MAP;
    case PP_PICTURE: return MAPPLACE_PICTURE;
    case PP_GEO: return MAPPLACE_GEO;
    }
    // An int cast to TPPLACE that names no enumerator falls out of the switch and gives 0.
    return 0;
}

bool IsPlace(int value)
{
    return value >= PP_MAP && value <= PP_GEO;
}

int TruncToInt(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    // The bounds compare as doubles, and INT_MIN and INT_MAX convert exactly, so 3e9 gives INT_MAX
    // and -3e9 gives INT_MIN, never an out-of-range cast.
    if (value <= lo)
        return std::numeric_limits<int>::min();
    if (value >= hi)
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

QString MapText(const char* text)
{
    return text ? QString::fromStdString(cp1251::ToUtf8(text)) : QString();
}

MAPRECT ToMapRect(const QRect& r)
{
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

uint32_t Bgr(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return uint32_t(rgb.red()) | uint32_t(rgb.green()) << 8 | uint32_t(rgb.blue()) << 16;
}

QColor FromBgr(uint32_t bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}
