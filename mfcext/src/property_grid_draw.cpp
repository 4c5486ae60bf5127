// Colours, drawing, measuring and the in-place tooltip rule of the property grid.
#include "property_grid.hpp"

#include <algorithm>

namespace {

constexpr COLORREF kNone = static_cast<COLORREF>(-1);

int red(COLORREF c) { return static_cast<int>(c & 0xFF); }
int green(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
int blue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }
int high(COLORREF c) { return static_cast<int>((c >> 24) & 0xFF); }

int hls_channel(int m1, int m2, int hue) {
  if (hue < 0) hue += 240;
  if (hue > 240) hue -= 240;
  if (hue < 40) return m1 + ((m2 - m1) * hue + 20) / 40;
  if (hue < 120) return m2;
  if (hue < 160) return m1 + ((m2 - m1) * (160 - hue) + 20) / 40;
  return m1;
}

// Fills the row's part inside the list with the background brush, below the
// grid line above it.
void fill_row(CDC* pDC, const CMFCPropertyGridProperty* prop, const CRect& list, CBrush& brush) {
  if (prop->m_Rect.IsRectEmpty()) return;
  CRect rect;
  if (!rect.IntersectRect(&prop->m_Rect, &list)) return;
  rect.top += 1;
  if (!rect.IsRectEmpty() && brush.m_hObject != nullptr) pDC->FillRect(rect, &brush);
}

}  // namespace

// Converts to hue, lightness and saturation on a 0–240 scale and packs them as hue in the low
// byte, lightness in the next byte and saturation in the third. For example, pure red (255, 0, 0)
// gives l = 61455 / 510 = 120, s = 61327 / 255 = 240 and, since gd = bd = 40, h = 0. A grey has mx
// == mn, so it keeps h = 160 and s = 0.
DWORD RgbToHls(COLORREF color) {
  const int r = red(color), g = green(color), b = blue(color);
  const int mx = std::max({r, g, b});
  const int mn = std::min({r, g, b});
  const int l = ((mx + mn) * 240 + 255) / 510;
  int h = 160, s = 0;
  if (mx != mn) {
    const int d = mx - mn;
    if (l <= 120)
      s = (d * 240 + (mx + mn) / 2) / (mx + mn);
    else
      s = (d * 240 + (510 - mx - mn) / 2) / (510 - mx - mn);
    // Each distance from the maximum channel is scaled to 0–40 and rounded, so a hue step between
    // the primaries is 80.
    const int rd = ((mx - r) * 40 + d / 2) / d;
    const int gd = ((mx - g) * 40 + d / 2) / d;
    const int bd = ((mx - b) * 40 + d / 2) / d;
    if (r == mx)
      h = bd - gd;
    else if (g == mx)
      h = 80 + rd - bd;
    else
      h = 160 + gd - rd;
    if (h < 0) h += 240;
    if (h > 240) h -= 240;
  }
  return static_cast<DWORD>(h) | static_cast<DWORD>(l) << 8 | static_cast<DWORD>(s) << 16;
}

// Inverse of RgbToHls on the same 0–240 scale. For example, (0, 120, 240) gives m2 = 57720 / 240 =
// 240 and m1 = 0. Red reads hue 80, which is below 120, so it is 240 and scales to 255. Green
// reads hue 0, which gives 0, and blue reads hue -80, wrapped to 160, which gives m1 = 0. The
// result is pure red again.
COLORREF HlsToRgb(int hue, int lightness, int saturation) {
  int r, g, b;
  if (saturation == 0) {
    r = g = b = lightness * 255 / 240;
  } else {
    const int m2 = lightness <= 120 ? (lightness * (240 + saturation) + 120) / 240
                                    : lightness + saturation - (lightness * saturation + 120) / 240;
    const int m1 = 2 * lightness - m2;
    r = (hls_channel(m1, m2, hue + 80) * 255 + 120) / 240;
    g = (hls_channel(m1, m2, hue) * 255 + 120) / 240;
    b = (hls_channel(m1, m2, hue - 80) * 255 + 120) / 240;
  }
  return static_cast<COLORREF>(r & 0xFF) | static_cast<COLORREF>(g & 0xFF) << 8 |
         static_cast<COLORREF>(b & 0xFF) << 16;
}

// Mixes the system window colour, shifted by an amount chosen by the row's lightness, with the row
// colour. With the usual zero top byte, w is 96. A white window channel gives base (48705 + 16320)
// / 255 = 255 when the row is darker than 200, or 223 otherwise. A row channel of 0 then ends at
// 255 * 159 / 255 = 159.
COLORREF BlendListBackground(COLORREF window, COLORREF row) {
  const int lightness = static_cast<int>((RgbToHls(row) >> 8) & 0xFF);
  const int lift = lightness < 200 ? 16320 : 8192;
  const int w = 96 | high(row);
  auto channel = [&](int wc, int rc) {
    const int base = ((wc * 191 + lift) / 255) & 0xFF;
    return static_cast<COLORREF>(((base * (255 - w) + rc * w) / 255) & 0xFF);
  };
  return channel(red(window), red(row)) | channel(green(window), green(row)) << 8 |
         channel(blue(window), blue(row)) << 16;
}

// ---------------------------------------------------------------- colours

COLORREF CMvPropertyGridCtrl::GetGroupColor() const {
  // An explicit group colour comes first, then m_clrGray, and only then the visual manager's
  // colour.
  if (m_clrGroupBackground != kNone) return m_clrGroupBackground;
  if (m_clrGray != kNone) return m_clrGray;
  return CMFCVisualManager::GetInstance()->GetPropertyGridGroupColor(
      const_cast<CMvPropertyGridCtrl*>(this));
}

// Reports false when the property has no row colour, so the caller draws it normally. Groups are
// looked up separately because CMvPropertyGridGroupProperty is not derived from
// CMvPropertyGridProperty. For groups the colour is the one shared by every child.
bool CMvPropertyGridCtrl::GetPropertyColor(CMFCPropertyGridProperty* pProp, COLORREF& clrRow,
                                           COLORREF& clrBlend) const {
  COLORREF row = kNone;
  if (auto* prop = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, pProp))
    row = prop->m_clrRow;
  else if (auto* group = DYNAMIC_DOWNCAST(CMvPropertyGridGroupProperty, pProp))
    row = group->GetCommonColor();
  else if (auto* colour = DYNAMIC_DOWNCAST(CMvPropertyGridColorProperty, pProp))
    row = colour->m_clrRow;
  if (row == kNone) return false;
  const COLORREF g = GetGroupColor();
  // With the usual zero top byte, w is 128, so each channel is about the midpoint. For example, a
  // group channel of 255 and a row channel of 0 give 32640 / 255 = 128.
  const int w = 128 | high(g);
  auto channel = [&](int gc, int rc) {
    return static_cast<COLORREF>(((gc * w + rc * (255 - w)) / 255) & 0xFF);
  };
  clrRow = row;
  clrBlend = channel(red(g), red(row)) | channel(green(g), green(row)) << 8 |
             channel(blue(g), blue(row)) << 16;
  return true;
}

void CMvPropertyGridCtrl::RecreateBackgroundBrush() {
  // The old brush is always deleted. When the colour is kNone, no brush remains, and fill_row then
  // skips filling.
  m_brBackground.DeleteObject();
  if (m_clrBackground != kNone) m_brBackground.CreateSolidBrush(m_clrBackground);
}

void CMvPropertyGridCtrl::UpdateDisabledColors(bool bEnabled) {
  if (!bEnabled) {
    // The current background is kept so that re-enabling restores it exactly, even after several
    // repaints in between.
    m_clrSavedBackground = m_clrBackground;
    const COLORREF g = m_clrGroupBackground != kNone
                           ? m_clrGroupBackground
                           : CMFCVisualManager::GetInstance()->GetPropertyGridGroupColor(this);
    const DWORD hls = RgbToHls(g);
    const int h = static_cast<int>(hls & 0xFF);
    const int l = static_cast<int>((hls >> 8) & 0xFF);
    const int s = static_cast<int>((hls >> 16) & 0xFF);
    // For example, l = 120 gives 120 + 6000 / 100 = 180, and l = 240 stays 240.
    const int lighter = (l + (12000 - 50 * l) / 100) & 0xFF;  // half-way to 240
    m_clrBackground = HlsToRgb(h, lighter, s);
  } else {
    m_clrBackground = m_clrSavedBackground;
  }
  RecreateBackgroundBrush();
}

// ---------------------------------------------------------------- drawing

int CMvPropertyGridCtrl::OnDrawProperty(CDC* pDC, CMFCPropertyGridProperty* pProp) const {
  auto* self = const_cast<CMvPropertyGridCtrl*>(this);
  COLORREF row = kNone, blend = kNone;
  // s_bColoredRowDrawing is static. While it is set, a nested call only refills its row with the
  // brush already in place, so a coloured row's colour carries through the drawing it wraps.
  if (!s_bColoredRowDrawing && GetPropertyColor(pProp, row, blend)) {
    // Declared first so that it runs last, once the colour is back.
    struct brush_from_colour {
      CMvPropertyGridCtrl* grid;
      ~brush_from_colour() { grid->RecreateBackgroundBrush(); }
    } brush{self};
    // The restorers put back the flag and both colours on return, so the grid's own colours
    // survive even though the base drawing reads the swapped ones.
    value_restorer<bool> flag(s_bColoredRowDrawing);
    value_restorer<COLORREF> background(self->m_clrBackground);
    value_restorer<COLORREF> groupBackground(self->m_clrGroupBackground);
    s_bColoredRowDrawing = true;
    self->m_clrBackground = row;
    self->m_clrGroupBackground = blend;
    self->RecreateBackgroundBrush();
    fill_row(pDC, pProp, m_rectList, self->m_brBackground);
    return CMFCPropertyGridCtrl::OnDrawProperty(pDC, pProp);
  }
  if (s_bColoredRowDrawing) fill_row(pDC, pProp, m_rectList, self->m_brBackground);
  return CMFCPropertyGridCtrl::OnDrawProperty(pDC, pProp);
}

HBRUSH CMvPropertyGridCtrl::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  HBRUSH brush = CMFCPropertyGridCtrl::OnCtlColor(pDC, pWnd, nCtlColor);
  COLORREF row = kNone, blend = kNone;
  // Only the drop-down list of the selected property's combo is recoloured, and only when that
  // property has a row colour. Every other control keeps the base brush.
  if (m_pSel == nullptr || pWnd == nullptr || m_pSel->m_pWndCombo == nullptr ||
      m_pSel->m_pWndCombo->GetSafeHwnd() == nullptr || !GetPropertyColor(m_pSel, row, blend))
    return brush;
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (!::GetComboBoxInfo(m_pSel->m_pWndCombo->m_hWnd, &info) || info.hwndList != pWnd->m_hWnd)
    return brush;
  const COLORREF c = BlendListBackground(::GetSysColor(COLOR_WINDOW), row);
  // The weights sum to 16384, so the shift gives a 0–255 brightness. For example, white gives 255
  // and picks black text.
  const int luma = (4915 * red(c) + 9667 * green(c) + 1802 * blue(c) + 8192) >> 14;
  pDC->SetTextColor(luma > 128 ? RGB(0, 0, 0) : RGB(255, 255, 255));
  pDC->SetBkColor(c);
  ::SetDCBrushColor(pDC->m_hDC, c);
  // The DC brush takes the colour just set, so no brush object has to be created or freed here.
  return static_cast<HBRUSH>(::GetStockObject(DC_BRUSH));
}

// ---------------------------------------------------------------- measuring

void CMvPropertyGridCtrl::GetNameWidth(CDC* pDC, CMFCPropertyGridProperty* pProp, int& nWidth) {
  // nWidth only grows, so callers seed it and pass it through the whole tree.
  if (pDC == nullptr || pProp == nullptr) return;
  auto* own = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, pProp);
  const bool hasValue = own != nullptr ? own->HasValueField() != FALSE : true;

  // Expanded children are measured first; a child of the library class goes through its own
  // override, which comes back here.
  if (pProp->IsExpanded() && pProp->GetExpandedSubItems(FALSE) > 0) {
    for (auto* sub : pProp->m_lstSubItems) {
      if (auto* ownSub = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, sub))
        ownSub->GetNameWidth(pDC, nWidth);
      else
        GetNameWidth(pDC, sub, nWidth);
    }
  }

  CMFCPropertyGridCtrl* grid = pProp->GetPropertyList();
  // Plain groups, hidden rows and properties without a value field leave nWidth unchanged.
  if (grid == nullptr || !pProp->IsVisible() || (pProp->IsGroup() && !pProp->IsValueList()) ||
      !hasValue)
    return;
  const int rowHeight = grid->m_nRowHeight;
  SIZE extent{};
  const CString& name = pProp->GetName();
  ::GetTextExtentPoint32W(pDC->m_hDC, name.GetString(), name.GetLength(), &extent);
  // For example, a 50-pixel name with rowHeight 20 gives 78 in alphabetic mode. In tree mode with
  // two ancestors it gives 58 + 40 = 98, plus 20 more for a value-list group.
  int w = extent.cx + 8;
  if (grid->IsAlphabeticMode()) {
    w += rowHeight;
  } else {
    int ancestors = 0;
    for (auto* p = pProp->GetParent(); p != nullptr; p = p->GetParent()) ++ancestors;
    w += rowHeight * ancestors;
    if (pProp->IsGroup()) w += rowHeight;
  }
  if (pProp->GetParent() != nullptr && pProp->GetParent()->IsValueList()) w += rowHeight;
  if (own != nullptr) {
    if ((own->m_dwExFlags & mv::property_flags::has_icon) != 0) w += rowHeight;
    if ((own->m_dwExFlags & mv::property_flags::has_check) != 0)
      w += ::GetSystemMetrics(SM_CXSMICON) + 2;
  }
  nWidth = std::max(nWidth, w);
}

// ---------------------------------------------------------------- in-place tooltip rule

// Replaces the framework grid's rule for every grid of the program: a name
// tooltip starts after the icon or check box drawn before the name, and a
// property can ask for its value tooltip in bold.
void CMFCPropertyGridCtrl::TrackToolTip(CPoint pt) {
  // This runs for every CMFCPropertyGridCtrl, not only CMvPropertyGridCtrl. That is why the
  // library's data is reached through DYNAMIC_DOWNCAST.
  if (m_IPToolTip.GetSafeHwnd() == nullptr) return;
  CMFCPropertyGridProperty::ClickArea area = CMFCPropertyGridProperty::ClickName;
  // While m_bTracking is set, nothing is hit-tested, so the tooltip is deactivated.
  CMFCPropertyGridProperty* prop = m_bTracking ? nullptr : HitTest(pt, &area);
  if (prop == nullptr || area == CMFCPropertyGridProperty::ClickExpandBox) {
    m_IPToolTip.Deactivate();
    return;
  }
  auto* own = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, prop);
  const int divider = m_rectList.left + m_nLeftColumnWidth;
  const bool isGroup = prop->IsGroup() && !prop->IsValueList();
  CRect rect = prop->m_Rect;
  CString text;
  HFONT font = GetGridFont();
  // A plain group row always takes the name path, wherever the pointer is.
  if (pt.x < divider || isGroup) {
    if (!prop->m_bNameIsTruncated) {
      m_IPToolTip.Deactivate();
      return;
    }
    if (!(isGroup && m_bGroupNameFullWidth)) rect.right = divider;
    if (prop->IsGroup()) rect.left += m_nRowHeight;
    text = prop->GetNameTooltip();
    if (isGroup && m_fontBold.m_hObject != nullptr) font = static_cast<HFONT>(m_fontBold.m_hObject);
    // The icon or check position overrides the group indent set above, because it is an absolute
    // coordinate.
    if (own != nullptr && (own->m_dwExFlags & mv::property_flags::has_icon) != 0)
      rect.left = own->m_nIconRight + 1;
    else if (own != nullptr && (own->m_dwExFlags & mv::property_flags::has_check) != 0)
      rect.left = own->m_nCheckRight + 1;
  } else {
    // A row being edited in place shows no value tooltip, since the editor covers that area.
    if (prop->IsInPlaceEditing() || !prop->m_bValueIsTruncated) {
      m_IPToolTip.Deactivate();
      return;
    }
    rect.left = divider + 1;
    text = prop->GetValueTooltip();
    const bool bold =
        (own != nullptr && (own->m_dwExFlags & mv::property_flags::bold_value) != 0) ||
        (prop->IsModified() && m_bMarkModifiedProperties);
    if (bold && m_fontBold.m_hObject != nullptr) font = static_cast<HFONT>(m_fontBold.m_hObject);
  }
  ClientToScreen(rect);
  // The font is sent before Track so the tooltip is measured with it; FALSE asks for no redraw.
  m_IPToolTip.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  m_IPToolTip.Track(rect, text);
}
