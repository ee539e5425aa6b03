/* Identifiers of the installer's resources and of the controls of dialog
   101. Read by the resource compiler as well: plain defines only. */
#ifndef NEP_UI_RESOURCE_IDS_H
#define NEP_UI_RESOURCE_IDS_H

#define IDD_SETUP 101
#define IDI_INSTALLER 200

#define IDC_INSTALL_DIR 1000
#define IDC_BROWSE 1001
#define IDC_DESKTOP_ICONS 1002
#define IDC_RUN_AFTER 1003
#define IDC_FREE_SPACE 1004
#define IDC_NEED_SPACE 1005
#define IDC_NEXT 1006
#define IDC_CANCEL 1007
#define IDC_TITLE_PICTURE 1008
#define IDC_SIDE_PICTURE 1009
#define IDC_LOGO_PICTURE 1010
#define IDC_SHORTAGE 1011
#define IDC_PROGRESS 1012
#define IDC_STATUS_LINE 1013
#define IDC_ITEM_LINE 1014
#define IDC_FREE_LABEL 1020
#define IDC_NEED_LABEL 1021
#define IDC_SPACE_FRAME 1022
#define IDC_DIR_FRAME 1023

/* Images named by the picture controls; the executable holds none, so
   both controls start without a picture. */
#define IDB_TITLE_NONE 3000
#define IDB_SIDE_NONE 3001

#endif
