// Helpers of the window and dialog tests: an application object that records
// its message boxes, and in-memory dialog templates.
#pragma once

#include <afxwin.h>

#include <cstring>
#include <string>
#include <vector>

namespace wnd_test {

// The test's application: boxes are recorded instead of shown.
class CRecordingApp : public CWinApp {
public:
  std::vector<std::wstring> boxes;
  std::vector<UINT> box_types;
  int box_answer = IDOK;
  std::vector<UINT> wndproc_exception_messages;

  int DoMessageBox(LPCTSTR prompt, UINT type, UINT) override {
    boxes.emplace_back(prompt ? prompt : L"");
    box_types.push_back(type);
    return box_answer;
  }

  LRESULT ProcessWndProcException(CException* e, const MSG* msg) override {
    wndproc_exception_messages.push_back(msg->message);
    return CWinApp::ProcessWndProcException(e, msg);
  }
};

// A DLGTEMPLATE with its items, built in memory.
class dialog_template {
public:
  dialog_template(DWORD style, short cx, short cy, const wchar_t* title = L"") {
    DLGTEMPLATE t{};
    t.style = style | DS_SETFONT;
    t.cx = cx;
    t.cy = cy;
    append(&t, sizeof t);
    word(0);  // no menu
    word(0);  // default class
    text(title);
    word(8);
    text(L"MS Shell Dlg");
  }

  // Class: a predefined atom (0x80 button, 0x81 edit, 0x82 static) or a name.
  dialog_template& item(WORD id, const wchar_t* cls, DWORD style, short x, short y, short cx,
                        short cy, const wchar_t* caption = L"") {
    align4();
    DLGITEMTEMPLATE it{};
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    it.id = id;
    append(&it, sizeof it);
    if (IS_INTRESOURCE(cls)) {
      word(0xFFFF);
      word(static_cast<WORD>(reinterpret_cast<UINT_PTR>(cls)));
    } else {
      text(cls);
    }
    text(caption);
    word(0);  // no creation data
    ++reinterpret_cast<DLGTEMPLATE*>(bytes_.data())->cdit;
    return *this;
  }

  LPCDLGTEMPLATE get() const { return reinterpret_cast<LPCDLGTEMPLATE>(bytes_.data()); }

private:
  void append(const void* p, size_t n) {
    const auto* b = static_cast<const BYTE*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void word(WORD w) { append(&w, sizeof w); }
  void text(const wchar_t* s) { append(s, (std::wcslen(s) + 1) * sizeof(wchar_t)); }
  void align4() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  std::vector<BYTE> bytes_;
};

inline const wchar_t* const kButton = MAKEINTRESOURCEW(0x80);
inline const wchar_t* const kEdit = MAKEINTRESOURCEW(0x81);
inline const wchar_t* const kStatic = MAKEINTRESOURCEW(0x82);

// A hidden top-level window of the framework's default class.
inline BOOL create_popup(CWnd& wnd, DWORD style = WS_POPUP, HWND owner = nullptr) {
  return wnd.CreateEx(0, nullptr, L"test", style, 0, 0, 200, 100, owner, nullptr);
}

}  // namespace wnd_test
