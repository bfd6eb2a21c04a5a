// Resource ids of the TIF engine's menu.
#pragma once

#define IDR_TIF_MENU 105
#define IDM_TIF_SNAPSHOT 36010
