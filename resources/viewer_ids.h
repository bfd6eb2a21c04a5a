// Resource ids of the page viewer: its menu, its status-bar formats and the
// texts of its commands.  Command ids double as the ids of their tip texts.
#pragma once

#define IDM_VIEWER 103
#define IDM_TEXT_MENU 128 // the right-click text menu

#define IDS_STATUS_PAGES 12 // "第%d-%d页,共%d页"
#define IDS_STATUS_ZOOM 13  // "缩放%d%%"
#define IDS_PAGE_PLACEHOLDER 35900
#define IDS_CLOSE_PROMPT 35901
#define IDS_CLOSE_CAPTION 35902

// Viewer commands (35000-35999).
#define ID_FILE_NEW 35000
#define ID_FILE_OPEN 35001
#define ID_FILE_CLOSE 35002
#define ID_FILE_SAVE 35003
#define ID_FILE_SAVEAS 35004
#define ID_FILE_SAVECOPYAS 35005
#define ID_FILE_PRINT 35006
#define ID_FILE_PRINTPREVIEW 35007
#define ID_FILE_PAGESETUP 35008
#define ID_FILE_PROPERTIES 35009
#define ID_VIEW_ACTUALSIZE 35010
#define ID_VIEW_FITPAGE 35011
#define ID_VIEW_FITWIDTH 35012
#define ID_VIEW_FITHEIGHT 35013
#define ID_VIEW_SINGLEPAGE 35014
#define ID_VIEW_DOUBLEPAGE 35015
#define ID_VIEW_TOOLBAR 35016
#define ID_VIEW_ZOOMIN 35017
#define ID_VIEW_ZOOMOUT 35018
#define ID_VIEW_BOOKMARKS 35021
#define ID_VIEW_SEALS 35022
#define ID_VIEW_ROTATELEFT 35023
#define ID_VIEW_ROTATERIGHT 35024
#define ID_VIEW_PREVPAGE 35045
#define ID_VIEW_NEXTPAGE 35046
#define ID_TEXT_SELECTALL 35047
#define ID_TEXT_COPY 35048

// Engine commands the viewer itself looks at (36000-37999).
#define ID_TOOL_SNAPSHOT 36010
#define ID_TOOL_FIND 36011
#define ID_SEAL_HANDWRITE 36012
#define ID_SEAL_LOCAL 36014
#define ID_SEAL_EKEY 36015

// Sent to the host window after a document was opened or saved.
#define ID_HOST_DOCUMENT_CHANGED 0x800
