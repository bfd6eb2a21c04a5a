// Resource ids of the PDF engine (resources/pdf.rc).
#pragma once

#define IDR_PDF_MENU 121

#define ID_PDF_SNAPSHOT 36010
#define ID_PDF_FIND 36011
#define ID_PDF_HANDWRITING 36012
#define ID_PDF_KEYBOARD_COMMENT 36013
#define ID_PDF_LOCAL_SEAL 36014
#define ID_PDF_EKEY_SEAL 36015

// Seal refusal texts (a string-table block of their own: 36112-36127).
#define IDS_PDF_SEAL_ENCRYPTED 36112
#define IDS_PDF_SEAL_UNSUPPORTED 36113
