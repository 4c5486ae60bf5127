// Labels of the toolbar buttons, the DC guards and the private-font holders.
#include <MvToolBarLabel.h>

#include <mv/format_label.hpp>

#include <cstring>

namespace mfc::details {

// ---------------------------------------------------------------- guards

void dc_font_restorer::select(CDC* dc, CFont* font) {
  // Null or handle-less devices and fonts are ignored, so the guard then restores nothing.
  if (dc == nullptr || dc->GetSafeHdc() == nullptr || font == nullptr ||
      font->GetSafeHandle() == nullptr)
    return;
  HGDIOBJ old = ::SelectObject(dc->GetSafeHdc(), font->GetSafeHandle());
  if (old == nullptr || old == HGDI_ERROR) return;
  // Only the first successful select is recorded. After selecting A then B, the destructor still
  // puts back the font that was there before A.
  if (m_pDC == nullptr) {
    m_pDC = dc;
    m_hOldFont = old;
  }
}

dc_font_restorer::~dc_font_restorer() {
  // The saved font goes back before the temporary one is deleted, so a
  // font still selected is never destroyed.
  if (m_pDC != nullptr) ::SelectObject(m_pDC->GetSafeHdc(), m_hOldFont);
  m_tempFont.DeleteObject();
}

// As with fonts, only the first successful colour change is remembered. The original colour is
// what comes back.
void dc_text_color_restorer::set(CDC* dc, COLORREF color) {
  if (dc == nullptr || dc->GetSafeHdc() == nullptr) return;
  const COLORREF old = dc->SetTextColor(color);
  if (m_pDC == nullptr && old != CLR_INVALID) {
    m_pDC = dc;
    m_oldColor = old;
  }
}

dc_text_color_restorer::~dc_text_color_restorer() {
  if (m_pDC != nullptr) m_pDC->SetTextColor(m_oldColor);
}

// ---------------------------------------------------------------- private fonts

void private_font::release() {
  // Zero means nothing is held. State 1 is a font loaded from memory; any other positive state is
  // a font file added as a resource.
  if (state > 0) {
    if (state == 1) {
      using remove_fn = BOOL(WINAPI*)(HANDLE);
      if (HMODULE gdi = ::GetModuleHandleW(L"GDI32")) {
        // The remove function is looked up at run time. memcpy turns the looked-up address into
        // the typed function pointer.
        if (FARPROC entry = ::GetProcAddress(gdi, "RemoveFontMemResourceEx")) {
          remove_fn fn = nullptr;
          static_assert(sizeof fn == sizeof entry);
          std::memcpy(&fn, &entry, sizeof fn);
          fn(memory_font);
        }
      }
      memory_font = nullptr;
    } else {
      ::RemoveFontResourceW(font_file);
      DWORD_PTR ignored = 0;
      ::SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_NORMAL, 1000, &ignored);
      ::DeleteFileW(font_file);
      font_file.Empty();
      ::DeleteFileW(temp_file);
      temp_file.Empty();
    }
    state = 0;
  }
}

// Any nonzero index picks the second holder. For example, 5 or -1 both give fonts[1].
private_font& toolbar_private_font(int index) {
  static private_font fonts[2];
  return fonts[index != 0 ? 1 : 0];
}

namespace {
// Both holders exist from start-up, so they are released at exit whatever
// the program touched.
[[maybe_unused]] const bool fonts_constructed = (toolbar_private_font(0), true);
}  // namespace

// ---------------------------------------------------------------- labels

CString label_text(UINT id, const CString& text) {
  // With a nonzero id the stored text is ignored and the string resource is returned.
  if (id != 0) {
    CString loaded;
    loaded.LoadStringW(id);
    return loaded;
  }
  return text;
}

CString displayed_label(UINT id, const CString& text) {
  return mv::format_label(label_text(id, text), CString());
}

// Gives 0 by 0 when measuring is off, there is no label, no screen DC is had, or the measurement
// fails. A null font falls back to DEFAULT_GUI_FONT.
CSize measure_label(UINT id, const CString& text, HFONT font, bool measure) {
  if (!measure || !has_label(id, text)) return CSize(0, 0);
  const CString shown = displayed_label(id, text);
  CSize size(0, 0);
  if (HDC dc = ::GetDC(nullptr)) {
    HGDIOBJ use = font != nullptr ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT);
    HGDIOBJ old = ::SelectObject(dc, use);
    SIZE extent{};
    if (::GetTextExtentPoint32W(dc, shown, shown.GetLength(), &extent)) size = CSize(extent);
    // The previous font goes back into the screen DC before the DC is released.
    if (old != nullptr && old != HGDI_ERROR) ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
  }
  return size;
}

void draw_label(CDC* dc, UINT id, const CString& text, const CRect& rect, COLORREF color,
                CFont* font) {
  // The guards are destroyed in reverse order, so the font goes back first and then the colour.
  dc_text_color_restorer color_guard(dc, color);
  dc_font_restorer font_guard(dc, font);
  CString shown = displayed_label(id, text);
  // A copy is made because DrawText takes a non-const rectangle.
  CRect r = rect;
  dc->DrawText(shown, r, DT_SINGLELINE | DT_NOPREFIX);
}

CSize calc_text_size(CDC* dc, const CString& text, int width, int height) {
  CRect r(0, 0, width, height);
  // DT_CALCRECT draws nothing. It wraps the text at the given width and sets the rectangle to the
  // size the text needs.
  dc->DrawText(text, r, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  return CSize(r.Width(), r.Height());
}

}  // namespace mfc::details
