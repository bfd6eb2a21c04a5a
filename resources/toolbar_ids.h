// Resource ids of the toolbar strip: the band background and, for each
// built-in bar, its strips of 32 x 32 button images in the normal, hot and
// disabled looks (drawn by make_art.py at build time).
#pragma once

#define IDB_BAND_BACKGROUND 107
#define IDB_NORMAL_BAR 108
#define IDB_NORMAL_BAR_HOT 109
#define IDB_NORMAL_BAR_DISABLED 110
#define IDB_VIEWZOOM_BAR 111
#define IDB_VIEWZOOM_BAR_HOT 112
#define IDB_VIEWZOOM_BAR_DISABLED 113
#define IDB_SEAL_BAR_HOT 125
#define IDB_SEAL_BAR 126
#define IDB_SEAL_BAR_DISABLED 127
#define IDB_TOOL_BAR_DISABLED 131
#define IDB_TOOL_BAR_HOT 132
#define IDB_TOOL_BAR 133
