#include "maptype.h"

int LibraryPlace(TPPLACE place)
{
    switch (place) {
    case PP_PLANE: return MAPPLACE_PLANE;
    case PP_MAP: return MAPPLACE_MAP;
    case PP_PICTURE: return MAPPLACE_PICTURE;
    case PP_GEO: return MAPPLACE_GEO;
    }
    return 0;
}

bool IsPlace(int value)
{
    return value >= PP_MAP && value <= PP_GEO;
}
