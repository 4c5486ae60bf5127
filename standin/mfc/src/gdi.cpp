// GDI wrappers: objects, device contexts, rectangles.
#include "thread_state.h"

using mfc::details::current_thread_state;

// For example, left 10 and right 5 become left 5 and right 10; top and bottom are handled the same
// way.
void CRect::NormalizeRect() noexcept {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

namespace mfc::details {

// The permanent wrapper of a handle, else a temporary of type T.
template <class T, class Handle, class Base>
T* wrapper_from_handle(handle_map<Handle, Base>& map, Handle h, void (*set)(T&, Handle)) {
  if (h == nullptr) return nullptr;
  // A handle already held by an object through Attach returns that object itself.
  if (auto it = map.permanent.find(h); it != map.permanent.end())
    return static_cast<T*>(it->second);
  // The first lookup makes an empty slot. The map keeps ownership of the temporary wrapper, so
  // callers must not delete it.
  auto& slot = map.temporary[h];
  if (!slot) {
    auto made = std::make_unique<T>();
    set(*made, h);
    slot = std::move(made);
  }
  return static_cast<T*>(slot.get());
}

}  // namespace mfc::details

using mfc::details::wrapper_from_handle;

// ---------------------------------------------------------------- objects

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ hObject) {
  // Fails on a null handle or when this object already holds one.
  if (hObject == nullptr || m_hObject != nullptr) return FALSE;
  auto& map = current_thread_state().gdi_objects.permanent;
  // Each handle can be held by only one permanent object per thread. A second Attach of the same
  // handle fails.
  if (map.count(hObject) != 0) return FALSE;
  map[hObject] = this;
  m_hObject = hObject;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (h != nullptr) {
    auto& map = current_thread_state().gdi_objects.permanent;
    // The entry is removed only if it points at this object, so detaching a temporary wrapper
    // never drops another object's registration.
    if (auto it = map.find(h); it != map.end() && it->second == this) map.erase(it);
  }
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  // Detach removes the map entry before the handle is destroyed.
  return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int nCount, LPVOID lpObject) const {
  return ::GetObjectW(m_hObject, nCount, lpObject);
}

namespace {
// These setters skip Attach's checks; they are used only to fill temporary wrappers.
void set_object(CGdiObject& o, HGDIOBJ h) { o.m_hObject = h; }
void set_font(CFont& o, HGDIOBJ h) { o.m_hObject = h; }
void set_brush(CBrush& o, HGDIOBJ h) { o.m_hObject = h; }
}  // namespace

CGdiObject* CGdiObject::FromHandle(HGDIOBJ hObject) {
  return wrapper_from_handle<CGdiObject>(current_thread_state().gdi_objects, hObject, set_object);
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lpLogFont) {
  // A failed creation returns a null handle, which Attach rejects, so FALSE comes back.
  return Attach(::CreateFontIndirectW(lpLogFont));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC) {
  LOGFONTW lf{};
  // Uses the given DC's attribute DC, or else borrows the screen DC and releases it right after.
  HDC hDC = pDC != nullptr ? pDC->m_hAttribDC : ::GetDC(nullptr);
  // nPointSize is in tenths of a point, with 720 being 72 points times 10. For example, 90 at 96
  // dpi gives MulDiv(90, 96, 720) = 12, so lfHeight is -12. The negative value asks for character
  // height, not cell height.
  lf.lfHeight = -::MulDiv(nPointSize, ::GetDeviceCaps(hDC, LOGPIXELSY), 720);
  if (pDC == nullptr) ::ReleaseDC(nullptr, hDC);
  lf.lfCharSet = DEFAULT_CHARSET;
  // Copies at most LF_FACESIZE - 1 characters and always adds a terminator.
  if (lpszFaceName != nullptr) ::lstrcpynW(lf.lfFaceName, lpszFaceName, LF_FACESIZE);
  return CreateFontIndirect(&lf);
}

CFont* CFont::FromHandle(HFONT hFont) {
  return wrapper_from_handle<CFont>(current_thread_state().gdi_objects, static_cast<HGDIOBJ>(hFont),
                                    set_font);
}

BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }

// The colour is read once, so the brush does not follow later changes to the system colour.
BOOL CBrush::CreateSysColorBrush(int nIndex) { return CreateSolidBrush(::GetSysColor(nIndex)); }

CBrush* CBrush::FromHandle(HBRUSH hBrush) {
  return wrapper_from_handle<CBrush>(current_thread_state().gdi_objects,
                                     static_cast<HGDIOBJ>(hBrush), set_brush);
}

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF color) {
  return Attach(::CreatePen(nPenStyle, nWidth, color));
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) {
  LPCWSTR name = MAKEINTRESOURCEW(nIDResource);
  HINSTANCE inst = AfxFindResourceHandle(name, RT_BITMAP);
  // Short-circuits: no bitmap load is tried when no resource module holds the name.
  return inst != nullptr && Attach(::LoadBitmapW(inst, name));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
  return Attach(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
}

// ---------------------------------------------------------------- CDC

IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)

CDC::~CDC() {
  // Temporary or attached DCs are deleted here. CClientDC and CPaintDC detach in their own
  // destructors, which run first, so this sees null for them.
  if (m_hDC != nullptr) ::DeleteDC(Detach());
}

BOOL CDC::Attach(HDC hDC) {
  if (hDC == nullptr || m_hDC != nullptr) return FALSE;
  auto& map = current_thread_state().dcs.permanent;
  if (map.count(hDC) != 0) return FALSE;
  map[hDC] = this;
  // Output and attribute DC start out as the same handle.
  m_hDC = m_hAttribDC = hDC;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  if (h != nullptr) {
    auto& map = current_thread_state().dcs.permanent;
    if (auto it = map.find(h); it != map.end() && it->second == this) map.erase(it);
  }
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  return ::DeleteDC(Detach());
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
  // A null pDC gives a memory DC compatible with the screen.
  return Attach(::CreateCompatibleDC(pDC != nullptr ? pDC->m_hDC : nullptr));
}

namespace {
void set_dc(CDC& d, HDC h) { d.m_hDC = d.m_hAttribDC = h; }
}  // namespace

CDC* CDC::FromHandle(HDC hDC) {
  return wrapper_from_handle<CDC>(current_thread_state().dcs, hDC, set_dc);
}

CFont* CDC::SelectObject(CFont* pFont) {
  HGDIOBJ old = ::SelectObject(m_hDC, pFont->GetSafeHandle());
  // Returns a wrapper for the object that was selected before, so the caller can select it back.
  // Null or HGDI_ERROR gives nullptr.
  return old != nullptr && old != HGDI_ERROR ? CFont::FromHandle(static_cast<HFONT>(old)) : nullptr;
}

CBrush* CDC::SelectObject(CBrush* pBrush) {
  HGDIOBJ old = ::SelectObject(m_hDC, pBrush->GetSafeHandle());
  return old != nullptr && old != HGDI_ERROR ? CBrush::FromHandle(static_cast<HBRUSH>(old))
                                             : nullptr;
}

CPen* CDC::SelectObject(CPen* pPen) {
  HGDIOBJ old = ::SelectObject(m_hDC, pPen->GetSafeHandle());
  return old != nullptr && old != HGDI_ERROR ? static_cast<CPen*>(CGdiObject::FromHandle(old))
                                             : nullptr;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
  HGDIOBJ old = ::SelectObject(m_hDC, pBitmap->GetSafeHandle());
  return old != nullptr && old != HGDI_ERROR ? static_cast<CBitmap*>(CGdiObject::FromHandle(old))
                                             : nullptr;
}

CGdiObject* CDC::SelectStockObject(int nIndex) {
  HGDIOBJ old = ::SelectObject(m_hDC, ::GetStockObject(nIndex));
  return old != nullptr && old != HGDI_ERROR ? CGdiObject::FromHandle(old) : nullptr;
}

CFont* CDC::GetCurrentFont() const {
  // Usually a temporary wrapper from the handle map, unless the font is held by an attached CFont.
  return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

int CDC::DrawText(LPCTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
  return ::DrawTextW(m_hDC, lpszString, nCount, lpRect, nFormat);
}

int CDC::DrawText(const CString& str, LPRECT lpRect, UINT nFormat) {
  // The length is passed explicitly, so DrawTextW does not have to scan for the terminator.
  return ::DrawTextW(m_hDC, str, str.GetLength(), lpRect, nFormat);
}

BOOL CDC::TextOut(int x, int y, LPCTSTR lpszString, int nCount) {
  return ::TextOutW(m_hDC, x, y, lpszString, nCount);
}

BOOL CDC::TextOut(int x, int y, const CString& str) {
  return ::TextOutW(m_hDC, x, y, str, str.GetLength());
}

BOOL CDC::ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCTSTR lpszString, UINT nCount,
                     LPINT lpDxWidths) {
  return ::ExtTextOutW(m_hDC, x, y, nOptions, lpRect, lpszString, nCount, lpDxWidths);
}

CSize CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32W(m_hAttribDC, lpszString, nCount, &size);
  return size;
}

CSize CDC::GetTextExtent(const CString& str) const { return GetTextExtent(str, str.GetLength()); }

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF color) {
  // ETO_OPAQUE with no text only paints the rectangle in the background colour. The old background
  // colour is restored afterwards.
  COLORREF old = ::SetBkColor(m_hDC, color);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  // Width and height become right and bottom. For example, (10, 20, 30, 40) gives the rect (10,
  // 20, 40, 60).
  CRect rect(x, y, x + cx, y + cy);
  FillSolidRect(&rect, color);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF clrTopLeft, COLORREF clrBottomRight) {
  int cx = r->right - r->left, cy = r->bottom - r->top;
  // Top and left edges use clrTopLeft. The right and bottom edges are one-pixel strips given with
  // negative extents from r->right and r->bottom.
  FillSolidRect(r->left, r->top, cx - 1, 1, clrTopLeft);
  FillSolidRect(r->left, r->top, 1, cy - 1, clrTopLeft);
  FillSolidRect(r->left + cx, r->top, -1, cy, clrBottomRight);
  FillSolidRect(r->left, r->top + cy, cx, -1, clrBottomRight);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{0, 0};
  ::MoveToEx(m_hDC, x, y, &old);
  return old;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                 DWORD dwRop) {
  return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC->GetSafeHdc(), xSrc, ySrc, dwRop);
}

// The window DC is registered as permanent through Attach.
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) { Attach(::GetDC(m_hWnd)); }

CClientDC::~CClientDC() {
  // A DC from GetDC is given back with ReleaseDC, not deleted. Detach leaves m_hDC null so ~CDC
  // does nothing.
  if (m_hDC != nullptr) ::ReleaseDC(m_hWnd, Detach());
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
  // BeginPaint fills m_ps, which EndPaint later needs.
  Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
  if (m_hDC != nullptr) {
    // Detaches first so the base destructor does not call DeleteDC on the paint DC; EndPaint then
    // ends the paint cycle.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
  }
}
