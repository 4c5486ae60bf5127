// Text labels shown left of the controls of the library's toolbar buttons
// (edit box, combo box, slider): choosing, composing, measuring and drawing
// the label, measuring the text shown below a button, the device-context
// guards used while drawing, and the privately installed font holders.
#pragma once

#include <afxwin.h>

namespace mfc::details {

// Selects a font into a DC and puts the previous one back when the scope
// ends, also when an exception leaves it. A font created into temp_font()
// lives as long as the guard.
class dc_font_restorer {
public:
  dc_font_restorer() = default;
  dc_font_restorer(CDC* dc, CFont* font) { select(dc, font); }
  dc_font_restorer(const dc_font_restorer&) = delete;
  dc_font_restorer& operator=(const dc_font_restorer&) = delete;
  ~dc_font_restorer();

  // Selects font into dc; the font selected before is kept for the end.
  void select(CDC* dc, CFont* font);
  CFont& temp_font() noexcept { return m_tempFont; }

private:
  CDC* m_pDC = nullptr;
  HGDIOBJ m_hOldFont = nullptr;
  CFont m_tempFont;
};

// Sets a DC's text colour and puts the previous one back at the end.
class dc_text_color_restorer {
public:
  dc_text_color_restorer() = default;
  dc_text_color_restorer(CDC* dc, COLORREF color) { set(dc, color); }
  dc_text_color_restorer(const dc_text_color_restorer&) = delete;
  dc_text_color_restorer& operator=(const dc_text_color_restorer&) = delete;
  ~dc_text_color_restorer();

  void set(CDC* dc, COLORREF color);

private:
  CDC* m_pDC = nullptr;
  COLORREF m_oldColor = CLR_INVALID;
};

// One privately installed font: a memory font (state 1) or a font file
// (state 2). Released when the holder dies; state 0 makes no system call.
struct private_font {
  int state = 0;
  HANDLE memory_font = nullptr;
  CString temp_file;
  CString font_file;

  private_font() = default;
  private_font(const private_font&) = delete;
  private_font& operator=(const private_font&) = delete;
  ~private_font() { release(); }

  // Uninstalls the font and deletes its files; the holder is then in state 0.
  void release();
};

// The two process-wide holders (index 0 or 1) kept for the toolbar controls.
private_font& toolbar_private_font(int index);

// The label text: string id when it is not 0 (empty when missing), else text.
CString label_text(UINT id, const CString& text);

// True when the button has a label at all (an id or a text).
inline bool has_label(UINT id, const CString& text) { return id != 0 || !text.IsEmpty(); }

// The label as displayed: the text composed through the label pattern.
CString displayed_label(UINT id, const CString& text);

// Pixel size of the displayed label in font (the stock GUI font when font has
// no handle), measured on the screen DC; (0, 0) when there is no label or
// measure is false.
CSize measure_label(UINT id, const CString& text, HFONT font, bool measure = true);

// Draws the displayed label into rect in colour and font (single line, no
// prefix processing); the DC's font and text colour are restored afterwards.
void draw_label(CDC* dc, UINT id, const CString& text, const CRect& rect, COLORREF color,
                CFont* font);

// Size of the text shown below a button: the DrawText calculation of text in a
// rectangle width wide and height high, word-wrapped and centred.
CSize calc_text_size(CDC* dc, const CString& text, int width, int height);

}  // namespace mfc::details
