// Resource ids of the seal operations (resources/seals.rc): the seal context
// menu and the texts of the seal messages, the information balloon and its
// labels (a string-table range of their own: 36192-36223).
#pragma once

#define IDR_SEAL_MENU 123

#define ID_SEAL_VERIFY 36017
#define ID_SEAL_DECLASSIFY 36018
#define ID_SEAL_DELETE 36019

#define IDS_SEAL_CAPTION 36192
#define IDS_SEAL_ADD_ENCRYPTED 36193
#define IDS_SEAL_ADD_UNKNOWN 36194
#define IDS_SEAL_VERIFY_OK 36195
#define IDS_SEAL_VERIFY_CERTIFICATE 36196
#define IDS_SEAL_VERIFY_CHANGED 36197
#define IDS_SEAL_VERIFY_NO_DATA 36198
#define IDS_SEAL_VERIFY_UNKNOWN 36199
#define IDS_SEAL_DELETE_NO_DATA 36200
#define IDS_SEAL_DELETE_PASSWORD 36201
#define IDS_SEAL_DELETE_UNKNOWN 36202
#define IDS_SEAL_DECLASSIFY_NO_DATA 36203
#define IDS_SEAL_DECLASSIFY_PASSWORD 36204
#define IDS_SEAL_DECLASSIFY_UNKNOWN 36205
#define IDS_SEAL_INFO_FORMAT 36206
#define IDS_SEAL_DECLASSIFY_COVERED 36207

// Balloon labels of the seal sources 0-6 and of the print modes 0-2.
#define IDS_SEAL_SOURCE_FIRST 36208
#define IDS_SEAL_PRINT_FIRST 36215
#define IDS_SEAL_VERIFY_CHANGED_AFTER 36218
#define IDS_SEAL_VERIFY_DECLASSIFIED 36219
