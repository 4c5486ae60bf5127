// The slider toolbar button and its trackbar window.
#include <MvToolBarSliderButton.h>

#include <mv/subclass.hpp>

#include <algorithm>

#include "tb_common.hpp"

using mv::details::subclass_manager;

// Registered with CMFCToolBarButton as base, at schema 1, versionable.
IMPLEMENT_SERIAL(CMvToolBarSliderButton, CMFCToolBarButton, VERSIONABLE_SCHEMA | 1)

namespace mfc::details {

// ---------------------------------------------------------------- trackbar

BEGIN_MESSAGE_MAP(tb_slider_ctrl, CSliderCtrl)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_MOUSEMOVE()
  ON_MESSAGE(WM_MOUSELEAVE, &tb_slider_ctrl::OnMouseLeave)
END_MESSAGE_MAP()

BOOL tb_slider_ctrl::PreTranslateMessage(MSG* pMsg) {
  // Escape hands the focus to the toolbar's owner. The key then still goes through normal
  // pre-translation.
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
    if (CWnd* owner = toolbar_owner(m_pButton->GetParentWnd())) owner->SetFocus();
  }
  return CWnd::PreTranslateMessage(pMsg);
}

int tb_slider_ctrl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CSliderCtrl::OnCreate(lpCreateStruct) == -1) return -1;
  // The parent is hooked only once the window exists, since the hook needs this window's parent.
  HookParent(true);
  return 0;
}

void tb_slider_ctrl::OnDestroy() {
  // The hook's callback holds this slider. It is removed before the window goes so the parent
  // never calls into a destroyed control.
  if (m_nHookID != 0) {
    subclass_manager::remove(m_nHookID);
    m_nHookID = 0;
  }
  CSliderCtrl::OnDestroy();
}

void tb_slider_ctrl::OnMouseMove(UINT nFlags, CPoint point) {
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme{};
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    // TrackMouseEvent gives a single WM_MOUSELEAVE. The flag keeps it from being requested again
    // on every move.
    if (::TrackMouseEvent(&tme)) m_bTracking = true;
  }
  // The owner is asked to show the prompt for this control's id in the status line.
  if (CWnd* owner = toolbar_owner(m_pButton->GetParentWnd()))
    owner->SendMessage(WM_SETMESSAGESTRING, static_cast<WPARAM>(GetDlgCtrlID()), 0);
  CSliderCtrl::OnMouseMove(nFlags, point);
}

LRESULT tb_slider_ctrl::OnMouseLeave(WPARAM, LPARAM) {
  // Leave tracking ends with each WM_MOUSELEAVE, so the flag is cleared and the next move asks for
  // it again.
  m_bTracking = false;
  CWnd* parent = m_pButton->GetParentWnd();
  if (CWnd* owner = toolbar_owner(parent)) {
    // The static_cast holds because toolbar_owner returns non-null only for a CMFCToolBar parent.
    auto* toolbar = static_cast<CMFCToolBar*>(parent);
    const int index = toolbar->ButtonToIndex(m_pButton);
    // The idle message comes back only when the toolbar is not highlighting this button.
    if (index >= 0 && !toolbar->IsButtonHighlighted(index))
      owner->SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
  }
  return 0;
}

// WM_HSCROLL and WM_VSCROLL carry the sending trackbar's window in lParam. Those from this
// button's slider go to OnSliderScroll with the low-word scroll code and skip default processing.
// Every other message goes on unchanged.
void tb_slider_ctrl::HookParent(bool hook) {
  if (hook && m_nHookID == 0) {
    HWND parent = ::GetParent(m_hWnd);
    if (parent == nullptr) return;
    m_nHookID =
        subclass_manager::add_hook<void>(parent, [this](subclass_manager::message& m) -> LRESULT {
          if (m.msg == WM_HSCROLL || m.msg == WM_VSCROLL) {
            tb_slider_ctrl* slider = m_pButton->m_pSlider;
            if (slider != nullptr && slider->m_hWnd != nullptr &&
                reinterpret_cast<HWND>(m.lparam) == slider->m_hWnd) {
              m_pButton->OnSliderScroll(LOWORD(m.wparam));
              return m.result;
            }
          }
          return m.default_processing();
        });
  } else if (!hook && m_nHookID != 0) {
    subclass_manager::remove(m_nHookID);
    m_nHookID = 0;
  }
}

}  // namespace mfc::details

using mfc::details::tb_slider_ctrl;

// ---------------------------------------------------------------- button

CMvToolBarSliderButton::CMvToolBarSliderButton() = default;

// An image index of -1 gives the button no image.
CMvToolBarSliderButton::CMvToolBarSliderButton(UINT uiID, int nLength, DWORD dwSliderStyle)
    : CMFCToolBarButton(uiID, -1), m_nLength(nLength), m_dwSliderStyle(dwSliderStyle) {}

CMvToolBarSliderButton::~CMvToolBarSliderButton() { destroy_slider(); }

void CMvToolBarSliderButton::destroy_slider() {
  if (m_pSlider == nullptr) return;
  if (m_pSlider->GetSafeHwnd() != nullptr) m_pSlider->DestroyWindow();
  delete m_pSlider;
  m_pSlider = nullptr;
}

// GetCommandButtons gathers every toolbar button with this command id. f runs on each slider
// button among them except this one, which keeps copies on several toolbars alike.
template <class F>
void CMvToolBarSliderButton::for_each_other(F f) {
  CObList buttons;
  CMFCToolBar::GetCommandButtons(m_nID, buttons);
  for (POSITION pos = buttons.GetHeadPosition(); pos != nullptr;) {
    CObject* object = buttons.GetNext(pos);
    if (object != this && object != nullptr &&
        object->IsKindOf(RUNTIME_CLASS(CMvToolBarSliderButton)))
      f(*static_cast<CMvToolBarSliderButton*>(object));
  }
}

// Length, style, label id and label text are stored. Range and position are not.
void CMvToolBarSliderButton::Serialize(CArchive& ar) {
  CMFCToolBarButton::Serialize(ar);
  if (ar.IsStoring()) {
    ar << m_nLength << m_dwSliderStyle << static_cast<int>(m_nLabelID) << m_strLabel;
  } else {
    // Read whole before anything changes: a short layout keeps the button.
    int length = 0;
    DWORD style = 0;
    int labelID = 0;
    CString label;
    ar >> length >> style >> labelID >> label;
    // Assignment begins only after all four reads have succeeded.
    m_nLength = length;
    m_dwSliderStyle = style;
    m_nLabelID = static_cast<UINT>(labelID);
    m_strLabel = label;
    // Range and position start at 0 after a load, since they are not in the archive.
    m_nRangeMin = m_nRangeMax = m_nPos = 0;
    ResetLabelSize();
  }
}

BOOL CMvToolBarSliderButton::CanBeDropped(CMFCToolBar* pToolbar) {
  return !mfc::details::is_popup_menu_bar(pToolbar);
}

// Unlike Serialize, a copy also carries the range, the position and the cached label size.
void CMvToolBarSliderButton::CopyFrom(const CMFCToolBarButton& src) {
  CMFCToolBarButton::CopyFrom(src);
  if (!src.IsKindOf(RUNTIME_CLASS(CMvToolBarSliderButton))) return;
  const auto& s = static_cast<const CMvToolBarSliderButton&>(src);
  m_dwSliderStyle = s.m_dwSliderStyle;
  m_nLength = s.m_nLength;
  m_nRangeMin = s.m_nRangeMin;
  m_nRangeMax = s.m_nRangeMax;
  m_nPos = s.m_nPos;
  m_nLabelID = s.m_nLabelID;
  m_strLabel = s.m_strLabel;
  m_sizeLabel = s.m_sizeLabel;
}

CString CMvToolBarSliderButton::GetLabel() const {
  return mfc::details::label_text(m_nLabelID, m_strLabel);
}

void CMvToolBarSliderButton::ResetLabelSize() { m_sizeLabel = CSize(-1, -1); }

CSize CMvToolBarSliderButton::GetLabelSize() {
  // Measured only in horizontal layout. A vertical button caches 0 by 0.
  if (m_sizeLabel.cx < 0)
    m_sizeLabel = mfc::details::toolbar_label_size(m_nLabelID, m_strLabel, m_bHorz != FALSE);
  return m_sizeLabel;
}

CSize CMvToolBarSliderButton::CalcTextSize(CDC* pDC, const CSize& sizeDefault) {
  return mfc::details::calc_text_size(pDC, m_strText, m_nLength + GetLabelSize().cx,
                                      sizeDefault.cy);
}

// Label sizes depend on the toolbar font, so the cache is cleared.
void CMvToolBarSliderButton::OnGlobalFontsChanged() { ResetLabelSize(); }

SIZE CMvToolBarSliderButton::OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) {
  // A hidden button hides its slider and takes no space.
  if (!IsVisible()) {
    if (has_slider_window()) m_pSlider->ShowWindow(SW_HIDE);
    return CSize(0, 0);
  }
  m_bHorz = bHorz;
  m_sizeText = CSize(0, 0);
  // The window is shown only when it exists and the button is not hidden.
  const bool show = has_slider_window() && !IsHidden();
  if (!bHorz) {
    if (show) {
      m_pSlider->ModifyStyle(0, TBS_VERT);
      m_pSlider->ShowWindow(SW_SHOWNOACTIVATE);
    }
    // Vertical layout is as wide as the default and as tall as the length. The trackbar is 2
    // pixels smaller each way.
    m_sizeSlider = CSize(sizeDefault.cx - 2, m_nLength - 2);
    return CSize(sizeDefault.cx, m_nLength);
  }
  if (show) {
    m_pSlider->ModifyStyle(TBS_VERT, 0);
    m_pSlider->ShowWindow(SW_SHOWNOACTIVATE);
  }
  m_sizeSlider = CSize(m_nLength - 2, sizeDefault.cy - 2);
  if (m_bTextBelow && !m_strText.IsEmpty()) m_sizeText = CalcTextSize(pDC, sizeDefault);
  const CSize label = GetLabelSize();
  // Horizontal layout adds the label plus a one-pixel gap. For example, length 100 and label 40
  // give 141, while no label gives 100.
  const int width = m_nLength + (label.cx > 0 ? label.cx + 1 : 0);
  // The height is the taller of label and default, plus any text below.
  const int height = std::max<int>(label.cy, sizeDefault.cy) + m_sizeText.cy;
  return CSize(width, height);
}

// Works only while the trackbar is visible. In horizontal layout it sits after the label, or 1
// pixel in with no label, centred above any text below. For example, height 30, no text below and
// slider height 20 give d = 5.
void CMvToolBarSliderButton::OnMove() {
  if (!has_slider_window() || (m_pSlider->GetStyle() & WS_VISIBLE) == 0) return;
  int x = 1;
  int y = 1;
  if (m_bHorz) {
    const int label = GetLabelSize().cx;
    x = label >= 1 ? label + 2 : 1;
    const int d = (m_rect.bottom - m_sizeText.cy - m_rect.top - m_sizeSlider.cy) / 2;
    y = d > 0 ? d : 0;
  }
  m_pSlider->SetWindowPos(nullptr, m_rect.left + x, m_rect.top + y, m_sizeSlider.cx,
                          m_sizeSlider.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The new length from a user resize sets the right edge and then repositions the trackbar.
void CMvToolBarSliderButton::OnSize(int iSize) {
  m_nLength = iSize;
  m_rect.right = m_rect.left + GetLabelSize().cx + m_nLength;
  OnMove();
}

void CMvToolBarSliderButton::OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages,
                                    BOOL bHorz, BOOL bCustomizeMode, BOOL bHighlight,
                                    BOOL bDrawBorder, BOOL bGrayDisabledButtons) {
  // With no visible trackbar the base draws the button. Otherwise only the label is drawn here,
  // since the trackbar paints itself.
  if (!has_slider_window() || (m_pSlider->GetStyle() & WS_VISIBLE) == 0) {
    CMFCToolBarButton::OnDraw(pDC, rect, pImages, bHorz, bCustomizeMode, bHighlight, bDrawBorder,
                              bGrayDisabledButtons);
    return;
  }
  const CSize label = GetLabelSize();
  if (!bHorz || label.cx <= 0) return;
  CRect strip(rect.left + 1, rect.top, rect.left + 1 + label.cx, rect.bottom - m_sizeText.cy);
  // Centres the label vertically. For example, a strip 24 high and a label 16 high move the top
  // down 4.
  if (strip.Height() > label.cy) strip.top += (strip.Height() - label.cy) / 2;
  mfc::details::draw_toolbar_label(pDC, m_nLabelID, m_strLabel, strip);
}

int CMvToolBarSliderButton::OnDrawOnCustomizeList(CDC* pDC, const CRect& rect, BOOL bSelected) {
  return CMFCToolBarButton::OnDrawOnCustomizeList(pDC, rect, bSelected);
}

tb_slider_ctrl* CMvToolBarSliderButton::CreateSlider(CWnd* pWndParent, const CRect& rect) {
  auto* slider = new tb_slider_ctrl(*this);
  // The style may be a stored one: the trackbar is always a child.
  if (!slider->Create(mfc::details::child_control_style(m_dwSliderStyle), rect, pWndParent,
                      m_nID)) {
    // On a failed Create the object is deleted and null is returned.
    delete slider;
    return nullptr;
  }
  return slider;
}

void CMvToolBarSliderButton::OnChangeParentWnd(CWnd* pWndParent) {
  CMFCToolBarButton::OnChangeParentWnd(pWndParent);
  if (m_pSlider != nullptr) {
    // A trackbar already parented to the new window is kept. Otherwise it is destroyed and made
    // again.
    if (m_pSlider->GetSafeHwnd() != nullptr && pWndParent != nullptr &&
        ::GetParent(m_pSlider->m_hWnd) == pWndParent->GetSafeHwnd())
      return;
    destroy_slider();
  }
  if (pWndParent == nullptr || pWndParent->GetSafeHwnd() == nullptr) return;
  // The zero rectangle is replaced by OnMove. The stored range is applied without redraw, then the
  // stored position with redraw.
  m_pSlider = CreateSlider(pWndParent, CRect(0, 0, 0, 0));
  if (m_pSlider == nullptr) return;
  OnMove();
  m_pSlider->SetRange(m_nRangeMin, m_nRangeMax, FALSE);
  m_pSlider->SendMessage(TBM_SETPOS, TRUE, m_nPos);
}

HWND CMvToolBarSliderButton::GetHwnd() {
  // Null when there is no slider object.
  return m_pSlider != nullptr ? m_pSlider->GetSafeHwnd() : nullptr;
}

void CMvToolBarSliderButton::OnShow(BOOL bShow) {
  if (!has_slider_window()) return;
  if (bShow) {
    m_pSlider->ShowWindow(SW_SHOWNOACTIVATE);
    OnMove();
  } else {
    m_pSlider->ShowWindow(SW_HIDE);
  }
}

void CMvToolBarSliderButton::SetStyle(UINT nStyle) {
  if ((nStyle & TBBS_DISABLED) != 0) mfc::details::move_focus_off(GetHwnd(), m_pWndParent);
  CMFCToolBarButton::SetStyle(nStyle);
}

// The label strip uses the cached width, taken as 0 while it is still unmeasured at -1.
BOOL CMvToolBarSliderButton::OnUpdateToolTip(CWnd* pWndParent, int iButtonIndex,
                                             CToolTipCtrl& wndToolTip, CString&) {
  if (has_slider_window()) wndToolTip.AddTool(m_pSlider, LPSTR_TEXTCALLBACK);
  const int left = m_rect.left + 1;
  const CRect strip(left, m_rect.top, left + std::max<int>(m_sizeLabel.cx, 0),
                    m_rect.bottom - m_sizeText.cy);
  wndToolTip.AddTool(pWndParent, LPSTR_TEXTCALLBACK, &strip,
                     static_cast<UINT_PTR>(iButtonIndex + 1));
  return TRUE;
}

void CMvToolBarSliderButton::OnSliderScroll(int nScrollCode) {
  // m_nScrollCode is -1 only while idle. A scroll that arrives during handling, for example from
  // the owner's command handler, is ignored. The guard puts -1 back on every exit.
  if (m_nScrollCode != -1) return;
  struct reset_guard {
    int& code;
    ~reset_guard() { code = -1; }
  } guard{m_nScrollCode};
  m_nScrollCode = nScrollCode;

  // The position is read from the control, or falls back to the stored one without a slider.
  const int pos =
      m_pSlider != nullptr ? static_cast<int>(m_pSlider->SendMessage(TBM_GETPOS)) : m_nPos;
  if (pos != m_nPos) {
    SetSliderPos(pos, TRUE);
  } else if (nScrollCode == TB_ENDTRACK && has_slider_window()) {
    if (CWnd* owner = m_pSlider->GetOwner()) owner->SendMessage(WM_COMMAND, m_nID, 0);
  }
}

// The range is stored, applied, and copied to every other slider button with the same id.
void CMvToolBarSliderButton::SetSliderRange(int nMin, int nMax) {
  m_nRangeMin = nMin;
  m_nRangeMax = nMax;
  if (has_slider_window()) m_pSlider->SetRange(nMin, nMax, TRUE);
  for_each_other([&](CMvToolBarSliderButton& other) {
    other.m_nRangeMin = nMin;
    other.m_nRangeMax = nMax;
    if (other.has_slider_window()) other.m_pSlider->SetRange(nMin, nMax, TRUE);
  });
}

// The position is set here and in every twin. Only this button notifies the owner, once, with
// WM_COMMAND carrying the id.
void CMvToolBarSliderButton::SetSliderPos(int nPos, BOOL bNotify) {
  m_nPos = nPos;
  if (has_slider_window()) m_pSlider->SendMessage(TBM_SETPOS, TRUE, nPos);
  for_each_other([&](CMvToolBarSliderButton& other) {
    other.m_nPos = nPos;
    if (other.has_slider_window()) other.m_pSlider->SendMessage(TBM_SETPOS, TRUE, nPos);
  });
  if (bNotify && has_slider_window()) {
    if (CWnd* owner = m_pSlider->GetOwner()) owner->SendMessage(WM_COMMAND, m_nID, 0);
  }
}
