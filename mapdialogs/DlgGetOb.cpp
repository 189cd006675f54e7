/*
 * Shows the dialog library's object-kind choice for one site of the view's document and reports
 * the kind picked. Execute picks the starting site from the remembered or fixed site number and
 * builds a scratch object and a selection context there. It passes both to the resolved entry
 * point, then reads the kind, layer, codes and keys back from that object into the caller's
 * record, and into LastCode and LastSiteNumber for the next call. ChoiceHandles releases the
 * object and context on each return path.
 */
#include "DlgGetOb.h"

#include "cp1251.h"
#include "mapcmp.h"
#include "maptask.h"
#include "maptexts.h"

#include <cstring>

namespace {

using ChoiceTypeFn = int (*)(HMAP, const FormTaskParams*, HOBJ, const ChoiceParams*, const char*);

// The object and the context handed to the dialog, released on every path.
struct ChoiceHandles {
    HOBJ object = 0;
    HSELECT context = 0;
    ChoiceHandles() = default;
    // Copying is deleted so the destructor frees each handle once.
    ChoiceHandles(const ChoiceHandles&) = delete;
    ChoiceHandles& operator=(const ChoiceHandles&) = delete;
    ~ChoiceHandles()
    {
        if (object)
            mapFreeObject(object);
        if (context)
            mapDeleteSelectContext(context);
    }
};

// Copies at most 31 bytes and always ends the field with a terminator; a null text gives an empty
// field.
void CopyText(char (&field)[32], const char* text)
{
    std::strncpy(field, text ? text : "", sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

}  // namespace

TMapSelectObjectRsc::TMapSelectObjectRsc(QObject* owner) : TMapComponent(owner) {}

bool TMapSelectObjectRsc::Execute(RscObjectChoice& choice)
{
    TMapView* view = MapView();
    const HMAP document = view ? view->GetMapHandle() : 0;
    if (!document)
        return false;
    TMapTaskParams task(HelpEnabled);
    TMapLibrary library(QStringLiteral("RARODOZE.DLL"));
    if (!library.IsLoaded())
        return false;

    const int count = mapGetSiteCount(document);
    HSITE ident = document;
    // The last kind is restored only while its site number is still within the document's site
    // count; otherwise the memory is cleared.
    if (RestoreEnabled && LastCode != 0 && count >= LastSiteNumber) {
        ident = mapGetSiteIdent(document, LastSiteNumber);
    } else {
        LastCode = 0;
        LastSiteNumber = 0;
    }
    if (FixedSiteNumber != -1)
        ident = mapGetSiteIdent(document, FixedSiteNumber);

    ChoiceHandles handles;
    if (ident != 0) {
        // The object carries the choice both ways: described with LastCode, the dialog opens on
        // that kind, and afterwards its code and site are read back.
        handles.object = mapCreateSiteObject(document, ident, 0x7FFF7FFF, 0);
        if (handles.object != 0) {
            if (LastCode != 0)
                mapDescribeObject(handles.object, LastCode);
            handles.context = mapCreateSiteSelectContext(document, ident);
            if (handles.context != 0) {
                // All localizations are selected first, then each one from L_LINE to L_PATTERN
                // missing from Locals is deselected.
                mapSelectLocal(handles.context, -1, 1);
                for (int local = L_LINE; local <= L_PATTERN; ++local)
                    if (!(Locals & LocalBit(TLOCAL(local))))
                        mapSelectLocal(handles.context, local, 0);
            }
        }
    }
    const ChoiceParams parm{handles.context, FixedSiteNumber != -1 ? 1 : 0, MapEditEnabled ? 1 : 0};
    auto choose = library.Resolve<ChoiceTypeFn>("medChoiceTypeObjectParm");
    if (!choose)
        return false;
    const std::string caption = cp1251::FromUtf8Lossy(Caption.toStdString());
    if (choose(document, task.Record(), handles.object, &parm, caption.c_str()) == 0)
        return false;

    LastCode = mapObjectCode(handles.object);
    const HSITE site = mapGetObjectSiteIdent(document, handles.object);
    LastSiteNumber = mapGetSiteNumber(document, site);
    const HRSC rsc = mapGetRscIdent(document, site);
    choice = RscObjectChoice{};
    choice.SiteNumber = LastSiteNumber;
    choice.InCode = LastCode;
    choice.ExCode = mapObjectExcode(handles.object);
    choice.Local = mapObjectLocal(handles.object);
    choice.Layer = mapSegmentNumber(handles.object);
    CopyText(choice.Name, mapObjectName(handles.object));
    CopyText(choice.RscKey, mapObjectRscKey(handles.object));
    CopyText(choice.Key, mapGetRscObjectKey(rsc, LastCode));
    return true;
}
