// String table of the library itself (resources/strings.rc).
#pragma once

#define IDS_PAGE_RANGE          12  // "第%d-%d页,共%d页"
#define IDS_ZOOM_PERCENT        13  // "缩放%d%%"
#define IDS_FILTER_TIF          14  // file filter, "|" separated
#define IDS_FILTER_ALL_ZELF     15  // file filter, "|" separated
#define IDS_EXPORTING_FAX       16
#define IDS_PAGE_NUMBER         17  // "第%d页" / "Page %d"

#define IDS_TIP_NEW             35000
#define IDS_TIP_OPEN            35001
#define IDS_TIP_SAVE            35003
#define IDS_TIP_PRINT           35006
#define IDS_TIP_ACTUAL_SIZE     35010
#define IDS_TIP_FIT_PAGE        35011
#define IDS_TIP_FIT_WIDTH       35012
#define IDS_TIP_FIT_HEIGHT      35013
#define IDS_TIP_SINGLE_PAGE     35014
#define IDS_TIP_TWO_PAGES       35015
#define IDS_TIP_ZOOM_IN         35017
#define IDS_TIP_ZOOM_OUT        35018
#define IDS_TIP_BOOKMARKS       35021
#define IDS_TIP_SEAL_PANE       35022
#define IDS_TIP_ROTATE_LEFT     35023
#define IDS_TIP_ROTATE_RIGHT    35024
#define IDS_TIP_PREVIOUS_PAGE   35045
#define IDS_TIP_NEXT_PAGE       35046

#define IDS_TIP_MERGE           36000
#define IDS_TIP_EXPORT_FAX      36001
#define IDS_TIP_SNAPSHOT        36010
#define IDS_TIP_FIND            36011
#define IDS_TIP_HANDWRITING     36012
#define IDS_TIP_ANNOTATION      36013
#define IDS_TIP_LOCAL_SEAL      36014
#define IDS_TIP_EKEY_SEAL       36015
#define IDS_SELECT_EKEY         36050  // caption of the EKEY selection
#define IDS_SEAL_PASSWORD       36051  // caption of the seal password prompt
