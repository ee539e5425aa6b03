/* Identifiers of the installer's resources and of the controls of dialog
   101. Read by the resource compiler as well: plain defines only. */
#ifndef NEP_UI_RESOURCE_IDS_H
#define NEP_UI_RESOURCE_IDS_H

#include "package/dialog_layout.h"

#define IDD_SETUP 101
#define IDI_INSTALLER 200

#define IDC_INSTALL_DIR 1000
#define IDC_BROWSE NEP_CONTROL_BROWSE
#define IDC_DESKTOP_ICONS NEP_CONTROL_DESKTOP_ICONS
#define IDC_RUN_AFTER NEP_CONTROL_RUN_AFTER
#define IDC_FREE_SPACE 1004
#define IDC_NEED_SPACE 1005
#define IDC_NEXT NEP_CONTROL_NEXT
#define IDC_CANCEL NEP_CONTROL_CANCEL
#define IDC_TITLE_PICTURE 1008
#define IDC_SIDE_PICTURE 1009
#define IDC_LOGO_PICTURE 1010
#define IDC_SHORTAGE NEP_CONTROL_SHORTAGE
#define IDC_PROGRESS 1012
#define IDC_STATUS_LINE NEP_CONTROL_STATUS_LINE
#define IDC_ITEM_LINE NEP_CONTROL_ITEM_LINE
#define IDC_FREE_LABEL NEP_CONTROL_FREE_LABEL
#define IDC_NEED_LABEL NEP_CONTROL_NEED_LABEL
#define IDC_SPACE_FRAME 1022
#define IDC_DIR_FRAME NEP_CONTROL_DIR_FRAME

/* Images named by the picture controls; the executable holds none, so
   both controls start without a picture. */
#define IDB_TITLE_NONE 3000
#define IDB_SIDE_NONE 3001

#endif
