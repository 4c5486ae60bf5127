// The Feature Pack's up-down control. The stand-in draws it as the common
// control does; it only gives the class its place in the hierarchy.
#pragma once

#include "afxcmn.h"

class CMFCSpinButtonCtrl : public CSpinButtonCtrl {
  DECLARE_DYNAMIC(CMFCSpinButtonCtrl)
public:
  CMFCSpinButtonCtrl() = default;
};
