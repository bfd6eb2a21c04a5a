// Resource ids of the ZELF engine's menu.
#pragma once

#define IDR_ZELF_MENU 106
#define IDM_ZELF_MERGE 36000
#define IDM_ZELF_EXPORT_FAX 36001
#define IDM_ZELF_SNAPSHOT 36010
