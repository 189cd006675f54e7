/*
 * Frees any library object handle still held when the component dies.
 */
#include "mapobja.h"

TMapObjAcces::~TMapObjAcces()
{
    if (objHandle_)
        mapFreeObject(objHandle_);
}
