// Button labels: text choice, composition, measuring, drawing with the DC
// guards, text-below measuring and the private-font holders.
#include <MvToolBarLabel.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace mfc::details;

// A string resource id that the rows below expect to load as "Zoom"; ids_missing is expected to
// name no string at all.
constexpr UINT ids_zoom = 31001;
constexpr UINT ids_missing = 31999;

// A memory DC with a white bitmap to draw into.
struct memory_dc {
  CDC dc;
  // Kept so that the destructor can delete the bitmap it created.
  HBITMAP bitmap = nullptr;
  // The bitmap the new DC started with, which is put back before the created bitmap is deleted.
  HGDIOBJ old_bitmap = nullptr;

  // Makes a screen-compatible memory DC of cx by cy pixels, all white, so that a count of any
  // other colour starts at zero.
  memory_dc(int cx, int cy) {
    HDC screen = ::GetDC(nullptr);
    dc.Attach(::CreateCompatibleDC(screen));
    bitmap = ::CreateCompatibleBitmap(screen, cx, cy);
    ::ReleaseDC(nullptr, screen);
    old_bitmap = ::SelectObject(dc, bitmap);
    RECT all{0, 0, cx, cy};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  }
  // Deselects the bitmap before deleting it, because GDI does not delete an object that is still
  // selected into a DC.
  ~memory_dc() {
    ::SelectObject(dc, old_bitmap);
    ::DeleteObject(bitmap);
    dc.DeleteDC();
  }
  // Counts the pixels of exactly `color` in the half-open rectangle: right and bottom are
  // excluded, so CRect(0, 0, 10, 60) checks columns 0 to 9.
  int count(COLORREF color, const RECT& r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += ::GetPixel(dc, x, y) == color;
    return n;
  }
};

// Measures `text` in `font` on the screen DC and puts back the DC's previous font; it gives the
// exact size that measure_label must report.
CSize extent_of(LPCWSTR text, HGDIOBJ font) {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font);
  SIZE s{};
  ::GetTextExtentPoint32W(dc, text, lstrlenW(text), &s);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return CSize(s);
}

// A Tahoma font whose characters are 40 pixels high, so its text is wider than the same text in
// the default GUI font.
struct big_font {
  CFont font;
  big_font() {
    LOGFONTW lf{};
    lf.lfHeight = -40;
    lstrcpyW(lf.lfFaceName, L"Tahoma");
    font.CreateFontIndirect(&lf);
  }
};

TEST(TbLabel, TextChoiceAndComposition) {
  struct row {
    UINT id;
    LPCWSTR text;
    LPCWSTR label;
    LPCWSTR displayed;
    bool has;
  };
  // The displayed label always ends in a colon, even when it is empty. In these rows has_label is
  // false only when there is no id and no text; a nonzero id counts even when its string is
  // missing.
  const row rows[] = {
      {0, L"", L"", L":", false},
      {0, L"Width", L"Width", L"Width:", true},
      {ids_zoom, L"ignored", L"Zoom", L"Zoom:", true},  // an existing string wins
      {ids_missing, L"ignored", L"", L":", true},       // a missing string is empty
  };
  for (const row& r : rows) {
    // Adds the row's text to any failure message, so the failing row can be found.
    SCOPED_TRACE(r.text);
    EXPECT_EQ(label_text(r.id, r.text), CString(r.label));
    EXPECT_EQ(displayed_label(r.id, r.text), CString(r.displayed));
    EXPECT_EQ(has_label(r.id, r.text), r.has);
  }
}

TEST(TbLabel, MeasuresTheDisplayedLabelInTheGivenFont) {
  big_font big;
  HGDIOBJ gui = ::GetStockObject(DEFAULT_GUI_FONT);

  // An empty label measures (0, 0), even though its displayed form is ":".
  EXPECT_EQ(measure_label(0, L"", big.font), CSize(0, 0));
  // With the fourth argument false the size is (0, 0), even when there is text.
  EXPECT_EQ(measure_label(0, L"Width", big.font, false), CSize(0, 0));  // e.g. a vertical slider
  EXPECT_EQ(measure_label(0, L"Width", big.font), extent_of(L"Width:", big.font));
  // A null font measures like DEFAULT_GUI_FONT, and the string resource replaces the given text.
  EXPECT_EQ(measure_label(ids_zoom, L"other", nullptr), extent_of(L"Zoom:", gui));
  EXPECT_GT(measure_label(0, L"Width", big.font).cx, measure_label(0, L"Width", nullptr).cx);
}

TEST(TbLabel, DrawingRestoresFontAndColour) {
  memory_dc m(200, 60);
  big_font big;
  HGDIOBJ font_before = ::GetCurrentObject(m.dc, OBJ_FONT);
  // Blue is the DC's colour before the call; the label is drawn in red, and blue must be back
  // afterwards.
  m.dc.SetTextColor(RGB(0, 0, 255));

  const CRect strip(10, 5, 190, 55);
  draw_label(&m.dc, 0, L"Width", strip, RGB(255, 0, 0), &big.font);

  EXPECT_EQ(::GetCurrentObject(m.dc, OBJ_FONT), font_before);
  EXPECT_EQ(m.dc.GetTextColor(), RGB(0, 0, 255));
  EXPECT_GT(m.count(RGB(255, 0, 0), strip), 0);
  // Columns 0 to 9 lie left of the strip, so they must hold no red pixel.
  EXPECT_EQ(m.count(RGB(255, 0, 0), CRect(0, 0, 10, 60)), 0);  // nothing left of the strip
}

TEST(TbLabel, GuardsRestoreWhenAnExceptionLeavesTheScope) {
  memory_dc m(20, 20);
  big_font big;
  HGDIOBJ font_before = ::GetCurrentObject(m.dc, OBJ_FONT);
  m.dc.SetTextColor(RGB(1, 2, 3));
  try {
    // The guards are destroyed in reverse order (font first, then colour) when the throw leaves
    // the try block.
    dc_text_color_restorer color(&m.dc, RGB(200, 0, 0));
    dc_font_restorer font(&m.dc, &big.font);
    EXPECT_EQ(::GetCurrentObject(m.dc, OBJ_FONT), big.font.GetSafeHandle());
    throw std::runtime_error("drawing failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(::GetCurrentObject(m.dc, OBJ_FONT), font_before);
  EXPECT_EQ(m.dc.GetTextColor(), RGB(1, 2, 3));

  // A font created into the guard is deselected before it is deleted.
  {
    // A default-constructed guard that has no DC yet. Its own temp_font is created and then
    // selected through select().
    dc_font_restorer font;
    LOGFONTW lf{};
    lf.lfHeight = -20;
    font.temp_font().CreateFontIndirect(&lf);
    font.select(&m.dc, &font.temp_font());
  }
  EXPECT_EQ(::GetCurrentObject(m.dc, OBJ_FONT), font_before);
}

TEST(TbLabel, TextBelowIsWrappedInTheGivenWidth) {
  memory_dc m(10, 10);
  ::SelectObject(m.dc, ::GetStockObject(DEFAULT_GUI_FONT));
  // With 200 pixels of width "Find" fits on one line, so this gives the width of one word.
  const CSize one = calc_text_size(&m.dc, L"Find", 200, 20);
  // Four words in twice one word's width cannot share a line, so calc_text_size must wrap them.
  const CSize two = calc_text_size(&m.dc, L"Find Find Find Find", 2 * one.cx, 20);
  EXPECT_GT(one.cx, 0);
  EXPECT_LE(two.cx, 2 * one.cx);
  EXPECT_GT(two.cy, one.cy);  // wrapped onto more lines
}

TEST(TbLabel, PrivateFontRelease) {
  wchar_t dir[MAX_PATH];
  ::GetTempPathW(MAX_PATH, dir);
  // Both files are created empty just below, so that release() has real files to delete.
  CString font_file = CString(dir) + L"tb_label_font.bin";
  CString temp_file = CString(dir) + L"tb_label_temp.bin";
  for (const CString& f : {font_file, temp_file}) {
    HANDLE h = ::CreateFileW(f, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
  }

  private_font file;
  // State 2 is used together with the two file paths: release() must delete both files, clear both
  // paths and set the state to 0.
  file.state = 2;
  file.font_file = font_file;
  file.temp_file = temp_file;
  file.release();
  EXPECT_EQ(file.state, 0);
  EXPECT_TRUE(file.font_file.IsEmpty());
  EXPECT_TRUE(file.temp_file.IsEmpty());
  EXPECT_EQ(::GetFileAttributesW(font_file), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(::GetFileAttributesW(temp_file), INVALID_FILE_ATTRIBUTES);

  private_font memory;
  memory.state = 1;
  // Any nonzero handle will do here. With state 1, release() must set it to null and the state to
  // 0.
  memory.memory_font = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x1234));
  memory.release();
  EXPECT_EQ(memory.state, 0);
  EXPECT_EQ(memory.memory_font, nullptr);

  EXPECT_EQ(toolbar_private_font(0).state, 0);
  // Each index has its own holder, and a fresh holder starts at state 0.
  EXPECT_NE(&toolbar_private_font(0), &toolbar_private_font(1));
}

}  // namespace
