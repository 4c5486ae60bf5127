// Dialogs: the framework's modal loop over an in-memory template, modeless
// child dialogs, data exchange and validation, and the pre-translation walk.
#include "wnd_test_util.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using wnd_test::dialog_template;
using wnd_test::kButton;
using wnd_test::kEdit;
using wnd_test::kStatic;

// kIdRadio1 starts the radio group; DDX_Radio numbers the buttons from there, so 0, 1 and 2 are a,
// b and c.
enum : WORD {
  kIdEdit = 10,
  kIdCheck = 11,
  kIdRadio1 = 12,
  kIdRadio2 = 13,
  kIdRadio3 = 14,
  kIdLabel = 15
};

// WS_GROUP on the first radio and again on the label bounds the radio group to exactly the three
// buttons between them.
dialog_template form_template(DWORD style) {
  dialog_template t(style, 200, 120, L"Form");
  t.item(kIdEdit, kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 5, 5, 100, 12)
      .item(kIdCheck, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 20, 100, 10, L"check")
      .item(kIdRadio1, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 32, 60, 10, L"a")
      .item(kIdRadio2, kButton, BS_AUTORADIOBUTTON, 5, 44, 60, 10, L"b")
      .item(kIdRadio3, kButton, BS_AUTORADIOBUTTON, 5, 56, 60, 10, L"c")
      .item(kIdLabel, kStatic, WS_GROUP, 5, 68, 60, 10, L"label")
      .item(IDOK, kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 100, 40, 14, L"OK")
      .item(IDCANCEL, kButton, WS_TABSTOP, 150, 100, 40, 14, L"Cancel");
  return t;
}

// A form with every exchange the pages use; `onInit` runs inside the dialog.
class CFormDlg : public CDialog {
public:
  // The values that the first UpdateData(FALSE) shows: "abc", a checked box and the second radio
  // (index 1).
  CString m_text = L"abc";
  int m_check = 1;
  int m_radio = 1;
  CEdit m_edit;
  // Bound only when controlMissing is set, to id 99, which the template has no control for.
  CWnd m_missing;
  bool controlMissing = false;
  std::function<void(CFormDlg&)> onInit;
  std::function<void(CFormDlg&)> afterOK;
  int exchanges = 0;

  // The base call runs first, so onInit already sees the controls filled from the members.
  BOOL OnInitDialog() override {
    BOOL result = CDialog::OnInitDialog();
    if (onInit) onInit(*this);
    return result;
  }
  // The base OnOK runs first; in the validation test afterOK then sees that a failed save left the
  // dialog open.
  void OnOK() override {
    CDialog::OnOK();
    if (afterOK) afterOK(*this);
  }

protected:
  // Order matters: DDX_Control subclasses the edit before the text is exchanged, and DDV_MaxChars
  // follows DDX_Text for the same field so that on load it limits the edit to 5 and on save it
  // checks the text just read.
  void DoDataExchange(CDataExchange* pDX) override {
    ++exchanges;
    DDX_Control(pDX, kIdEdit, m_edit);
    DDX_Text(pDX, kIdEdit, m_text);
    DDV_MaxChars(pDX, m_text, 5);
    DDX_Check(pDX, kIdCheck, m_check);
    DDX_Radio(pDX, kIdRadio1, m_radio);
    if (controlMissing) DDX_Control(pDX, 99, m_missing);
  }
};

// app records each message box in boxes and its type in box_types, so the tests can count and read
// the framework's messages.
struct Dialog : ::testing::Test {
  wnd_test::CRecordingApp app;
  dialog_template tmpl = form_template(WS_POPUP | WS_CAPTION | DS_MODALFRAME);
};

TEST_F(Dialog, ModalLoadsControlsAndSavesThemOnOK) {
  CFormDlg dlg;
  dlg.InitModalIndirect(tmpl.get());
  CString shownText;
  int shownCheck = -1, shownRadio2 = -1, modeless = -1;
  UINT limit = 0;
  // Inside the modal loop: record what the load showed, act as the user, then post OK so the loop
  // saves the data and ends with IDOK.
  dlg.onInit = [&](CFormDlg& d) {
    d.GetDlgItemText(kIdEdit, shownText);
    shownCheck = static_cast<int>(d.IsDlgButtonChecked(kIdCheck));
    shownRadio2 = static_cast<int>(d.IsDlgButtonChecked(kIdRadio2));
    limit = d.m_edit.GetLimitText();
    // Taken during the loop, where the test expects 1; after DoModal it must be back to 0.
    modeless = app.GetModelessDisableCount();
    // The user's input, then OK, posted to the framework's loop.
    d.SetDlgItemText(kIdEdit, L"xyz");
    d.CheckDlgButton(kIdCheck, BST_UNCHECKED);
    d.CheckDlgButton(kIdRadio2, BST_UNCHECKED);
    d.CheckDlgButton(kIdRadio3, BST_CHECKED);
    // Posted rather than sent, so OK is handled by the framework's loop after OnInitDialog has
    // returned.
    d.PostMessage(WM_COMMAND, IDOK);
  };
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_STREQ(shownText, L"abc");
  EXPECT_EQ(shownCheck, BST_CHECKED);
  EXPECT_EQ(shownRadio2, BST_CHECKED);
  EXPECT_EQ(limit, 5u);  // DDV_MaxChars limits the edit on load
  EXPECT_EQ(modeless, 1);
  EXPECT_EQ(app.GetModelessDisableCount(), 0);
  EXPECT_STREQ(dlg.m_text, L"xyz");
  EXPECT_EQ(dlg.m_check, 0);
  // Radio c checked reads back as index 2.
  EXPECT_EQ(dlg.m_radio, 2);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  // Ending the dialog must also detach the CEdit that DDX_Control attached.
  EXPECT_EQ(dlg.m_edit.m_hWnd, nullptr);  // the subclassed control detached with its window
}

TEST_F(Dialog, MaxCharsRefusesWithTheFrameworksMessageAndKeepsTheDialogOpen) {
  CFormDlg dlg;
  dlg.InitModalIndirect(tmpl.get());
  HWND focus = nullptr;
  DWORD selection = 0;
  bool stillOpen = false;
  dlg.onInit = [](CFormDlg& d) {
    // A limit of 0 lifts the limit of 5 that the load set, so seven characters can be placed in
    // the edit.
    d.m_edit.SendMessage(EM_SETLIMITTEXT, 0);  // typed past the limit (pasted text)
    d.SetDlgItemText(kIdEdit, L"toolong");
    d.PostMessage(WM_COMMAND, IDOK);
  };
  // After the refused OK the test expects focus in the edit with all 7 characters selected, then
  // cancels to end the loop.
  dlg.afterOK = [&](CFormDlg& d) {
    focus = ::GetFocus();
    selection = d.m_edit.GetSel();
    stillOpen = d.IsModal();
    d.PostMessage(WM_COMMAND, IDCANCEL);
  };
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(app.boxes.size(), 1u);
  // The framework's message names the limit, so "5" must appear in it; on failure the text is
  // shown narrowed one character at a time.
  EXPECT_NE(app.boxes[0].find(L"5"), std::wstring::npos)
      << std::string(app.boxes[0].begin(), app.boxes[0].end());
  EXPECT_EQ(app.box_types[0] & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(focus != nullptr, true);
  EXPECT_EQ(LOWORD(selection), 0);
  EXPECT_EQ(HIWORD(selection), 7);
}

TEST_F(Dialog, ControlsAreSubclassedOnceAndAMissingControlFailsTheExchange) {
  CFormDlg dlg;
  dlg.InitModalIndirect(tmpl.get());
  BOOL second = FALSE, missing = TRUE;
  HWND first = nullptr, again = nullptr;
  // A second load must reuse the same subclassed window; then the unmatched id 99 makes the save
  // fail and shows one message box.
  dlg.onInit = [&](CFormDlg& d) {
    first = d.m_edit.m_hWnd;
    second = d.UpdateData(FALSE);
    again = d.m_edit.m_hWnd;
    d.controlMissing = true;
    missing = d.UpdateData(TRUE);
    // EndDialog's value becomes the return value of DoModal.
    d.EndDialog(7);
  };
  EXPECT_EQ(dlg.DoModal(), 7);
  EXPECT_TRUE(second);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, again);
  EXPECT_FALSE(missing);
  EXPECT_EQ(app.boxes.size(), 1u);  // the invalid-argument text
}

TEST_F(Dialog, OwnerIsDisabledDuringTheLoopAndQuitEndsIt) {
  CWnd owner;
  ASSERT_TRUE(wnd_test::create_popup(owner));
  CFormDlg dlg;
  dlg.InitModalIndirect(tmpl.get(), &owner);
  BOOL ownerEnabled = TRUE;
  HWND dialogOwner = nullptr;
  // The owner must be disabled while the loop runs; a quit posted inside the loop ends DoModal
  // with -1, re-enables the owner and puts WM_QUIT back on the queue with its code 3.
  dlg.onInit = [&](CFormDlg& d) {
    ownerEnabled = owner.IsWindowEnabled();
    dialogOwner = ::GetWindow(d.m_hWnd, GW_OWNER);
    ::PostQuitMessage(3);
  };
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_EQ(dialogOwner, owner.m_hWnd);
  EXPECT_TRUE(owner.IsWindowEnabled());
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // passed on
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Dialog, MissingTemplateFails) {
  // The test expects no dialog template with this id, so both the modal and the modeless paths
  // fail.
  CDialog dlg(31999);
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_FALSE(dlg.Create(31999, nullptr));
}

TEST_F(Dialog, ModelessChildPagesAndTheWalk) {
  // A top-level modeless dialog holding a child page, as the wizard does.
  dialog_template frameTmpl(WS_POPUP | WS_CAPTION, 200, 150, L"Frame");
  frameTmpl.item(IDOK, kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 130, 40, 14, L"OK");
  CDialog frame;
  ASSERT_TRUE(frame.CreateIndirect(frameTmpl.get(), nullptr));

  // WS_CHILD | DS_CONTROL makes the page a child control of the frame dialog, as a wizard page is.
  dialog_template pageTmpl = form_template(WS_CHILD | DS_CONTROL);
  CFormDlg page;
  ASSERT_TRUE(page.CreateIndirect(pageTmpl.get(), &frame));
  EXPECT_EQ(::GetParent(page.m_hWnd), frame.m_hWnd);
  EXPECT_EQ(CWnd::FromHandlePermanent(page.m_hWnd), &page);
  CString text;
  page.GetDlgItemText(kIdEdit, text);
  EXPECT_STREQ(text, L"abc");  // OnInitDialog ran UpdateData(FALSE)
  // The template style has no WS_VISIBLE, so the page stays hidden until shown.
  EXPECT_FALSE(page.IsWindowVisible());

  // Keys inside the page are taken by the top-level dialog's navigation.
  MSG tab{page.m_edit.m_hWnd, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  // A Tab aimed at a control inside the page is consumed by the walk up to the top-level dialog;
  // the same key for an unrelated popup is not.
  EXPECT_TRUE(app.PreTranslateMessage(&tab));
  CWnd plain;
  ASSERT_TRUE(wnd_test::create_popup(plain));
  MSG other{plain.m_hWnd, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_FALSE(app.PreTranslateMessage(&other));

  // Destroying the frame takes the page along; both objects detach.
  HWND pageHwnd = page.m_hWnd;
  // Destroying the frame destroys the child page, and both the page and its subclassed edit lose
  // their handles.
  frame.DestroyWindow();
  EXPECT_FALSE(::IsWindow(pageHwnd));
  EXPECT_EQ(page.m_hWnd, nullptr);
  EXPECT_EQ(page.m_edit.m_hWnd, nullptr);
}

}  // namespace
