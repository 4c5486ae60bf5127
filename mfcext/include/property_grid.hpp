// The library's property grid: a framework property grid with read-only and
// enabled switches, keyboard walking, owner notifications, creation from
// dialog templates (window class "MvPropertyGridCtrl"), coloured rows and a
// name column that fits its contents; and the property classes it knows.
#pragma once

#include <afxpropertygridctrl.h>
#include <afxres.h>
#include <mv/subclass.hpp>

#include <cstdint>
#include <memory>

// Registered at start-up under their own names.
extern UINT MVMSG_PROPERTYGRID_SELCHANGE;  // to the owner: wParam id, lParam two property pointers
                                           // (new, old)
extern UINT
    MVMSG_PROPERTYGRID_ENDEDIT;  // to the grid: wParam non-zero cancels what cannot be committed
extern UINT MVMSG_PROPERTYGRID_EDIT_BUTTON;  // to the grid: wParam property, lParam point
extern UINT MVMSG_PROPERTYGRID_ICON_CLICK;   // for the property classes

// Flags of CMvPropertyGridProperty::m_dwExFlags that the grid reads or writes.
namespace mv::property_flags {
constexpr std::uint32_t keep_combo_focus = 0x10;  // ignore the in-place combo box's loss of focus
constexpr std::uint32_t committing_click =
    0x400;  // set around the commit before a list button click
constexpr std::uint32_t hold_editing =
    0x800;                                    // with 0x10, 0x20000 or 0x400000: editing may not end
constexpr std::uint32_t bold_value = 0x1000;  // value tooltip in bold
constexpr std::uint32_t has_icon = 0x4000;    // an icon before the name
constexpr std::uint32_t in_button_action = 0x20000;  // set while the button action runs
constexpr std::uint32_t has_check = 0x80000;         // a check box before the name
constexpr std::uint32_t hold_editing_busy = 0x400000;
}  // namespace mv::property_flags

class CMvPropertyGridCtrl;

// Integer RGB <-> HLS on a 0..240 scale (hue in the low byte, lightness in
// the second, saturation in the third; hue 160 is no hue).
DWORD RgbToHls(COLORREF color);
COLORREF HlsToRgb(int hue, int lightness, int saturation);
// The dropped list's background: the window colour tinted by the row colour.
COLORREF BlendListBackground(COLORREF window, COLORREF row);

class CMvPropertyGridProperty : public CMFCPropertyGridProperty {
  DECLARE_DYNAMIC(CMvPropertyGridProperty)
public:
  CMvPropertyGridProperty(const CString& strGroupName, DWORD_PTR dwData = 0,
                          BOOL bIsValueList = FALSE);
  CMvPropertyGridProperty(const CString& strName, const COleVariant& varValue,
                          LPCTSTR lpszDescr = nullptr, DWORD_PTR dwData = 0);

  std::uint32_t m_dwExFlags = 0;
  COLORREF m_clrRow = static_cast<COLORREF>(-1);  // row background, -1 none
  int m_nIconRight = 0;                           // client x where the icon before the name ends
  int m_nCheckRight = 0;  // client x where the check box before the name ends
  BOOL m_bHasValueField = TRUE;

  BOOL HasValueField() const { return m_bHasValueField; }

  // Widens the running width to what this property's name (and its shown
  // sub-items' names) need.
  virtual void GetNameWidth(CDC* pDC, int& nWidth);
  // The button action at a point (client coordinates); the base clicks the button.
  virtual void DoButtonAction(int x, int y);
  // An up-down step of the editor; true refuses it.
  virtual bool OnSpinDelta(int nDelta);
  BOOL OnActivateByTab() override;

  // Runs the button action with the editing held (MVMSG_PROPERTYGRID_EDIT_BUTTON).
  void OnEditButton(int x, int y);
  // Invalidates the row, the value list's rows around it, and updates the grid.
  void RedrawNow();
};

class CMvPropertyGridGroupProperty : public CMFCPropertyGridProperty {
  DECLARE_DYNAMIC(CMvPropertyGridGroupProperty)
public:
  explicit CMvPropertyGridGroupProperty(const CString& strGroupName, DWORD_PTR dwData = 0,
                                        BOOL bIsValueList = FALSE);

  // Whether every child (at least one) has one and the same row colour.
  bool HasCommonColor() const;
  COLORREF GetCommonColor() const;
  BOOL OnActivateByTab() override;
};

class CMvPropertyGridColorProperty : public CMFCPropertyGridColorProperty {
  DECLARE_DYNAMIC(CMvPropertyGridColorProperty)
public:
  enum : std::uint32_t {
    apply_always = 0x1,   // apply even an unchanged colour
    apply_running = 0x2,  // an application is running
    apply_refused = 0x4,  // the owner refused the colour (during the change notification)
    refusal_is_ok = 0x8,  // report a refusal as success
  };

  CMvPropertyGridColorProperty(const CString& strName, COLORREF color, LPCTSTR lpszDescr = nullptr,
                               DWORD_PTR dwData = 0);

  std::uint32_t m_dwApplyState = 0;
  COLORREF m_clrRow = static_cast<COLORREF>(-1);
  CString m_strRejectMessage;

  // Applies the colour with the owner's consent; true when it stands (or a
  // refusal counts as success).
  bool ApplyColor(COLORREF color);
  // Called by the owner from its change notification.
  void RefuseColor(LPCTSTR lpszMessage, bool bReportSuccess = false);
  BOOL OnActivateByTab() override;
};

class CMvPropertyGridButtonProperty : public CMvPropertyGridProperty {
  DECLARE_DYNAMIC(CMvPropertyGridButtonProperty)
public:
  CMvPropertyGridButtonProperty(const CString& strName, const COleVariant& varValue,
                                LPCTSTR lpszDescr = nullptr, DWORD_PTR dwData = 0);
};

// Base of the drop-down list properties.
class prop_list_base : public CMvPropertyGridProperty {
  DECLARE_DYNAMIC(prop_list_base)
public:
  prop_list_base(const CString& strName, const COleVariant& varValue, LPCTSTR lpszDescr = nullptr,
                 DWORD_PTR dwData = 0);
};

class CMvPropertyGridListProperty : public prop_list_base {
  DECLARE_DYNAMIC(CMvPropertyGridListProperty)
public:
  CMvPropertyGridListProperty(const CString& strName, const CString& strValue,
                              LPCTSTR lpszDescr = nullptr, DWORD_PTR dwData = 0);
};

class CMvPropertyGridBoolProperty : public prop_list_base {
  DECLARE_DYNAMIC(CMvPropertyGridBoolProperty)
public:
  CMvPropertyGridBoolProperty(const CString& strName, bool bValue, LPCTSTR lpszDescr = nullptr,
                              DWORD_PTR dwData = 0);
};

class CMvPropertyGridCtrl : public CMFCPropertyGridCtrl {
  DECLARE_DYNCREATE(CMvPropertyGridCtrl)
public:
  CMvPropertyGridCtrl();
  ~CMvPropertyGridCtrl() override;

  // The window procedure of the class "MvPropertyGridCtrl": gives a new
  // window its object with its first message.
  static LRESULT CALLBACK WindowProcBootstrap(HWND hWnd, UINT message, WPARAM wParam,
                                              LPARAM lParam);

  CMFCPropertyGridProperty* m_pMeasureItemProp = nullptr;
  bool m_bCreated = false;
  HACCEL m_hAccel = nullptr;
  bool m_bEditable = true;
  bool m_bEnabled = false;
  COLORREF m_clrSavedBackground = static_cast<COLORREF>(-1);
  std::unique_ptr<CObject> m_pHelper;

  static bool s_bColoredRowDrawing;

  HRESULT get_accState(VARIANT varChild, VARIANT* pvarState) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void UpdateColor(COLORREF color) override;
  void OnChangeSelection(CMFCPropertyGridProperty* pNewSel,
                         CMFCPropertyGridProperty* pOldSel) override;
  BOOL EditItem(CMFCPropertyGridProperty* pProp, LPPOINT lptClick = nullptr) override;
  void OnClickButton(CPoint point) override;
  BOOL EndEditItem(BOOL bUpdateData = TRUE) override;
  int OnDrawProperty(CDC* pDC, CMFCPropertyGridProperty* pProp) const override;

  // TRUE when the selected property took the Tab.
  BOOL ActivateSelection();
  // Scrolls so that the row is the first visible one.
  void SetScrollRow(int nRow);
  // The property's row colour and the group colour blended towards it.
  bool GetPropertyColor(CMFCPropertyGridProperty* pProp, COLORREF& clrRow,
                        COLORREF& clrBlend) const;
  // The background of a disabled grid, or the one it had before.
  void UpdateDisabledColors(bool bEnabled);
  // Widens the running width to what the property's name needs.
  static void GetNameWidth(CDC* pDC, CMFCPropertyGridProperty* pProp, int& nWidth);
  // The name column's width bounded by the row height and the client width.
  int BoundNameWidth(int nWidth, int nClientWidth) const;
  // The group colour the rows are drawn with.
  COLORREF GetGroupColor() const;

protected:
  afx_msg BOOL OnNcCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnNcDestroy();
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg LRESULT OnInitialUpdate(WPARAM wParam, LPARAM lParam);
  afx_msg void OnEnable(BOOL bEnable);
  afx_msg void OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnComboKillFocus();
  afx_msg LRESULT OnEndEditMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnEditButtonMsg(WPARAM wParam, LPARAM lParam);
  afx_msg void OnSelectAll();
  afx_msg void OnDestroy();
  afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  afx_msg void OnSpinDeltaPos(NMHDR* pNMHDR, LRESULT* pResult);
  DECLARE_MESSAGE_MAP()

private:
  void RelayToToolTips(MSG* pMsg);
  bool TabWalk(bool bBackward);
  void SetToolTipsLayout(bool bRtl, bool bHeader);
  void RecreateBackgroundBrush();
};

// Ends the grid's editing before the dialog's Cancel button sees a click.
void MvPropertyGridCancelHook(CDialog* pDialog, CMvPropertyGridCtrl* pGrid);

namespace mv::details {

// The WM_NCDESTROY hook that deletes a control created by its window class.
struct auto_delete_ctrl {
  CWnd* ctrl;
  LRESULT operator()(subclass_manager::message& m) const;
};

}  // namespace mv::details

// Scope guard: holds flag bits set in a flag word for its life; they are
// cleared at its end, also when an exception leaves the scope.
class flag_scope {
public:
  flag_scope(std::uint32_t& flags, std::uint32_t bits) : m_pFlags(&flags), m_bits(bits) {
    flags |= bits;
  }
  ~flag_scope() { *m_pFlags &= ~m_bits; }
  flag_scope(const flag_scope&) = delete;
  flag_scope& operator=(const flag_scope&) = delete;

private:
  std::uint32_t* m_pFlags;
  std::uint32_t m_bits;
};

// Scope guard: puts a value back when it ends armed.
template <class T>
class value_restorer {
public:
  value_restorer(T& variable, T value) : m_pVariable(&variable), m_value(value) {}
  explicit value_restorer(T& variable) : value_restorer(variable, variable) {}
  ~value_restorer() {
    if (m_bArmed) *m_pVariable = m_value;
  }
  value_restorer(const value_restorer&) = delete;
  value_restorer& operator=(const value_restorer&) = delete;
  void disarm() { m_bArmed = false; }

private:
  T* m_pVariable;
  T m_value;
  bool m_bArmed = true;
};
