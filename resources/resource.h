// Resource ids of the library.
#pragma once

#define IDI_ZELODOC 101
#define IDB_TOOLBOX 102
#define IDD_PASSWORD 117
#define IDC_PASSWORD_EDIT 1000
