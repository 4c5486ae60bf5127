// Per-thread framework state: the thread object, the message being handled,
// the creation hook and the handle maps.
#pragma once

#include "afxcmn.h"

#include <memory>
#include <unordered_map>

namespace mfc::details {

// Handle -> object maps of one kind of wrapper. Permanent entries belong to
// their objects; temporary ones are owned here and freed at idle time.
template <class Handle, class Object>
struct handle_map {
  std::unordered_map<Handle, Object*> permanent;
  std::unordered_map<Handle, std::unique_ptr<Object>> temporary;
};

struct thread_state {
  CWinThread* current_thread = nullptr;
  MSG last_sent_msg{};       // the message AfxWndProc is handling (for Default)
  CWnd* wnd_init = nullptr;  // window being created (creation hook)
  HHOOK cbt_hook = nullptr;
  handle_map<HWND, CWnd> windows;
  handle_map<HMENU, CMenu> menus;
  handle_map<HDC, CDC> dcs;
  handle_map<HGDIOBJ, CGdiObject> gdi_objects;
  handle_map<HIMAGELIST, CImageList> image_lists;
};

thread_state& current_thread_state();

// Frees the temporary wrappers of every kind (called at idle time).
void delete_temp_maps();

}  // namespace mfc::details

namespace mfc::details {

// Reports an exception that is not a CException (null: unknown kind).
void report_std_exception(const std::exception* e);
// Reports a CException with its message (a CUserException is not shown).
void report_exception(CException* e);

}  // namespace mfc::details
