#include "DlgSel.h"

#include "mapcmp.h"
#include "mapselt.h"
#include "maptask.h"

namespace {

using ViewStaffFn = int (*)(HMAP, const FormTaskParams*, int32_t*, int);
using SearchFn = int (*)(HMAP, const FormTaskParams*, SeekParams*);

// Calls f(number, ident) for every site of the document, 0 its own map.
template <class F>
void ForEachSite(HMAP document, F f)
{
    const int count = mapGetSiteCount(document);
    for (int number = 0; number <= count; ++number)
        f(number, mapGetSiteIdent(document, number));
}

}  // namespace

// The dialog library and the task record for one call.
class TMapSelectDialog::Library {
public:
    explicit Library(bool helpEnabled) : task(helpEnabled), library(QStringLiteral("RARODOZE.DLL")) {}
    TMapTaskParams task;
    TMapLibrary library;
};

TMapSelectDialog::TMapSelectDialog(QObject* owner) : TMapComponent(owner) {}

bool TMapSelectDialog::Execute(TMapSelect* select, int mode)
{
    TMapView* view = MapView();
    const HMAP document = view ? view->GetMapHandle() : 0;
    if (!document || !select)
        return false;
    Library library(HelpEnabled);
    if (!library.library.IsLoaded())
        return false;
    const int answer = mode != 0 ? Search(library, select, document) : ViewStaff(library, select, document);
    if (answer < 0)
        return false;
    if (answer != 0)
        select->SetChanged(true);
    modalResult_ = answer == 1 ? 1 : answer == 2 ? 8 : 2;
    return answer != 0;
}

int TMapSelectDialog::ViewStaff(Library& library, TMapSelect* select, HMAP document)
{
    auto staff = library.library.Resolve<ViewStaffFn>("selSetViewStaffEx");
    if (!staff)
        return -1;
    TMapViewWindow* view = MapView();
    // The view's own enabled selection is in the document already; any
    // other is put there for the dialog and the view's put back afterwards.
    const bool own = select == view->ViewSelect() && view->ViewSelectEnabled();
    auto put = [document](TMapSelect* from) {
        ForEachSite(document, [&](int number, HSITE ident) {
            mapSetSiteViewSelect(document, ident, from->Context(number));
            mapSetSiteViewFlag(document, ident, from->SiteView(number) ? 1 : 0);
        });
    };
    if (!own)
        put(select);
    const int answer = staff(document, library.task.Record(), &Note, 0);
    if (answer != 0) {
        // The contexts and the maps' show flags as the user left them (All
        // shows every map again), so the next paint keeps them.
        ForEachSite(document, [&](int number, HSITE ident) {
            mapGetSiteViewSelect(document, ident, select->Context(number));
            select->SetSiteView(number, mapGetSiteViewFlag(document, ident) != 0);
        });
    }
    if (!own)
        put(view->ViewSelect());
    return answer;
}

int TMapSelectDialog::Search(Library& library, TMapSelect* select, HMAP document)
{
    auto search = library.library.Resolve<SearchFn>("selSetObjectsSearchEx");
    if (!search)
        return -1;
    ForEachSite(document, [&](int number, HSITE ident) {
        mapSetSiteSeekSelect(document, ident, select->Context(number));
    });
    SeekParams seek{Note, SeekVisual ? 1 : 0, SeekMapAll ? -2 : int32_t(SeekMapNumber), 0};
    if (RestoreEnabled)
        seek = SeekParams{Note, -1, -1, -1};
    const int answer = search(document, library.task.Record(), &seek);
    if (answer != 0)
        ForEachSite(document, [&](int number, HSITE ident) {
            mapGetSiteSeekSelect(document, ident, select->Context(number));
        });
    // The settings as the dialog left them, also after a cancel.
    if (seek.MapNumber <= -1) {
        select->SetAllSiteView(true);
        if (seek.MapNumber == -2)
            SeekMapAll = true;  // the user chose all maps
    } else {
        select->SetAllSiteView(false);
        select->SetSiteView(seek.MapNumber, true);
        SeekMapAll = false;
        SeekMapNumber = uint16_t(seek.MapNumber);
    }
    Note = seek.Note;
    SeekVisual = seek.Visual == 1;
    return answer;
}
