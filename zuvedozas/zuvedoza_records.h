/*
 * Records that cross the GIS access library and the dialog libraries.
 * Little-endian, every field at the offset given beside it. Fields that hold
 * addresses (or window handles) are pointer-sized on this 64-bit platform,
 * so the records that carry them are longer than on a 32-bit one; all other
 * fields keep their widths and order.
 */
#ifndef ZUVEDOZA_RECORDS_H
#define ZUVEDOZA_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZUV_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define ZUV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Object localization (the map components' TLOCAL ordinals). */
enum {
  LOCAL_LINE = 0,
  LOCAL_SQUARE = 1,
  LOCAL_MARK = 2,
  LOCAL_TEXT = 3,
  LOCAL_VECTOR = 4,
  LOCAL_MIXED = 5 /* pattern */
};

/* A rectangle of four doubles. */
typedef struct MAPDFRAME {
  double X1; /* 0 */
  double Y1; /* 8 */
  double X2; /* 16 */
  double Y2; /* 24 */
} MAPDFRAME;

typedef struct MAPSHEETCORNER {
  double X; /* plane metres, north */
  double Y; /* plane metres, east */
} MAPSHEETCORNER;

/* Sheet part of the plan record: 392 bytes. */
typedef struct MAPSHEET {
  int32_t Length;            /* +0: 392 */
  char Nomenclature[32];     /* +4 */
  char ListName[32];         /* +36 */
  char FileName[256];        /* +68 */
  int32_t Reserve;           /* +324 */
  MAPSHEETCORNER Corner[4];  /* +328: south-west, north-west, north-east, south-east */
} MAPSHEET;

/* Plan record (mapCreatePlane): 432 bytes. */
typedef struct MAPPLANREC {
  int32_t Length;   /* 0: 432 */
  char Name[32];    /* 4: title */
  int32_t Scale;    /* 36: scale denominator */
  MAPSHEET Sheet;   /* 40 */
} MAPPLANREC;

/* Site (user map) record (mapCreateSite): 80 bytes. */
typedef struct MAPSITEREC {
  int32_t Length;        /* 0: 80 */
  char Name[32];         /* 4: map name */
  int32_t Zone;          /* 36: Gauss-Krueger zone when Kind is 2, else 0 */
  int32_t Kind;          /* 40: 1 plane rectangular without projection, 2 SK-42 Gauss-Krueger */
  int32_t Scale;         /* 44: scale denominator */
  double MainParallel[4];/* 48..72: main parallels (kept; no effect on Gauss-Krueger) */
} MAPSITEREC;

/* Description of a classifier kind (mapGetRscObject): 64 bytes. */
typedef struct RSCOBJECT {
  int32_t Length;   /* 0: 64 */
  int32_t Code;     /* 4: external code */
  int32_t Local;    /* 8: LOCAL_* */
  int32_t Segment;  /* 12: layer number */
  int32_t Scale;    /* 16: 1 when the kind's look scales with the show scale */
  int32_t Bot;      /* 20: default bottom scale, 0 none */
  int32_t Top;      /* 24: default top scale, 0 none */
  int32_t Incode;   /* 28: internal code */
  char Name[32];    /* 32: name, zero-terminated */
} RSCOBJECT;

/* Result of the object-kind choice (filled by the map components). */
typedef struct RscObjectChoice {
  int32_t SiteNumber;
  int32_t InCode;  /* mapObjectCode */
  int32_t ExCode;  /* mapObjectExcode */
  int32_t Local;   /* mapObjectLocal */
  int32_t Layer;   /* mapSegmentNumber */
  char Name[32];   /* mapObjectName */
  char RscKey[32]; /* mapObjectRscKey */
  char Key[32];    /* mapGetRscObjectKey of InCode */
} RscObjectChoice;

/* Parameters of every dialog of the dialog library. On this platform the
   addresses and the window handle are 8 bytes: 48 bytes in all. */
typedef struct FormTaskParams {
  int32_t Language;        /* 0: 1 English, 2 Russian */
  int32_t Reserve1;        /* 4 */
  const char *HelpName;    /* 8: address; NULL when help is disabled */
  int32_t Reserve2;        /* 16 */
  const char *AppPath;     /* 24: address: program folder with trailing separator */
  const char *AppName;     /* 32: address: program file name */
  intptr_t Handle;         /* 40: main window (pointer-sized) */
} FormTaskParams;

/* Picking an object on the map: eight fields; the window handle is
   pointer-sized here: 40 bytes. */
typedef struct CheckSelectParams {
  intptr_t Handle;   /* 0: view window */
  int32_t ScreenX;   /* 8 */
  int32_t ScreenY;   /* 12 */
  int32_t Left;      /* 16: MapLeft */
  int32_t Top;       /* 20: MapTop */
  int32_t Place;     /* 24: MAPPLACE_* */
  int32_t Mode;      /* 28 */
  int32_t Map;       /* 32: HMAP */
} CheckSelectParams;

/* Object-kind choice dialog: three 32-bit fields. */
typedef struct ChoiceParams {
  int32_t Select;    /* 0: selection context */
  int32_t FixedSite; /* 4 */
  int32_t MapEdit;   /* 8 */
} ChoiceParams;

/* Search dialog: four 32-bit fields. */
typedef struct SeekParams {
  int32_t Note;
  int32_t Visual;
  int32_t MapNumber;
  int32_t Restore;
} SeekParams;

/* Facts of a picture file: 56 bytes. */
typedef struct PictureInfo {
  uint32_t FileSize;       /* 0 */
  int32_t Width;           /* 4 */
  int32_t Height;          /* 8 */
  int32_t BitPerPixel;     /* 12 */
  uint8_t Reserve[24];     /* 16 */
  char Compression[16];    /* 40: method name, empty when none */
} PictureInfo;

/* Drawing parameters of an object highlight: image function, address of its
   parameter, raster mode; pointer-sized address: 24 bytes. */
typedef struct PAINTPARM {
  int32_t Image;      /* 0 */
  const void *Parm;   /* 8 */
  int32_t Mode;       /* 16 */
} PAINTPARM;

typedef struct IMGLINE {
  uint32_t Color; /* 0: 0x00BBGGRR */
  uint32_t Thick; /* 4: thickness in 1/1000 mm of the picture */
} IMGLINE;

typedef struct IMGSQUARE {
  uint32_t Color; /* 0 */
} IMGSQUARE;

typedef struct IMGOBJECT {
  int32_t Color; /* 0: -1 the object's own look */
  int32_t Code;  /* 4: internal code */
} IMGOBJECT;

#ifdef __cplusplus
}
#endif

ZUV_STATIC_ASSERT(sizeof(MAPDFRAME) == 32, "frame");
ZUV_STATIC_ASSERT(sizeof(MAPSHEET) == 392, "sheet record");
ZUV_STATIC_ASSERT(offsetof(MAPSHEET, Nomenclature) == 4, "sheet");
ZUV_STATIC_ASSERT(offsetof(MAPSHEET, ListName) == 36, "sheet");
ZUV_STATIC_ASSERT(offsetof(MAPSHEET, FileName) == 68, "sheet");
ZUV_STATIC_ASSERT(offsetof(MAPSHEET, Reserve) == 324, "sheet");
ZUV_STATIC_ASSERT(offsetof(MAPSHEET, Corner) == 328, "sheet");
ZUV_STATIC_ASSERT(sizeof(MAPPLANREC) == 432, "plan record");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Name) == 4, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Scale) == 36, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet) == 40, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Nomenclature) == 44, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.ListName) == 76, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.FileName) == 108, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Reserve) == 364, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Corner[0].X) == 368, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Corner[0].Y) == 376, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Corner[1].X) == 384, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Corner[1].Y) == 392, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Corner[2].X) == 400, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Corner[2].Y) == 408, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Corner[3].X) == 416, "plan");
ZUV_STATIC_ASSERT(offsetof(MAPPLANREC, Sheet.Corner[3].Y) == 424, "plan");
ZUV_STATIC_ASSERT(sizeof(MAPSITEREC) == 80, "site record");
ZUV_STATIC_ASSERT(offsetof(MAPSITEREC, Name) == 4, "site");
ZUV_STATIC_ASSERT(offsetof(MAPSITEREC, Zone) == 36, "site");
ZUV_STATIC_ASSERT(offsetof(MAPSITEREC, Kind) == 40, "site");
ZUV_STATIC_ASSERT(offsetof(MAPSITEREC, Scale) == 44, "site");
ZUV_STATIC_ASSERT(offsetof(MAPSITEREC, MainParallel[0]) == 48, "site");
ZUV_STATIC_ASSERT(offsetof(MAPSITEREC, MainParallel[3]) == 72, "site");
ZUV_STATIC_ASSERT(sizeof(RSCOBJECT) == 64, "object description");
ZUV_STATIC_ASSERT(offsetof(RSCOBJECT, Code) == 4, "object description");
ZUV_STATIC_ASSERT(offsetof(RSCOBJECT, Name) == 32, "object description");
ZUV_STATIC_ASSERT(sizeof(void *) == 8, "records below are laid out for 64-bit");
ZUV_STATIC_ASSERT(offsetof(FormTaskParams, HelpName) == 8, "task");
ZUV_STATIC_ASSERT(offsetof(FormTaskParams, AppPath) == 24, "task");
ZUV_STATIC_ASSERT(offsetof(FormTaskParams, AppName) == 32, "task");
ZUV_STATIC_ASSERT(offsetof(FormTaskParams, Handle) == 40, "task");
ZUV_STATIC_ASSERT(sizeof(FormTaskParams) == 48, "task");
ZUV_STATIC_ASSERT(offsetof(CheckSelectParams, Map) == 32, "check");
ZUV_STATIC_ASSERT(sizeof(CheckSelectParams) == 40, "check");
ZUV_STATIC_ASSERT(sizeof(ChoiceParams) == 12, "choice");
ZUV_STATIC_ASSERT(sizeof(SeekParams) == 16, "seek");
ZUV_STATIC_ASSERT(sizeof(PictureInfo) == 56, "picture info");
ZUV_STATIC_ASSERT(offsetof(PictureInfo, Compression) == 40, "picture info");
ZUV_STATIC_ASSERT(offsetof(PAINTPARM, Parm) == 8, "paint");
ZUV_STATIC_ASSERT(sizeof(PAINTPARM) == 24, "paint");
ZUV_STATIC_ASSERT(sizeof(IMGLINE) == 8, "line image");

#endif
