// Toolbar buttons: data, serialisation, measuring and drawing.
#include "afxtoolbar.h"

#include <algorithm>

IMPLEMENT_SERIAL(CMFCToolBarButton, CObject, VERSIONABLE_SCHEMA | 1)

CMFCToolBarButton::CMFCToolBarButton() = default;

CMFCToolBarButton::CMFCToolBarButton(UINT uiID, int iImage, LPCTSTR lpszText, BOOL bUserButton,
                                     BOOL bLocked)
    : m_nID(uiID), m_bUserButton(bUserButton), m_bLocked(bLocked), m_iImage(iImage) {
  if (lpszText != nullptr) m_strText = lpszText;
}

CMFCToolBarButton::~CMFCToolBarButton() = default;

// Fields: id (UINT), style (UINT), image (int), text (CString), then the
// BYTE flags text, image, user button, locked, visible.
void CMFCToolBarButton::Serialize(CArchive& ar) {
  CObject::Serialize(ar);
  if (ar.IsStoring()) {
    ar << m_nID << m_nStyle << m_iImage << m_strText << static_cast<BYTE>(m_bText ? 1 : 0)
       << static_cast<BYTE>(m_bImage ? 1 : 0) << static_cast<BYTE>(m_bUserButton ? 1 : 0)
       << static_cast<BYTE>(m_bLocked ? 1 : 0) << static_cast<BYTE>(m_bVisible ? 1 : 0);
  } else {
    BYTE text = 0, image = 0, user = 0, locked = 0, visible = 0;
    ar >> m_nID >> m_nStyle >> m_iImage >> m_strText >> text >> image >> user >> locked >> visible;
    m_bText = text != 0;
    m_bImage = image != 0;
    m_bUserButton = user != 0;
    m_bLocked = locked != 0;
    m_bVisible = visible != 0;
  }
}

void CMFCToolBarButton::CopyFrom(const CMFCToolBarButton& src) {
  m_nID = src.m_nID;
  m_nStyle = src.m_nStyle;
  m_strText = src.m_strText;
  m_bText = src.m_bText;
  m_bImage = src.m_bImage;
  m_bUserButton = src.m_bUserButton;
  m_bLocked = src.m_bLocked;
  m_bWrap = src.m_bWrap;
  m_bTextBelow = src.m_bTextBelow;
  m_bDragFromCollection = src.m_bDragFromCollection;
  m_strTextCustom = src.m_strTextCustom;
  m_iImage = src.m_iImage;
  m_bVisible = src.m_bVisible;
  m_bHorz = src.m_bHorz;
  m_bDisableFill = src.m_bDisableFill;
}

void CMFCToolBarButton::OnChangeParentWnd(CWnd* pWndParent) {
  m_pWndParent = pWndParent;
  m_bExtraSize = FALSE;
  if (auto* bar = DYNAMIC_DOWNCAST(CMFCToolBar, pWndParent)) m_bHorz = bar->IsHorizontal();
}

void CMFCToolBarButton::OnSize(int iSize) { m_rect.right = m_rect.left + iSize; }

void CMFCToolBarButton::OnShow(BOOL) {}

SIZE CMFCToolBarButton::OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) {
  m_bHorz = bHorz;
  if (!m_bVisible) return CSize(0, 0);
  if (IsSeparator()) return bHorz ? CSize(6, sizeDefault.cy) : CSize(sizeDefault.cx, 6);
  CSize size = sizeDefault;
  m_sizeText = CSize(0, 0);
  if (IsDrawText() && pDC != nullptr) {
    CString text = m_strText;
    text.Remove(L'&');
    CFont* old = pDC->SelectObject(&GetGlobalData()->fontRegular);
    CSize ext = pDC->GetTextExtent(text);
    if (old != nullptr) pDC->SelectObject(old);
    if (m_bTextBelow && bHorz) {
      m_sizeText = ext;
      size.cx = std::max<LONG>(size.cx, ext.cx + 6);
      size.cy += ext.cy;
    } else if (bHorz) {
      size.cx = (IsDrawImage() ? size.cx : 6) + ext.cx + 6;
    }
  }
  return size;
}

void CMFCToolBarButton::OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages, BOOL bHorz,
                               BOOL, BOOL bHighlight, BOOL bDrawBorder, BOOL bGrayDisabledButtons) {
  if (pDC == nullptr) return;
  const BOOL disabled = (m_nStyle & TBBS_DISABLED) != 0;
  if (IsSeparator()) {
    CRect r = rect;
    if (bHorz) {
      r.left = (rect.left + rect.right) / 2 - 1;
      r.right = r.left + 2;
    } else {
      r.top = (rect.top + rect.bottom) / 2 - 1;
      r.bottom = r.top + 2;
    }
    pDC->DrawEdge(r, EDGE_ETCHED, bHorz ? BF_LEFT : BF_TOP);
    return;
  }
  CRect face = rect;
  if ((m_nStyle & (TBBS_PRESSED | TBBS_CHECKED)) != 0 && bDrawBorder) {
    pDC->DrawEdge(face, BDR_SUNKENOUTER, BF_RECT);
  } else if (bHighlight && bDrawBorder && HaveHotBorder() && !disabled) {
    pDC->DrawEdge(face, BDR_RAISEDINNER, BF_RECT);
  }
  int x = rect.left + 3;
  if (IsDrawImage() && pImages != nullptr && pImages->IsValid()) {
    CSize img = pImages->GetImageSize();
    int y = rect.top + (rect.Height() - m_sizeText.cy - img.cy) / 2;
    if (!IsDrawText() || m_bTextBelow) x = rect.left + (rect.Width() - img.cx) / 2;
    pImages->Draw(pDC, x, y, m_iImage, bHighlight, disabled && bGrayDisabledButtons);
    x += img.cx + 3;
  }
  if (IsDrawText()) {
    CFont* old = pDC->SelectObject(&GetGlobalData()->fontRegular);
    int oldMode = pDC->SetBkMode(TRANSPARENT);
    COLORREF oldColor =
        pDC->SetTextColor(disabled ? GetGlobalData()->clrGrayedText : GetGlobalData()->clrBtnText);
    CRect text = rect;
    UINT format = DT_SINGLELINE | DT_VCENTER;
    if (m_bTextBelow && bHorz) {
      text.top = text.bottom - m_sizeText.cy;
      format = DT_SINGLELINE | DT_CENTER;
    } else {
      text.left = x;
    }
    pDC->DrawText(m_strText, text, format);
    pDC->SetTextColor(oldColor);
    pDC->SetBkMode(oldMode);
    if (old != nullptr) pDC->SelectObject(old);
  }
}

int CMFCToolBarButton::OnDrawOnCustomizeList(CDC* pDC, const CRect& rect, BOOL bSelected) {
  if (pDC != nullptr) {
    pDC->FillSolidRect(rect, bSelected ? GetGlobalData()->clrHilite : GetGlobalData()->clrWindow);
    CString text = m_strText.IsEmpty() ? GetCommandText(m_nID) : m_strText;
    CRect r = rect;
    r.left += 4;
    COLORREF old = pDC->SetTextColor(bSelected ? GetGlobalData()->clrTextHilite
                                               : GetGlobalData()->clrWindowText);
    int mode = pDC->SetBkMode(TRANSPARENT);
    pDC->DrawText(text, r, DT_SINGLELINE | DT_VCENTER);
    pDC->SetBkMode(mode);
    pDC->SetTextColor(old);
  }
  return rect.right - rect.left;
}

BOOL CMFCToolBarButton::OnUpdateToolTip(CWnd*, int, CToolTipCtrl&, CString&) { return FALSE; }

BOOL CMFCToolBarButton::CanBeDropped(CMFCToolBar*) { return TRUE; }

BOOL CMFCToolBarButton::NotifyCommand(int) { return FALSE; }

BOOL CMFCToolBarButton::OnClick(CWnd*, BOOL) { return FALSE; }

BOOL CMFCToolBarButton::HasFocus() const {
  HWND own = const_cast<CMFCToolBarButton*>(this)->GetHwnd();
  HWND focus = ::GetFocus();
  return own != nullptr && (focus == own || ::IsChild(own, focus));
}

CString CMFCToolBarButton::GetCommandText(UINT uiID) {
  CString full, text;
  if (uiID != 0 && uiID != static_cast<UINT>(-1) && full.LoadString(uiID))
    AfxExtractSubString(text, full, 1, L'\n');
  return text;
}

DWORD mfc::details::child_control_style(DWORD style) {
  // The low word is the control class's own (ES_, CBS_, TBS_ ...).
  constexpr DWORD child_bits = 0x0000FFFF | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS |
                               WS_CLIPCHILDREN | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_GROUP |
                               WS_TABSTOP;
  return (style & child_bits) | WS_CHILD;
}
