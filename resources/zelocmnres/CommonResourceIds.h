/* Resource ids of the shared resource library zelocmnres.dll: dialog
   templates, their control ids, pictures, the multi-language string resource
   and the string numbers the system looks up in it.  Included by the
   library's .rc and by the code that uses the library. */
#ifndef ZELO_COMMON_RESOURCE_IDS_H
#define ZELO_COMMON_RESOURCE_IDS_H

/* Dialog templates (extended form). */
#define IDD_CMN_MSG_OK                  20481
#define IDD_CMN_MSG_OKCANCEL            20482
#define IDD_CMN_MSG_YESNOCANCEL         20483
#define IDD_CMN_MSG_ABORTRETRYIGNORE    20484
#define IDD_CMN_MSG_YESNO               20485
#define IDD_CMN_MSG_RETRYCANCEL         20486
#define IDD_CMN_MSG_CANCELTRYCONTINUE   20487
#define IDD_CMN_TABFRAME0               20488
#define IDD_CMN_TABFRAME1               20489
#define IDD_CMN_OPENSEAL_EXTRA          20490
#define IDD_CMN_TABFRAME2               20491
#define IDD_CMN_PAGE_PASSWORD           20492
#define IDD_CMN_PAGE_EKEY               20493
#define IDD_CMN_PROGRESS                20494
#define IDD_CMN_PAGE_NEWPASSWORD        20495
#define IDD_CMN_PAGE_SEALLIST           20496

/* Control ids. */
#define IDC_CMN_LABEL_PIN               1014
#define IDC_CMN_LABEL_NEWPASSWORD       1015
#define IDC_CMN_LABEL_CONFIRM           1016
#define IDC_CMN_TEXT                    20993
#define IDC_CMN_ICON                    20994
#define IDC_CMN_TAB                     20995
#define IDC_CMN_PREVIEW                 20996
#define IDC_CMN_PASSWORD_LABEL          20997
#define IDC_CMN_PASSWORD_EDIT           20998
#define IDC_CMN_EDIT                    20999
#define IDC_CMN_PICTURE                 21000
#define IDC_CMN_EKEY_LIST               21001
#define IDC_CMN_EDIT2                   21002
#define IDC_CMN_MESSAGE                 21003
#define IDC_CMN_ANIMATION               21004
#define IDC_CMN_SEAL_LIST               21005

/* Message-box buttons that the system's message box has no id for. */
#define IDC_CMN_TRYAGAIN                10
#define IDC_CMN_CONTINUE                11

/* Pictures and the animation. */
#define IDI_CMN_CLOSE                   21249
#define IDB_CMN_PASSWORD                0x5302
#define IDB_CMN_PASSWORD_ALT            0x5303
#define IDA_CMN_PROGRESS                21252
#define IDI_CMN_SEAL                    0x5305

/* The multi-language string resource (type "MUISTRS"). */
#define IDS_CMN_MUISTRS                 117

/* String numbers of the multi-language resource. */
#define CMNSTR_OK                       1
#define CMNSTR_CANCEL                   2
#define CMNSTR_ABORT                    3
#define CMNSTR_RETRY                    4
#define CMNSTR_IGNORE                   5
#define CMNSTR_YES                      6
#define CMNSTR_NO                       7
#define CMNSTR_TRYAGAIN                 10
#define CMNSTR_CONTINUE                 11
#define CMNSTR_OPENSEAL_OK              12
#define CMNSTR_OPENSEAL_FILENAME        13
#define CMNSTR_UI_FONT                  21
#define CMNSTR_FOOTER                   30
#define CMNSTR_OPENSEAL_TITLE           31
#define CMNSTR_OPENSEAL_FILTER          32
#define CMNSTR_CAPTION                  33
#define CMNSTR_CERT_COL_SUBJECT         78
#define CMNSTR_CERT_COL_ISSUER          79
#define CMNSTR_CERT_COL_FROM            80
#define CMNSTR_CERT_COL_TO              81
#define CMNSTR_CERT_SELECT_TITLE        83
#define CMNSTR_CERT_SELECT_LABEL        84
#define CMNSTR_CERT_SELECT_OK           85
#define CMNSTR_CERT_SELECT_VIEW         86
#define CMNSTR_CERT_NO_SELECTION        111
#define CMNSTR_CERT_VIEWER_TITLE        112
#define CMNSTR_CERT_NONE                113
#define CMNSTR_CERT_NO_KEY              114
#define CMNSTR_CERT_DATE_FORMAT         115

#endif
