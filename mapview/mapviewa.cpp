/*
 * Keeps a map view's scroll position and starts the library. While a map is shown, the scroll bars
 * hold the position and the stored values are refreshed from them on each read or write. Otherwise
 * the stored values alone hold it, so a position set before the map shows is kept until it does.
 */
#include "mapviewa.h"

#include <QScrollBar>

void CheckZuvEdozasVersion()
{
    mapZuvEdozasStart();
    if (mapGetMapApiVersion() >= MAPAPIVERSION_MIN)
        return;
    throw EZuvEdozasVersion(mapGetMapAccessLanguage() == 1 ? "Incorrect version zuvedoza.dll - Ostrafel."
                                                           : "Некорректная версия zuvedoza.dll - Ostrafel.");
}

TMapViewAcces::TMapViewAcces(QWidget* parent) : QAbstractScrollArea(parent) {}

HMAP TMapViewAcces::GetMapHandle() const
{
    return handle_;
}

TMapViewAcces* TMapViewAcces::GetMapViewAcces()
{
    return this;
}

// While the map is shown the scroll bars hold the position, so the bars'
// clamping to 0 ... picture - viewport always applies.
bool TMapViewAcces::BarsHoldPosition() const
{
    return mapView_ && handle_ != 0;
}

int TMapViewAcces::MapLeft()
{
    if (BarsHoldPosition())
        storedLeft_ = horizontalScrollBar()->value();
    return storedLeft_;
}

void TMapViewAcces::SetMapLeft(int value)
{
    storedLeft_ = std::max(0, value);
    if (BarsHoldPosition()) {
        horizontalScrollBar()->setValue(storedLeft_);
        // The value is read back because the bar clamps to its range. Setting 9000 on a bar whose
        // maximum is 4200 stores 4200.
        storedLeft_ = horizontalScrollBar()->value();
    }
}

int TMapViewAcces::MapTop()
{
    if (BarsHoldPosition())
        storedTop_ = verticalScrollBar()->value();
    return storedTop_;
}

void TMapViewAcces::SetMapTop(int value)
{
    storedTop_ = std::max(0, value);
    if (BarsHoldPosition()) {
        verticalScrollBar()->setValue(storedTop_);
        storedTop_ = verticalScrollBar()->value();
    }
}
