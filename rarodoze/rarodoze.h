/* The dialog library, loaded by name ("RARODOZE.DLL"; librarodoze.so here)
 * when a map component needs one of its modal dialogs.
 *
 * Every entry point validates its handles and records, shows its dialog
 * modally over the window given in FormTaskParams.Handle (a QWidget*), in the
 * language of FormTaskParams.Language (1 English, else Russian), and returns
 * non-zero when the user accepted. No exception crosses; the caller owns
 * every record, handle and string it passes. */
#ifndef LOTVEL_RARODOZE_H
#define LOTVEL_RARODOZE_H

#include "zuvedoza.h"

#ifndef LOTVEL_RARODOZE_EXPORT
#define LOTVEL_RARODOZE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The classifier of the object's site as a tree of layers and object kinds,
   offering the localizations that parm->Select leaves in (every one when 0),
   opening on the kind already described into the object. The chosen kind is
   described into the object (mapDescribeObject). 1 on OK, 0 otherwise. */
LOTVEL_RARODOZE_EXPORT int medChoiceTypeObjectParm(HMAP map, const FormTaskParams* task, HOBJ object,
                                                   const ChoiceParams* parm, const char* caption);

/* Which maps, layers and object kinds are shown: a tree with check boxes
   per site, edited into the sites' view contexts and view flags.
   *note in: the site number to open on; out: the site number last current.
   Returns 1 (OK), 2 ("All": everything shown) or 0 (cancel: nothing
   changed). */
LOTVEL_RARODOZE_EXPORT int selSetViewStaffEx(HMAP map, const FormTaskParams* task, int32_t* note, int reserved);

/* The objects found in frame (four doubles X1, Y1, X2, Y2 in picture
   pixels of the document parm->Map; place 2), as they are drawn: sites
   shown, their view contexts and the show scale honoured. The user picks one
   from the list, which shows each object's kind, codes, key, localization,
   layer, sheet, texts, attributes, point count and first point; the chosen
   object is copied into `object` (mapAssignObject). 1 when one was picked.
   With a single object found the list is still shown. */
LOTVEL_RARODOZE_EXPORT int formCheckAndSelectObject(HOBJ object, const double* frame, int place,
                                                    const CheckSelectParams* parm, const FormTaskParams* task);

/* Search conditions: map (all maps or one), localizations, layers and
   object kinds of that map's classifier, one attribute condition, and the
   visual flag (only what is shown), edited into the sites' seek contexts
   and into *seek. seek->MapNumber in: -2 all maps, n the site, -1 (restore)
   all maps; seek->Visual in: 1 on, else off. On OK seek->MapNumber is -2 or
   the site, seek->Visual 1 or 0, seek->Restore 0; seek->Note is left as it
   is. Returns 1 (OK), 2 ("All": every site's seek context takes everything)
   or 0 (cancel: nothing changed). */
LOTVEL_RARODOZE_EXPORT int selSetObjectsSearchEx(HMAP map, const FormTaskParams* task, SeekParams* seek);

#ifdef __cplusplus
}
#endif

#endif
