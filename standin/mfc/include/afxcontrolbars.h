// The Feature Pack: toolbars, menus, panes, the application and its managers.
#pragma once

#include "afxcoll.h"
#include "afxmt.h"
#include "afxframe.h"
#include "afxglobaldata.h"
#include "afxkeyboardmanager.h"
#include "afxmenubar.h"
#include "afxpane.h"
#include "afxpopupmenu.h"
#include "afxsettingsstore.h"
#include "afxtoolbar.h"
#include "afxtoolbarbutton.h"
#include "afxtoolbarmenubutton.h"
#include "afxtooltipctrl.h"
#include "afxwinappex.h"
