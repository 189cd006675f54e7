// Types the map components share: coordinate frames, localizations, object
// display and highlight styles, the map-change codes, and the table that
// turns a frame into the library's frame code.
#pragma once

#include "zuvedoza.h"

#include <cstdint>

class QColor;
class QRect;
class QString;

// Coordinate frames. The library's own frame codes differ from these
// ordinals: always go through LibraryPlace().
enum TPPLACE : int {
    PP_MAP = 0,      // document units (1/1024 m)
    PP_PICTURE = 1,  // picture pixels at the show scale, origin top-left, y down
    PP_PLANE = 2,    // plane rectangular metres, X north, Y east
    PP_GEO = 3,      // geodetic, radians, B then L
};

// The library's frame code of a frame (MAPPLACE_*): PP_PLANE 1, PP_MAP 2,
// PP_PICTURE 3, PP_GEO 6; 0 for a value that is no frame.
int LibraryPlace(TPPLACE place);
// Whether an integer names a frame.
bool IsPlace(int value);

// A text the library returned (code page 1251); empty for none.
QString MapText(const char* text);

// A rectangle as the library takes it: right and bottom exclusive.
MAPRECT ToMapRect(const QRect& r);

// A colour as the library takes it, 0x00BBGGRR, and back.
uint32_t Bgr(const QColor& color);
QColor FromBgr(uint32_t bgr);

// A coordinate truncated toward zero into an int; values beyond the int
// range (and NaN, as 0) are clamped first, so no cast overflows.
int TruncToInt(double value);

enum TLOCAL : int { L_LINE = 0, L_SQUARE = 1, L_MARK = 2, L_TEXT = 3, L_VECTOR = 4, L_PATTERN = 5 };

// A set of localizations, bit (1 << TLOCAL).
using TLOCALS = uint8_t;
constexpr TLOCALS AllLocals = 0x3F;
constexpr TLOCALS LocalBit(TLOCAL l) { return static_cast<TLOCALS>(1u << l); }

enum TObjectStyle : int { OS_NOVIEW = 0, OS_NORMAL = 1, OS_SELECT = 2 };

enum TObjectStyleSelect : int {
    SEL_USERFUNC = 0,
    SEL_COLOR = 1,
    SEL_LINE = 2,
    SEL_BLINK1 = 3,
    SEL_BLINK2 = 4,
    SEL_OBJUP = 5,
    SEL_OBJUPMODE = 6,
    SEL_BLINK3 = 7,
};

enum TSemanticStyle : int { SS_NODECODE = 0, SS_NORMALDECODE = 1, SS_FULLDECODE = 2 };

enum TPrintMapType : int {
    PT_PRINT = 0,
    PT_PRINTGLASS = 1,
    PT_PRINTCONTOUR = 2,
    PT_PRINTRST = 3,
    PT_PRINTGLASSRST = 4,
    PT_PRINTCONTOURRST = 5,
};

// The codes a view sends to itself, its components and its selections when
// its map changes. Code 5 is not used.
enum TMapChangeCode : int {
    MC_BEFOREPAINT = 0,  // about to draw the map into a device
    MC_AFTERPAINT = 1,   // the map has been drawn
    MC_CLOSING = 2,      // the open document is about to be closed
    MC_OPENED = 3,       // a document has been opened
    MC_SITEADDED = 4,    // a user map has been added
    MC_CHANGED = 6,      // the document or its set of maps changed
    MC_EXTENT = 7,       // the document's extent changed: re-read the picture
};

// Four doubles X1, Y1, X2, Y2 (the library's MAPDFRAME).
using TMapDFrame = MAPDFRAME;
