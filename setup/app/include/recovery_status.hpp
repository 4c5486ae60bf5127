// The window of the start-up's rollback of interrupted installations: that
// rollback runs before the wizard exists and can take many seconds, so once
// it has run for a while a small window tells the user that the setup is
// preparing, and the thread's messages are pumped while it works.
#pragma once

#include <afxwin.h>

#include <functional>

class CRecoveryStatusWnd : public CWnd {
public:
  // How long the work runs before the window shows (a quick one shows
  // nothing), and how often the messages are pumped meanwhile.
  static constexpr ULONGLONG kShowDelay = 500;    // milliseconds
  static constexpr ULONGLONG kPumpInterval = 50;  // milliseconds

  // The work starts now. tickCount: the clock in milliseconds (empty:
  // GetTickCount64).
  explicit CRecoveryStatusWnd(std::function<ULONGLONG()> tickCount = {});
  // The window goes with the object.
  ~CRecoveryStatusWnd() override;

  // The work's idle function, called after each of its steps: shows the
  // window once kShowDelay has passed, and pumps the thread's messages at
  // most every kPumpInterval.
  void Idle();

protected:
  // The window stays until the work ends: it cannot be stopped halfway.
  afx_msg void OnClose();
  DECLARE_MESSAGE_MAP()

private:
  ULONGLONG Now() const;
  void Show();

  std::function<ULONGLONG()> m_tickCount;
  ULONGLONG m_start;
  ULONGLONG m_due;
  bool m_showTried = false;
  CStatic m_text;
};
