// Run-time classes of the Feature Pack's small controls.
#include <afxeditbrowsectrl.h>
#include <afxspinbuttonctrl.h>

IMPLEMENT_DYNAMIC(CMFCSpinButtonCtrl, CSpinButtonCtrl)
IMPLEMENT_DYNAMIC(CMFCEditBrowseCtrl, CEdit)
