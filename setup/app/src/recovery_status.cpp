#include "recovery_status.hpp"

#include <algorithm>

#include "app_services.hpp"
#include "setup_texts.hpp"

BEGIN_MESSAGE_MAP(CRecoveryStatusWnd, CWnd)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CRecoveryStatusWnd::CRecoveryStatusWnd(std::function<ULONGLONG()> tickCount)
    : m_tickCount(std::move(tickCount)) {
  m_start = Now();
  m_due = m_start;
}

CRecoveryStatusWnd::~CRecoveryStatusWnd() { DestroyWindow(); }

ULONGLONG CRecoveryStatusWnd::Now() const {
  return m_tickCount ? m_tickCount() : ::GetTickCount64();
}

void CRecoveryStatusWnd::Idle() {
  const ULONGLONG now = Now();
  if (!m_showTried && now - m_start >= kShowDelay) {
    m_showTried = true;
    Show();
    m_due = now;
  }
  if (now < m_due) return;
  app_services::PumpMessages();
  m_due = now + kPumpInterval;
}

void CRecoveryStatusWnd::OnClose() {}

void CRecoveryStatusWnd::Show() {
  // A caption without system menu: nothing to close, nothing to choose.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  const CString title = GetAppTitle(true);
  if (!CreateEx(0, nullptr, title, style, 0, 0, 0, 0, nullptr, nullptr)) return;
  const CString text = LoadUiText(ui_text::preparing);
  const CRect none(0, 0, 0, 0);
  if (!m_text.Create(text, WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, none,
                     this)) {
    DestroyWindow();
    return;
  }
  CFont* font = CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
  m_text.SetFont(font, FALSE);

  // The text, and the title, with a margin of twice the text's height.
  CSize extent;
  {
    CClientDC dc(&m_text);
    CFont* old = dc.SelectObject(font);
    extent = dc.GetTextExtent(text);
    extent.cx = std::max(extent.cx, dc.GetTextExtent(title).cx);
    dc.SelectObject(old);
  }
  CRect client(0, 0, extent.cx + 4 * extent.cy, 5 * extent.cy);
  m_text.MoveWindow(&client, FALSE);
  ::AdjustWindowRectEx(&client, style, FALSE, 0);
  SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  SetIcon(app_services::AppIcon(), TRUE);
  SetIcon(app_services::AppIcon(), FALSE);
  // Not activated: the activation stays where it is, so that the wizard
  // after it comes to the front as it would without this window.
  ShowWindow(SW_SHOWNOACTIVATE);
  UpdateWindow();
}
