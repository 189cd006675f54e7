/*
 * Implements the map view's document lifecycle. SetMapFileName is the one path that opens and
 * closes documents: MapOpen, MapClose and the destructor all go through it, so the events and
 * notify codes always come in the same order. handle_ holds the open document, and the accessors
 * return 0 or "" when there is none. Names are converted to code page 1251 before any state
 * changes. File creation makes a map through the library and closes it at once, leaving only the
 * file.
 */
#include "mapcmp.h"

#include "cp1251.h"
#include "mapsem.h"

#include <string>

TMapView::TMapView(QWidget* parent)
    : TMapViewWindow(parent),
      layers_(std::make_unique<TMapLayers>(this, nullptr)),
      lists_(std::make_unique<TMapLists>(this)),
      mtrs_(std::make_unique<TMapMtrs>(this)),
      propertyFont_(QStringLiteral("MS Sans Serif")),
      rsts_(std::make_unique<TMapRsts>(this)),
      sites_(std::make_unique<TMapSites>(this)),
      semantics_(std::make_unique<TMapSemantics>(this))
{
}

TMapView::~TMapView()
{
    // Cleared first, so that finish() inside SetMapFileName skips the repaint while the widget is
    // being destroyed.
    rendering_ = false;
    try {
        SetMapFileName(QString());
    } catch (...) {
        // Closing never encodes a name; nothing may leave a destructor.
    }
    // Unlinking comes after the close, so components still receive the closing codes while they
    // are linked.
    UnlinkAllComponents();
    // Only non-zero here if SetMapFileName threw before it cleared the handle.
    if (handle_) {
        mapCloseData(handle_);
        handle_ = 0;
    }
}

QString TMapView::MapFileName() const
{
    const HMAP h = GetMapHandle();
    return h ? MapText(mapGetMainName(h)) : QString();
}

void TMapView::SetMapFileName(const QString& name)
{
    // A name the library cannot hold is refused before anything closes.
    const std::string encoded = name.isEmpty() ? std::string() : cp1251::FromUtf8(name.toStdString());
    // Read before the close, because OnChangeMap reports the old name and the name is taken from
    // the library.
    const QString oldName = MapFileName();
    // Runs on every exit: after a refused open, before a caught exception is rethrown, and at
    // normal return. Code 6 therefore always ends the sequence.
    auto finish = [this] {
        if (rendering_)
            Repaint();
        NotifyMapChange(MC_CHANGED);
    };
    try {
        if (handle_) {
            emit OnMapClose(this);
            NotifyMapChange(MC_CLOSING);
            mapCloseData(handle_);
            handle_ = 0;
        }
        HMAP opened = 0;
        if (!encoded.empty()) {
            opened = mapOpenData(encoded.c_str(), 0);
            // The old document is already closed, so a refused file leaves handle_ at 0, and
            // neither OnChangeMap nor the open events fire.
            if (!opened) {
                UpdateErase();
                finish();
                return;
            }
        }
        handle_ = opened;
        storedLeft_ = storedTop_ = 0;
        emit OnChangeMap(this, oldName, name);
        if (handle_) {
            NotifyMapChange(MC_OPENED);
            emit OnMapOpen(this);
        }
        UpdateErase();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool TMapView::MapOpen(const QString& fileName, bool visible)
{
    SetMapFileName(fileName);
    // The check goes through the name reported back by the library: a refused file reads back as
    // "", so the map is not shown and false is returned.
    if (MapFileName() != fileName)
        return false;
    SetMapView(visible);
    return true;
}

void TMapView::MapClose()
{
    SetMapFileName(QString());
}

int TMapView::MapScale() const
{
    const HMAP h = GetMapHandle();
    return h ? mapGetMapScale(h) : 0;
}

QString TMapView::MapName() const
{
    const HMAP h = GetMapHandle();
    return h ? MapText(mapGetMapName(h)) : QString();
}

int TMapView::MapType() const
{
    const HMAP h = GetMapHandle();
    return h ? mapGetMapType(h) : 0;
}

int TMapView::CreatePlane(const QString& mapName, const QString& rscName, MAPPLANREC parm)
{
    // The length fields are set even when the call fails. parm is a copy, so the caller's record
    // is left unchanged.
    parm.Length = sizeof(MAPPLANREC);
    parm.Sheet.Length = sizeof(MAPSHEET);
    if (mapName.isEmpty() || rscName.isEmpty())
        return 1;
    const std::string map = cp1251::FromUtf8(mapName.toStdString());
    const std::string rsc = cp1251::FromUtf8(rscName.toStdString());
    const HMAP h = mapCreatePlane(map.c_str(), rsc.c_str(), &parm);
    if (!h)
        return 1;
    mapCloseMap(h);
    return 0;
}

int TMapView::CreateSite(const QString& mapName, const QString& rscName, MAPSITEREC parm)
{
    parm.Length = sizeof(MAPSITEREC);
    const std::string map = cp1251::FromUtf8(mapName.toStdString());
    const std::string rsc = cp1251::FromUtf8(rscName.toStdString());
    const HMAP h = mapCreateSite(map.c_str(), rsc.c_str(), &parm);
    if (!h)
        return 1;
    mapCloseMap(h);
    return 0;
}

int TMapView::LogAccess(bool allSites, bool enable)
{
    const HMAP h = GetMapHandle();
    if (!h)
        return 0;
    // Site 0, the document's own map, is switched first; a zero result there skips the user maps.
    int result = mapLogAccess(h, mapGetSiteIdent(h, 0), enable ? 1 : 0);
    if (allSites) {
        const int count = mapGetSiteCount(h);
        // User maps are numbered 1 to count inclusive, and the loop stops at the first zero
        // result. With count 2 and site 1 returning 0, site 2 is never touched.
        for (int i = 1; result != 0 && i <= count; ++i)
            result = mapLogAccess(h, mapGetSiteIdent(h, i), enable ? 1 : 0);
    }
    return result;
}

void TMapView::SetPropertyFont(const QFont& font)
{
    // Passing the held font back would otherwise reapply it to itself.
    if (&font == &propertyFont_)
        return;
    propertyFont_.setFamily(font.family());
    // The library takes the family in code page 1251; a family it cannot
    // hold is passed without its foreign characters (display only).
    const std::string family = cp1251::FromUtf8Lossy(font.family().toStdString());
    // QFont reports -1 for a font sized in pixels, so any size that is not positive is passed as
    // 0.
    mapSetDialogStringFont(family.c_str(), font.pointSize() > 0 ? font.pointSize() : 0);
}

bool TMapView::GroupEnable() const
{
    return GetGroupObjectsAccess() != 0;
}

void TMapView::SetGroupEnable(bool value)
{
    SetGroupObjectsAccess(value ? 1 : 0);
}
