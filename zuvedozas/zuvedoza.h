/*
 * The GIS access library: entry points and the records that cross them.
 *
 * Conventions of every entry point:
 * - Handles (HMAP, HSITE, HOBJ, HRSC) are 32-bit ids from the library's own
 *   tables; 0 is never valid. A stale, foreign or made-up handle is refused:
 *   the call returns 0 (or an empty string) and changes nothing.
 * - Strings are zero-terminated 8-bit text in code page 1251, both ways.
 *   A returned `const char *` is owned by the library, is never NULL (an
 *   empty string stands for "none") and stays valid until the handle it was
 *   asked of is closed or freed, or the same entry point is asked again for
 *   the same handle.
 * - No exception leaves the library; failures are the documented values and,
 *   for the user, a library message (see mapMessageEnable).
 * - Plane coordinates: metres, X north, Y east. Geodetic coordinates:
 *   radians, B (latitude) in the first member, L (longitude) in the second.
 *   Map units (the document's own frame): 1/1024 metre, same axes and origin
 *   as the plane frame, so the conversions are exact inverses.
 *   Picture: pixels of the document drawn at its show scale, origin at the
 *   top-left (north-west) corner of the document's extent, x east, y south.
 */
#ifndef ZUVEDOZA_H
#define ZUVEDOZA_H

#include <stddef.h>
#include <stdint.h>

#include "zuvedoza_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZUV_API __attribute__((visibility("default")))
#else
#define ZUV_API
#endif

typedef int32_t HMAP;  /* open document */
typedef int32_t HSITE; /* one vector map of a document; site 0 is the HMAP itself */
typedef int32_t HOBJ;  /* object being edited */
typedef int32_t HRSC;  /* classifier of a site */

/* Lowest version the map components accept. */
#define MAPAPIVERSION_MIN 1656

/* ---- start-up ------------------------------------------------------------ */

/* Prepares the library (idempotent). Returns 1. */
ZUV_API int mapZuvEdozasStart(void);
/* Version of this contract, >= MAPAPIVERSION_MIN. */
ZUV_API int mapGetMapApiVersion(void);
/* Language of the library's messages: 1 English, anything else Russian (2).
   Returns the previous language. */
ZUV_API int mapSetMapAccessLanguage(int language);
ZUV_API int mapGetMapAccessLanguage(void);
/* Switches the library's own messages on (non-zero) or off; returns the
   previous state. Messages are on at start. */
ZUV_API int mapMessageEnable(int enable);
/* Receives every enabled message (code page 1251, in the access language).
   Without a handler messages go to standard error. NULL removes it. */
typedef void (*MAPMESSAGEHANDLER)(const char *message, void *user);
ZUV_API void mapSetMessageHandler(MAPMESSAGEHANDLER handler, void *user);
/* Screen resolution used for picture coordinates (dots per inch, 24..1200);
   96 until set. Returns the resolution in force. */
ZUV_API int mapSetScreenResolution(int dpi);
/* Group access to objects (several objects edited as a group); a flag kept
   for the map components. */
ZUV_API int GetGroupObjectsAccess(void);
ZUV_API int SetGroupObjectsAccess(int enable);

/* ---- documents ----------------------------------------------------------- */

/* Opens a vector map (.map, .sit), a raster (.rsw, .rst), a matrix (.mtw,
   .mtl, .mtq) or a picture GDAL reads (.bmp, .tif, .jpg, .png ...) as a
   document. mode: 0 read and write (read only when the file cannot be
   written). Returns the document or 0 (with a message). A vector map file
   is held by one document only: while one holds it (as its own map or as a
   user map), opening it again under any name (another spelling of the path,
   a symbolic or hard link) is refused with a message. */
ZUV_API HMAP mapOpenData(const char *name, int mode);
ZUV_API void mapCloseData(HMAP map);
/* The same as mapCloseData; returns 1 when a document was closed. */
ZUV_API int mapCloseMap(HMAP map);
/* Creates a plan map file from the plan record (lengths must be 432 and
   392, scale > 0, the corners a non-empty box) bound to the classifier
   rscname, which must exist and be readable. An existing file is never
   overwritten. Returns the new document, open, or 0. */
ZUV_API HMAP mapCreatePlane(const char *mapname, const char *rscname, const MAPPLANREC *parm);
/* Creates a user map file from the site record (length 80); the same rules. */
ZUV_API HMAP mapCreateSite(const char *mapname, const char *rscname, const MAPSITEREC *parm);
/* The kind of a file from its content (MAPFILE_* below); 0 for anything
   else, a missing file or a foreign one. */
ZUV_API int mapCheckFile(const char *name);

#define MAPFILE_BMP 0x4D42      /* "BM" */
#define MAPFILE_TIFF 0x4949     /* "II" little-endian TIFF */
#define MAPFILE_TIFFBE 0x4D4D   /* "MM" big-endian TIFF */
#define MAPFILE_PCX 0x10
#define MAPFILE_JPEG 0xD8FF
#define MAPFILE_MAP 0x505350    /* "PSP" vector map or plan */
#define MAPFILE_SITE 0x5449532E /* ".SIT" user map */
#define MAPFILE_RSW 0x575352
#define MAPFILE_RST 0x545352
#define MAPFILE_MTW 0x57544D
#define MAPFILE_MTL 0x4C544D
#define MAPFILE_MTQ 0x51544D

/* File name the document was opened with. */
ZUV_API const char *mapGetMainName(HMAP map);
/* Title of the document's own map (plan title or user map name). */
ZUV_API const char *mapGetMapName(HMAP map);
/* Base scale denominator (2000 for 1:2000). */
ZUV_API int mapGetMapScale(HMAP map);
/* Map type: 5 large-scale plan (plans and user maps), 0 for raster, matrix
   and picture documents. */
ZUV_API int mapGetMapType(HMAP map);
/* The document's extent in plane metres: X1 south, Y1 west, X2 north, Y2 east. */
ZUV_API double mapGetMapX1(HMAP map);
ZUV_API double mapGetMapY1(HMAP map);
ZUV_API double mapGetMapX2(HMAP map);
ZUV_API double mapGetMapY2(HMAP map);
/* Number of sheets of the document's own map (0 without a vector map). */
ZUV_API int mapGetListCount(HMAP map);

/* ---- view scale and picture geometry -------------------------------------- */

/* Show scale denominator; the library keeps it in MAPSCALE_MIN..MAPSCALE_MAX,
   raised where needed so the picture stays within MAPPICTURE_MAX pixels. */
#define MAPSCALE_MIN 1
#define MAPSCALE_MAX 100000000
#define MAPPICTURE_MAX 1000000000
ZUV_API int mapGetShowScale(HMAP map);
/* Sets the show scale so that the map point under picture point (*x, *y)
   stays there; writes that point's picture coordinates at the new scale back
   into *x, *y. Returns the new show scale or 0. The picture follows the
   document's current extent. */
ZUV_API int mapSetViewScale(HMAP map, int32_t *x, int32_t *y, float scale);
/* The same with the show scale multiplied by change (1.0 rebuilds the
   picture around the point after the extent changed). */
ZUV_API int mapChangeViewScale(HMAP map, int32_t *x, int32_t *y, float change);
ZUV_API int mapGetPictureWidth(HMAP map);
ZUV_API int mapGetPictureHeight(HMAP map);
/* Returns 1 and both sizes, or 0 (sizes set to 0). */
ZUV_API int mapGetPictureSize(HMAP map, int32_t *width, int32_t *height);
/* Display settings kept for painting. View type 1..4; bright and contrast
   -4..4; background colour 0x00BBGGRR. The view type, bright and contrast
   setters return the value set or 0 when refused; mapSetBackColor returns
   the previous colour. */
ZUV_API int mapGetViewType(HMAP map);
ZUV_API int mapSetViewType(HMAP map, int type);
ZUV_API int mapGetBright(HMAP map);
ZUV_API int mapSetBright(HMAP map, int bright);
ZUV_API int mapGetContrast(HMAP map);
ZUV_API int mapSetContrast(HMAP map, int contrast);
ZUV_API uint32_t mapGetBackColor(HMAP map);
ZUV_API uint32_t mapSetBackColor(HMAP map, uint32_t color);
/* Paper: with view types 1 and 2 the sheet of the document's own map (a
   plan's frame, a user map's border) is filled with this colour and
   outlined, the background colour staying around it. MAPCOLOR_NONE (at
   open): the background colour everywhere. mapSetPaperColor returns the
   previous colour. */
#define MAPCOLOR_NONE 0xFFFFFFFFu
ZUV_API uint32_t mapGetPaperColor(HMAP map);
ZUV_API uint32_t mapSetPaperColor(HMAP map, uint32_t color);
/* Palette of painting: day (at open) or night, where light colours turn
   dark and dark ones light, hues kept, rasters dimmed, for work in the
   dark. mapSetPalette returns the palette set, or -1 when refused. */
#define MAPPALETTE_DAY 0
#define MAPPALETTE_NIGHT 1
ZUV_API int mapGetPalette(HMAP map);
ZUV_API int mapSetPalette(HMAP map, int palette);

/* ---- coordinates: in place on a pair; 1 on success, 0 on failure ---------- */

/* Frame codes of the library (mapSetSiteBorder, mapObjectViewFrameEx). */
#define MAPPLACE_PLANE 1
#define MAPPLACE_MAP 2
#define MAPPLACE_PICTURE 3
#define MAPPLACE_GEO 6

ZUV_API int mapPlaneToPicture(HMAP map, double *x, double *y);
ZUV_API int mapPictureToPlane(HMAP map, double *x, double *y);
ZUV_API int mapPlaneToMap(HMAP map, double *x, double *y);
ZUV_API int mapMapToPlane(HMAP map, double *x, double *y);
/* Geodetic frame of the map's own datum (SK-42 for Gauss-Krueger zone maps). */
ZUV_API int mapPlaneToGeo(HMAP map, double *b, double *l);
ZUV_API int mapGeoToPlane(HMAP map, double *b, double *l);
/* Non-zero when the document's map has a known projection (PP_GEO works). */
ZUV_API int mapIsGeoSupported(HMAP map);

/* ---- classifier ----------------------------------------------------------- */

ZUV_API HRSC mapGetRscIdent(HMAP map, HSITE site);
/* Fills the description of the kind with internal code incode; returns
   incode or 0. */
ZUV_API int mapGetRscObject(HRSC rsc, int incode, RSCOBJECT *object);
ZUV_API int mapGetRscObjectKeyIncode(HRSC rsc, const char *key);
ZUV_API const char *mapGetRscObjectKey(HRSC rsc, int incode);
/* Internal code of the number-th kind (from 1) of layer. */
ZUV_API int mapGetRscObjectCodeInLayer(HRSC rsc, int layer, int number);
ZUV_API int mapGetRscObjectCount(HRSC rsc);
/* Internal code of the kind with external code excode and localization
   local, 0 when there is none. */
ZUV_API int mapGetRscObjectExcodeIncode(HRSC rsc, int excode, int local);
/* Layers ("segments") are numbered from 1. */
ZUV_API int mapGetRscSegmentCount(HRSC rsc);
ZUV_API int mapGetRscSegmentByKey(HRSC rsc, const char *key);
ZUV_API const char *mapGetRscSegmentKey(HRSC rsc, int number);
ZUV_API const char *mapGetRscSegmentName(HRSC rsc, int number);
/* Semantics are numbered from 1 and have codes. */
ZUV_API int mapGetRscSemanticCount(HRSC rsc);
ZUV_API int mapGetRscSemanticByKey(HRSC rsc, const char *key);
ZUV_API int mapGetRscSemanticCodeByNumber(HRSC rsc, int number);
ZUV_API const char *mapGetRscSemanticNameByNumber(HRSC rsc, int number);
ZUV_API const char *mapGetRscSemanticKey(HRSC rsc, int code);
ZUV_API int mapRscSemanticCodeByNumber(HRSC rsc, int number);
ZUV_API const char *mapRscSemanticNameByNumber(HRSC rsc, int number);
/* The same for the classifier of the document's own map. */
ZUV_API int mapRscSemanticCount(HMAP map);
ZUV_API const char *mapRscSemanticName(HMAP map, int code);
/* File name of a site's classifier as found ("" when it is missing). */
ZUV_API const char *mapGetRscName(HMAP map, HSITE site);

/* ---- objects -------------------------------------------------------------- */

/* New empty object on sheet `sheet` (from 1) of the document's own map.
   kind: the metric kind asked for (any value; stored as double precision);
   text: 0. Returns the object or 0. */
ZUV_API HOBJ mapCreateObject(HMAP map, int sheet, int kind, int text);
/* The same on a site (site 0: the HMAP itself). */
ZUV_API HOBJ mapCreateSiteObject(HMAP map, HSITE site, int kind, int text);
/* Gives the object external code excode and localization local (LOCAL_*).
   Returns the kind's internal code, or 0 when the classifier has no such
   kind; the code and localization are kept either way, but a new object of
   a kind its map's classifier lacks is refused by mapCommitWithPlace (with
   a message) unless its site takes such kinds (mapSetSiteUnknownKinds);
   objects already stored keep whatever code they came with. */
ZUV_API int mapRegisterObject(HOBJ object, int excode, int local);
/* Makes the object of the classifier kind incode; returns incode or 0. */
ZUV_API int mapDescribeObject(HOBJ object, int incode);
/* Appends a plane point to contour `subject` (0 the main contour; 1.. further
   parts; the next free number opens a new part). Returns the contour's point
   count or 0. */
ZUV_API int mapAppendPointPlane(HOBJ object, double x, double y, int subject);
/* Sets the text of contour `subject`; returns 1 or 0. */
ZUV_API int mapPutText(HOBJ object, const char *text, int subject);
/* Returns the text of contour `subject` ("" when none). */
ZUV_API const char *mapGetText(HOBJ object, int subject);
/* Number of contours (1 for an object with only its main contour). */
ZUV_API int mapPolyCount(HOBJ object);
/* Number of points of contour subject. */
ZUV_API int mapPointCount(HOBJ object, int subject);
/* Plane coordinates of point `number` (from 1) of contour subject: 1 or 0. */
ZUV_API int mapGetPlanePoint(HOBJ object, int number, int subject, double *x, double *y);
/* Visibility by show scale denominator: shown while bot <= scale and (top is
   0 or scale <= top). Setters return 1 or 0. */
ZUV_API int mapSetObjectTopScale(HOBJ object, int scale);
ZUV_API int mapSetObjectBotScale(HOBJ object, int scale);
ZUV_API int mapObjectTopScale(HOBJ object);
ZUV_API int mapObjectBotScale(HOBJ object);
/* Attributes: semantic code -> value text. */
ZUV_API int mapAppendSemantic(HOBJ object, int code, const char *value);
ZUV_API const char *mapSemanticValue(HOBJ object, int code);
/* Removes the attribute `code` from the object (stored on its next commit):
   1 when it had one, 0 when not. */
ZUV_API int mapDeleteSemantic(HOBJ object, int code);
/* Stores the object in its map in one durable transaction (or as part of
   its site's open batch, see mapBeginSiteBatch): a new object gets a key
   unique in its map, a committed one is updated. Returns the object's key
   or 0. Refused with a message saying why: a new object of a kind the map's
   classifier lacks, a map whose file was deleted or renamed (see
   mapIsSiteFileInPlace), no room on the device, no permission, a read-only
   file system. */
ZUV_API int mapCommitWithPlace(HOBJ object);
/* Removes a committed object from its map (durable); 1 or 0. */
ZUV_API int mapDeleteObject(HOBJ object);
/* A new handle holding a copy of object (same key, same map), or a new empty
   object of the document's own map when object is 0. */
ZUV_API HOBJ mapCreateCopyObject(HMAP map, HOBJ object);
/* target becomes a copy of source (same key, same map), as a pick hands
   the chosen object back; both of one document. 1 or 0. */
ZUV_API int mapAssignObject(HOBJ target, HOBJ source);
/* Reads the committed object `key` of site into a new handle; 0 if absent. */
ZUV_API HOBJ mapReadObjectByKey(HMAP map, HSITE site, int key);
/* Keys of the committed objects of a site in key order: returns how many
   there are and writes up to `size` of them into keys. */
ZUV_API int mapGetObjectKeys(HMAP map, HSITE site, int32_t *keys, int size);
/* The same for the objects of one external classifier code (any
   localization): a step over one kind of a big map reads no other. */
ZUV_API int mapGetObjectKeysOfCode(HMAP map, HSITE site, int excode, int32_t *keys, int size);
/* Keys of the committed objects of a site whose extent meets the plane
   frame (X1 south, Y1 west, X2 north, Y2 east), in key order: returns how
   many there are and writes up to `size` of them into keys. Answered from
   the library's spatial index, for painting and picking. */
ZUV_API int mapSeekObjectsInFrame(HMAP map, HSITE site, const MAPDFRAME *frame, int32_t *keys, int size);
/* The same for the objects mapPaint95 draws at the show scale: the site
   shown, each object within its scales, taken by the site's view context
   and with something to draw (a label needs its text). The one rule of what
   is drawn, for picking what is seen. */
ZUV_API int mapSeekViewObjectsInFrame(HMAP map, HSITE site, const MAPDFRAME *frame, int32_t *keys, int size);
/* Releases the handle; a committed object stays in the map. */
ZUV_API void mapFreeObject(HOBJ object);
ZUV_API int mapObjectKey(HOBJ object);     /* 0 until committed */
ZUV_API int mapObjectCode(HOBJ object);    /* internal code, 0 when unknown */
ZUV_API int mapObjectExcode(HOBJ object);  /* external code */
ZUV_API int mapObjectLocal(HOBJ object);   /* LOCAL_* */
ZUV_API const char *mapObjectName(HOBJ object);   /* kind's name */
ZUV_API const char *mapObjectRscKey(HOBJ object); /* kind's key */
ZUV_API const char *mapListName(HOBJ object);     /* sheet name */
ZUV_API int mapSegmentNumber(HOBJ object);        /* layer, 0 when unknown */
ZUV_API HSITE mapGetObjectSiteIdent(HMAP map, HOBJ object);
/* Plane extent of the points: X1 south, Y1 west, X2 north, Y2 east; 1 or 0. */
ZUV_API int mapObjectFrame(HOBJ object, MAPDFRAME *frame);
/* Extent including the room a text takes at the base scale, in frame
   `place` (MAPPLACE_*); 1 or 0. */
ZUV_API int mapObjectViewFrameEx(HOBJ object, MAPDFRAME *frame, int place);

/* ---- sites, rasters, matrices ---------------------------------------------- */

/* Number of user maps (site 0, the document's own map, not counted). */
ZUV_API int mapGetSiteCount(HMAP map);
/* Site of number 0..count; number 0 gives the document handle itself. */
ZUV_API HSITE mapGetSiteIdent(HMAP map, int number);
ZUV_API int mapGetSiteNumber(HMAP map, HSITE site);
ZUV_API const char *mapGetSiteFileName(HMAP map, HSITE site);
/* Appends a user map (.sit or .map) to the document; mode 0. Refused (0,
   with a message) while a document holds that file, this one included. */
ZUV_API HSITE mapOpenSiteForMap(HMAP map, const char *name, int mode);
/* Sets the site's border (its extent) from frame in frame code place and
   stores it durably; returns 1 or 0. */
ZUV_API int mapSetSiteBorder(HMAP map, HSITE site, const MAPDFRAME *frame, int place);
/* Switches the change log of a site on or off (each commit then also records
   time, key and action in the map's log table); returns 1 or 0. */
ZUV_API int mapLogAccess(HMAP map, HSITE site, int enable);

/* The site's own identifier, a UUID text unique to its map file: given to a
   map when it is created, and to an older map the first time it is opened
   for writing. "" when the map has none (an older map only ever read). A
   copy of the file carries the same identifier. */
ZUV_API const char *mapGetSiteUid(HMAP map, HSITE site);
/* Switches the site's outbox on (it stays on, kept in the map file): from
   then on every commit and delete of an object of the map, by any program
   using this library, also queues the object's key in the map's queue
   table in the same transaction (or batch), for a sender to take; switching
   on queues every object the map holds. Returns 1 or 0 (read only, failed
   write). */
ZUV_API int mapSetSiteOutbox(HMAP map, HSITE site);
/* 1 when the site's outbox is on, else 0. */
ZUV_API int mapGetSiteOutbox(HMAP map, HSITE site);

/* Batches: many changes of one site in one transaction, for bulk loads.
   After mapBeginSiteBatch the site's commits, deletes and border changes
   are stored and seen at once, but become durable only together, with
   mapCommitSiteBatch (one durable sync). mapRollbackSiteBatch, a failed
   commit of the batch, closing the document or a killed process drops all
   of them, in the file and in the library's memory; keys given out in a
   dropped batch are void and may be given again. One batch per site at a
   time. Each returns 1 or 0 (no batch open, a batch already open, a read-only
   map, a failed write). */
ZUV_API int mapBeginSiteBatch(HMAP map, HSITE site);
ZUV_API int mapCommitSiteBatch(HMAP map, HSITE site);
ZUV_API int mapRollbackSiteBatch(HMAP map, HSITE site);

/* Whether the site takes new objects of kinds its classifier lacks: 0 (as
   opened) refuses them at mapCommitWithPlace, 1 stores them as they are
   (objects brought over unchanged from a map of another classifier).
   Returns the previous setting, or -1 when the site is not there. */
ZUV_API int mapSetSiteUnknownKinds(HMAP map, HSITE site, int allow);
/* 1 while the file a site's map was opened from is still at its path; 0
   once it was deleted, renamed or replaced (or the site is not there). Every
   change of such a map is refused with its own message, nothing being
   written into the vanished file. One stat of the path. */
ZUV_API int mapIsSiteFileInPlace(HMAP map, HSITE site);
/* 1 when the site's map was opened for writing; 0 when it could only be
   read (no permission to write the file or its folder, a read-only file
   system: every change of it is refused) or the site is not there. */
ZUV_API int mapIsSiteWritable(HMAP map, HSITE site);
/* Writes everything committed to the site's map, as the library holds it
   open (also after its file was deleted or renamed), into the new map file
   `name`; the document stays on its own file. Never overwrites. 1 or 0
   (with a message saying why). */
ZUV_API int mapWriteSiteCopy(HMAP map, HSITE site, const char *name);

/* Rasters and matrices are numbered from 1. Opening returns the number or 0. */
ZUV_API int mapOpenRstForMap(HMAP map, const char *name, int mode);
ZUV_API int mapGetRstCount(HMAP map);
ZUV_API const char *mapGetRstName(HMAP map, int number);
/* Palette size; 256 for one-band byte images without a palette; 0 for
   true-colour and other rasters. */
ZUV_API int mapGetRstColorCount(HMAP map, int number);
ZUV_API int mapOpenMtrForMap(HMAP map, const char *name, int mode);
ZUV_API int mapGetMtrCount(HMAP map);
ZUV_API const char *mapGetMtrName(HMAP map, int number);
ZUV_API int mapGetMtrView(HMAP map, int number);
/* Returns 1 or 0. */
ZUV_API int mapSetMtrView(HMAP map, int number, int view);

/* ---- selection contexts ---------------------------------------------------- */

/* A selection context says which objects of a site are taken into account:
   localizations, layers, object kinds (internal codes), a key range and
   semantic conditions; an object must pass all of them. Objects whose code
   the classifier lacks follow their layer and localization only.
   Contexts are the caller's: every one created or copied must be deleted
   with mapDeleteSelectContext; closing the document does not delete them.
   Each site keeps its own view context (what painting shows), seek context
   (what searches take) and view flag (whether it is shown at all); the
   set/get calls copy between a handle and the site, the site never holds
   the handle. */
typedef int32_t HSELECT;

#define MAPSELECT_MAXNUMBER 1048576 /* highest layer or kind number accepted */
/* Semantic comparisons; values compare as numbers when both read as
   numbers, else as texts. A missing semantic meets no condition. */
#define SELCOMPARE_EQUAL 1
#define SELCOMPARE_NOTEQUAL 2
#define SELCOMPARE_LESS 3
#define SELCOMPARE_MORE 4
#define SELCOMPARE_LESSEQ 5
#define SELCOMPARE_MOREEQ 6
#define SELCOMPARE_PRESENT 7

/* A new context for a site (site 0 or the HMAP: the document's own map)
   with everything selected; 0 when the map or site is not there. */
ZUV_API HSELECT mapCreateSiteSelectContext(HMAP map, HSITE site);
/* A new context equal to select; 0 when select is not valid. */
ZUV_API HSELECT mapCreateCopySelectContext(HSELECT select);
ZUV_API void mapDeleteSelectContext(HSELECT select);
/* The document and site a context was made for (0 when invalid). */
ZUV_API HMAP mapGetSelectContextMap(HSELECT select);
ZUV_API HSITE mapGetSelectContextSite(HSELECT select);
/* Selects (check non-zero) or leaves out a localization LOCAL_*, -1 every
   one. Returns 1 or 0. */
ZUV_API int mapSelectLocal(HSELECT select, int local, int check);
ZUV_API int mapIsLocalSelected(HSELECT select, int local);
/* The same for a layer (from 1; 0 objects without a layer; -1 every layer). */
ZUV_API int mapSelectLayer(HSELECT select, int layer, int check);
ZUV_API int mapIsLayerSelected(HSELECT select, int layer);
/* The same for an object kind by internal code (-1 every kind). */
ZUV_API int mapSelectObject(HSELECT select, int incode, int check);
ZUV_API int mapIsObjectSelected(HSELECT select, int incode);
/* Only keys first..last (last 0: no upper bound; 0, 0 every key). */
ZUV_API int mapSelectKeyRange(HSELECT select, int first, int last);
ZUV_API int mapGetSelectKeyRange(HSELECT select, int *first, int *last);
/* Adds a condition "semantic code compares to value" (SELCOMPARE_*); at
   most 64. Returns the number of conditions or 0. */
ZUV_API int mapSelectSemantic(HSELECT select, int code, int compare, const char *value);
ZUV_API int mapClearSelectSemantic(HSELECT select);
ZUV_API int mapGetSelectSemanticCount(HSELECT select);
/* Condition number (from 1): its code, comparison and value (cut to size
   bytes with the terminating zero). Returns 1 or 0. */
ZUV_API int mapGetSelectSemantic(HSELECT select, int number, int *code, int *compare, char *value, int size);
/* Non-zero when the object passes the context. */
ZUV_API int mapIsObjectInSelect(HSELECT select, HOBJ object);
/* Copy a context into a site's view (seek) context, or the site's into a
   context; 1 or 0. */
ZUV_API int mapSetSiteViewSelect(HMAP map, HSITE site, HSELECT select);
ZUV_API int mapGetSiteViewSelect(HMAP map, HSITE site, HSELECT select);
ZUV_API int mapSetSiteSeekSelect(HMAP map, HSITE site, HSELECT select);
ZUV_API int mapGetSiteSeekSelect(HMAP map, HSITE site, HSELECT select);
/* Whether a site is painted at all (1 at open); 1 or 0. */
ZUV_API int mapSetSiteViewFlag(HMAP map, HSITE site, int view);
ZUV_API int mapGetSiteViewFlag(HMAP map, HSITE site);

/* ---- painting --------------------------------------------------------------- */

/* A rectangle of the picture in pixels; right and bottom exclusive. */
typedef struct MAPRECT {
  int32_t left, top, right, bottom;
} MAPRECT;

/* Draws the picture rectangle *rect of the document with its top-left
   corner at the current origin of dc, a QPainter active on the target
   (window, image tile, printer page); the caller keeps the painter.
   Order: background, rasters, matrices, then the vector objects of the
   document's map and of its user maps whose view flag is set, each filtered
   by its site's view context and by the show scale (areas, then lines, then
   points, then texts). Styles come from the classifier; unknown codes are
   drawn magenta. Sizes in the classifier are millimetres of the picture at
   the device's resolution; kinds marked scalable grow with base / show scale.
   The picture pixel is that of mapSetScreenResolution, except on printers
   and PDF writers, whose own resolution is used (so a page is drawn at
   the printer's dots, as the screen at its own). erase: ignored (0).
   Returns 1 or 0. */
ZUV_API int mapPaint95(HMAP map, void *dc, int erase, const MAPRECT *rect);

/* A paint job: draws like mapPaint95 but from a picture and settings of its
   own, so that printing or an image is made while the document's show
   scale, view type, palette, colours and the sites' view contexts and flags
   stay as the screen has them. The job's picture is the plane box
   (X1 south, Y1 west, X2 north, Y2 east) at show scale Scale, origin at
   the box's north-west corner; *rect is a rectangle of it in device pixels
   (picture pixels times the device's resolution over the screen's, as for
   mapPaint95), drawn with its top-left at the current origin of dc.
   Selects and ViewFlags, when not NULL, hold SiteCount entries by site
   number (0 the document's own map): a context to filter the site by (0:
   the site's own view context) and whether the site is drawn (1, 0; -1:
   the site's own flag). Returns 1 or 0 (a bad record or rectangle). */
typedef struct MAPPAINTJOB {
  int32_t Length; /* sizeof(MAPPAINTJOB) */
  double X1, Y1, X2, Y2;
  int32_t Scale;
  int32_t ViewType; /* 1..8 */
  int32_t Palette;  /* MAPPALETTE_DAY, MAPPALETTE_NIGHT */
  int32_t Bright, Contrast;
  uint32_t BackColor;  /* 0x00BBGGRR */
  uint32_t PaperColor; /* 0x00BBGGRR or MAPCOLOR_NONE */
  int32_t SiteCount;
  const HSELECT *Selects;
  const int32_t *ViewFlags;
} MAPPAINTJOB;
ZUV_API int mapPaintJob(HMAP map, void *dc, const MAPPAINTJOB *job, const MAPRECT *rect);

/* Soundings (point kinds whose style's symbol is "sounding") are drawn as a
   choice at each show scale: a sounding only where its figures overlap no
   shoaler sounding's of its map, the shoalest kept in every place. The
   choice covers the whole map, so pieces drawn apart agree, and follows the
   map's changes. This brings the choice of the document's own view (show
   scale, each shown site's view context) up to the maps' changes and
   writes into frames (plane, X1 south, Y1 west, X2 north, Y2 east) up to
   `size` places where soundings came or went since the last call, so that
   a view keeping its picture draws them anew; a sounding stored since that
   is drawn is not among them (a view draws a new object alone over its
   picture). Returns how many there are,
   or -1 when anything may have changed (a choice made anew): then all of
   it; more than `size`: the same. */
ZUV_API int mapTakeSoundingChanges(HMAP map, MAPDFRAME *frames, int size);

/* 1 when something the document's view draws after object `key` of the
   site (a kind drawn over it, a sounding's figures) lies where the object
   is drawn at the show scale, so that drawing the object alone over a
   picture would cover that; else 0. */
ZUV_API int mapIsObjectOverlaid(HMAP map, HSITE site, int key);
/* Grows the plane frame (X1 south, Y1 west, X2 north, Y2 east) to take in
   whole the figures of the soundings the document's view draws that it
   meets, so that a view drawing the frame anew draws no figure in part
   (two paints of one text may differ at their seam in a letter's edge).
   Returns how many figures it took in. */
ZUV_API int mapTakeSoundingFigures(HMAP map, MAPDFRAME *frame);

/* The depth colour scale of the document's own classifier: kinds whose
   style says "byDepth" are drawn in the colour of the band their depth
   falls in. Band `number` (from 1): its depths from and to (metres; the
   first from -HUGE_VAL, the last to HUGE_VAL) and its colour (0x00BBGGRR)
   as the document's palette, brightness and contrast paint it. Returns
   the number of bands, 0 without a scale; for a number out of range only
   that. */
ZUV_API int mapGetDepthBand(HMAP map, int number, double *from, double *to, uint32_t *color);
/* How many objects the document's paints have drawn in the colour of
   their depth, so far (a count that only grows): a view that sees it grow
   shows the depth colour scale. */
ZUV_API int64_t mapGetDepthColoured(HMAP map);

/* View types: what painting draws.
   1 plain: background colour, rasters, matrices, filled areas;
   2 contour: the same with areas as outlines only;
   3 print plain: no background, no rasters or matrices, filled areas;
   4 print glass: as 3 with translucent area fills;
   5 print contour: as 3 with areas as outlines;
   6, 7, 8: as 3, 4, 5 with rasters and matrices under the vectors.
   Types 3 and above leave the target's own background (paper, or what the
   window erased). mapSetViewType accepts 1..8. */
#define MAPVIEW_PLAIN 1
#define MAPVIEW_CONTOUR 2
#define MAPVIEW_PRINT 3
#define MAPVIEW_PRINTGLASS 4
#define MAPVIEW_PRINTCONTOUR 5
#define MAPVIEW_PRINTRST 6
#define MAPVIEW_PRINTGLASSRST 7
#define MAPVIEW_PRINTCONTOURRST 8

/* Highlights one object over the map: dc is a QPainter active on the
   target, origin the picture point (two doubles) that lies at the
   painter's (0, 0). parm->Image: 128 the object's lines in IMGLINE's colour
   and thickness (1/1000 mm); 135 areas filled with IMGSQUARE's colour (other
   localizations as 128 at 0.5 mm); 255 the object's own look (IMGOBJECT
   Color -1) or its own look in one colour. parm->Mode: 13 plain, 6 inverts
   what lies under the drawn shapes (raster targets only). place: ignored
   (2). Returns 1 or 0. */
ZUV_API int mapViewMapObject(HMAP map, void *dc, const double *origin, const PAINTPARM *parm, HOBJ object, int place);

/* Font the dialog library uses for its texts (family in code page 1251,
   size in points, 0 default); the same for every document. Returns 1 or 0. */
ZUV_API int mapSetDialogStringFont(const char *family, int size);
/* The family set ("" when none) and its size into *size when not NULL. */
ZUV_API const char *mapGetDialogStringFont(int *size);

#ifdef __cplusplus
}
#endif

#endif
