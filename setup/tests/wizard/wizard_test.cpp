// The wizard frame and its pages, driven through their controls.
#include "install_dlg.hpp"
#include "setup_texts.hpp"

#include <mv/language.hpp>

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Replaces the application's message box. Each prompt is recorded in boxes and answer is returned
// without showing a dialog. IDNO is the default answer.
class CTestApp : public CWinApp {
public:
  std::vector<std::wstring> boxes;
  int answer = IDNO;
  int DoMessageBox(LPCTSTR prompt, UINT, UINT) override {
    // A null prompt is stored as an empty string, so every box adds exactly one entry, and the
    // tests count those entries.
    boxes.emplace_back(prompt ? prompt : L"");
    return answer;
  }
};

// The wizard reads and writes the user's choices through the reference accessors. With this model
// they land in plain fields that the tests set beforehand and inspect afterwards.
class FakeModel : public WizardModel {
public:
  int state = 0;
  CString version = L"Orvanta 7.11";
  CString installPath = L"C:\\Program Files\\Morvane\\Orvanta 7";
  CString menuFolder =
      L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Morvane\\Orvanta 7";
  bool menuShortcut = true, desktopShortcut = true, customMode = false, installed = false;
  // RunInstall's outcome comes from this function. Tests swap it to make the installation fail,
  // succeed or probe the frame while it runs.
  std::function<bool(CDlgInstall&)> install = [](CDlgInstall&) { return true; };
  int installs = 0;

  int GetInstallState(CString* v) const override {
    // The version is reported only for states -1 and 2. For the other states the caller's string
    // is left as it was.
    if (v != nullptr && (state == -1 || state == 2)) *v = version;
    return state;
  }
  CString& InstallPath() override { return installPath; }
  CString& MenuFolder() override { return menuFolder; }
  bool& MenuShortcut() override { return menuShortcut; }
  bool& DesktopShortcut() override { return desktopShortcut; }
  bool& CustomMode() override { return customMode; }
  bool& Installed() override { return installed; }
  // Both browse methods return an empty string and open no dialog.
  CString BrowseForFolder(CWnd*, const CString&, const CString&, const CString&) override {
    return {};
  }
  CString BrowseForProgramsFolder(CWnd*, const CString&, const CString&, const CString&) override {
    return {};
  }
  bool RunInstall(CDlgInstall& page) override {
    // Counts every installation the frame starts, including failed ones.
    ++installs;
    return install(page);
  }
};

std::wstring Text(HWND wnd) {
  // The buffer starts zeroed, so a failed read yields an empty string. Texts longer than 1023
  // characters are cut.
  wchar_t buffer[1024] = {};
  ::GetWindowTextW(wnd, buffer, 1024);
  return buffer;
}

std::string Narrow(const std::wstring& text) {
  // The first call only measures the UTF-8 length and the second fills the string. An empty input
  // gives 0 and an empty result.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// Drains the thread's queue without waiting, so messages posted by a click are handled before the
// test checks the outcome.
void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

class Wizard : public ::testing::Test {
protected:
  // Every test starts in English. TearDown destroys a frame that is still open and clears the main
  // window pointer, so the app never points at a dead window.
  void SetUp() override { mv::set_ui_language(mv::lang::english); }
  void TearDown() override {
    if (frame.GetSafeHwnd() != nullptr) frame.DestroyWindow();
    app.m_pMainWnd = nullptr;
    mv::set_ui_language(mv::lang::french);
  }
  void Open() {
    // An ASSERT failure here returns only from Open, not from the calling test.
    ASSERT_TRUE(frame.Create(CInstallDlg::IDD));
    app.m_pMainWnd = &frame;
    frame.ShowWindow(SW_SHOW);
    Pump();
  }
  // Runs the frame modally; the script runs once from a timer inside its loop.
  INT_PTR RunModal(std::function<void()> script) {
    // These are static because timer callbacks are plain functions without this. s_frame lets the
    // watchdog end the dialog.
    s_script = std::move(script);
    s_frame = &frame;
    app.m_pMainWnd = &frame;
    ::SetTimer(nullptr, 0, 10, &Wizard::RunScript);
    // If the script leaves the wizard open, after 30 seconds this records a failure and ends the
    // dialog with 99. A hang then fails the test instead of stalling the run.
    const UINT_PTR watchdog = ::SetTimer(nullptr, 0, 30000, &Wizard::Watchdog);
    const INT_PTR result = frame.DoModal();
    ::KillTimer(nullptr, watchdog);
    return result;
  }
  static void CALLBACK RunScript(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    // The script is moved out and cleared before it runs. A second tick delivered by a message
    // loop inside the script then finds nothing to do.
    auto script = std::move(s_script);
    s_script = nullptr;
    if (script) script();
  }
  static void CALLBACK Watchdog(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ADD_FAILURE() << "the wizard stayed open";
    s_frame->EndDialog(99);
  }
  static inline std::function<void()> s_script;
  static inline CInstallDlg* s_frame = nullptr;

  HWND Item(int id) const { return ::GetDlgItem(frame.m_hWnd, id); }
  // Each page is its own child window, so page controls are looked up under the page with that
  // index.
  HWND PageItem(int page, int id) const { return ::GetDlgItem(frame.GetPage(page)->m_hWnd, id); }
  void Click(int id) {
    ::SendMessageW(Item(id), BM_CLICK, 0, 0);
    Pump();
  }
  bool Enabled(int id) const { return ::IsWindowEnabled(Item(id)) != FALSE; }
  // Returns the index of the one visible page among the six, or -1 if none is visible. A second
  // visible page is recorded as a failure, and the last one found is returned.
  int Visible() const {
    int shown = -1;
    for (int i = 0; i < 6; ++i)
      if (::IsWindowVisible(frame.GetPage(i)->m_hWnd)) {
        EXPECT_EQ(shown, -1) << "two pages shown";
        shown = i;
      }
    return shown;
  }

  CTestApp app;
  FakeModel model;
  // Declared after model, so model already exists when frame is constructed with it, and frame is
  // destroyed before model.
  CInstallDlg frame{model};
};

TEST_F(Wizard, FastSkipsFolderAndShortcutPagesCustomShowsAll) {
  Open();
  // customMode starts false here. Button 3 (Back) is disabled on the first page.
  EXPECT_EQ(Visible(), 0);
  EXPECT_FALSE(Enabled(3));
  Click(IDOK);
  EXPECT_EQ(frame.GetCurrentPage(), 1);
  Click(IDOK);
  // In Fast mode the second Next goes from page 1 straight to page 4.
  EXPECT_EQ(frame.GetCurrentPage(), 4);
  EXPECT_EQ(Visible(), 4);
  Click(3);
  EXPECT_EQ(frame.GetCurrentPage(), 1);
  // Switching to Custom on the mode page: every page in order.
  ::SendMessageW(PageItem(1, 1019), BM_CLICK, 0, 0);
  Click(IDOK);
  EXPECT_TRUE(model.customMode);
  EXPECT_EQ(frame.GetCurrentPage(), 2);
  Click(IDOK);
  EXPECT_EQ(frame.GetCurrentPage(), 3);
  Click(IDOK);
  EXPECT_EQ(frame.GetCurrentPage(), 4);
  // In Custom mode three Backs walk 4 → 3 → 2 → 1, one page at a time.
  Click(3);
  Click(3);
  Click(3);
  EXPECT_EQ(frame.GetCurrentPage(), 1);
  // And back to Fast: Next skips pages 2 and 3 at once.
  ::SendMessageW(PageItem(1, 1018), BM_CLICK, 0, 0);
  Click(IDOK);
  EXPECT_FALSE(model.customMode);
  EXPECT_EQ(frame.GetCurrentPage(), 4);
}

TEST_F(Wizard, CaptionsAndStatesFollowTheInstallation) {
  Open();
  EXPECT_EQ(Text(Item(IDOK)), L"Next  >");
  EXPECT_EQ(Text(Item(3)), L"<  Back");
  EXPECT_EQ(Text(Item(IDCANCEL)), L"Cancel");
  Click(IDOK);
  Click(IDOK);
  ASSERT_EQ(frame.GetCurrentPage(), 4);
  EXPECT_EQ(Text(Item(IDOK)), L"Install");

  // A failed installation: Install again, Exit enabled.
  model.install = [](CDlgInstall&) { return false; };
  // A failed run stays on page 4 with all three buttons enabled, so the user can retry.
  Click(IDOK);
  EXPECT_EQ(model.installs, 1);
  EXPECT_EQ(frame.GetCurrentPage(), 4);
  EXPECT_EQ(Text(Item(IDOK)), L"Install");
  EXPECT_TRUE(Enabled(IDOK) && Enabled(IDCANCEL) && Enabled(3));

  model.install = [](CDlgInstall&) { return true; };
  Click(IDOK);
  EXPECT_EQ(model.installs, 2);
  EXPECT_TRUE(model.installed);
  EXPECT_EQ(frame.GetCurrentPage(), 4);
  // After success the frame stays on page 4 but switches to Next and Exit, with Back disabled.
  // Next then moves on to page 5.
  EXPECT_EQ(Text(Item(IDOK)), L"Next  >");
  EXPECT_EQ(Text(Item(IDCANCEL)), L"Exit");
  EXPECT_FALSE(Enabled(3));
  Click(IDOK);
  EXPECT_EQ(frame.GetCurrentPage(), 5);
  EXPECT_FALSE(Enabled(IDOK));
  EXPECT_TRUE(Enabled(3));
  EXPECT_EQ(Text(PageItem(5, 1016)), LoadUiText(ui_text::complete).GetString());
  // Destroys the modeless frame so that RunModal can create it again on the same object.
  // model.installed stays true for that run.
  frame.DestroyWindow();

  // Exit after success closes without a question.
  EXPECT_EQ(RunModal([this] { Click(IDCANCEL); }), 1);
  EXPECT_TRUE(app.boxes.empty());
}

TEST_F(Wizard, FrameIgnoresItsButtonsWhileInstalling) {
  Open();
  Click(IDOK);
  Click(IDOK);
  ASSERT_EQ(frame.GetCurrentPage(), 4);
  // Runs while the installation is in progress: all three buttons must be disabled, and none of
  // the messages below may move, close or prompt.
  model.install = [this](CDlgInstall&) {
    EXPECT_FALSE(Enabled(IDOK) || Enabled(IDCANCEL) || Enabled(3));
    // What the message pump of the installation may deliver meanwhile.
    frame.SendMessage(WM_COMMAND, IDCANCEL);
    frame.SendMessage(WM_CLOSE);
    frame.SendMessage(WM_COMMAND, IDOK);
    // Back is also sent as a BN_CLICKED notification carrying the button's handle, the form a real
    // click produces.
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), reinterpret_cast<LPARAM>(Item(3)));
    frame.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
    EXPECT_EQ(frame.GetCurrentPage(), 4);
    return true;
  };
  Click(IDOK);
  EXPECT_EQ(model.installs, 1);
  EXPECT_TRUE(app.boxes.empty());
  EXPECT_TRUE(::IsWindow(frame.m_hWnd));
  EXPECT_EQ(frame.GetCurrentPage(), 4);
}

TEST_F(Wizard, ExitAsksUnlessNothingWouldBeLost) {
  struct Case {
    int state;
    int page;  // 0 or 1 (after one Next)
    bool asks;
  } cases[] = {{0, 0, true}, {1, 0, false}, {1, 1, true}, {2, 0, true}, {-1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " page " << c.page);
    app.boxes.clear();
    model.state = c.state;
    const INT_PTR result = RunModal([&] {
      if (c.page == 1) Click(IDOK);
      EXPECT_EQ(frame.GetCurrentPage(), c.page);
      // The first answer is No, so when a box appears the wizard must stay open. The second
      // Cancel, answered Yes, must then close it.
      app.answer = IDNO;
      Click(IDCANCEL);
      EXPECT_EQ(app.boxes.size(), c.asks ? 1u : 0u);
      if (c.asks) {
        EXPECT_EQ(app.boxes[0], LoadUiText(ui_text::confirm_exit).GetString());
        app.answer = IDYES;
        Click(IDCANCEL);  // the wizard was still open
        EXPECT_EQ(app.boxes.size(), 2u);
      }
    });
    // Every case ends DoModal with 2, whether it closed after Yes or without a question.
    EXPECT_EQ(result, 2);
  }
}

TEST_F(Wizard, NewerVersionKeepsNextDisabled) {
  // State -1 is set before Open, so the start page is built with it.
  model.state = -1;
  Open();
  EXPECT_FALSE(Enabled(IDOK));
  // Sent directly because a disabled button cannot be clicked; even so, the page must not advance.
  frame.SendMessage(WM_COMMAND, IDOK);  // Enter still sends IDOK
  EXPECT_EQ(frame.GetCurrentPage(), 0);
  EXPECT_EQ(Text(PageItem(0, 1003)), L"Click on 'Cancel' to exit Installation.");
}

TEST_F(Wizard, PagesFillTheGrownFrame) {
  Open();
  CRect area;
  ::GetClientRect(frame.m_hWnd, &area);
  CRect picture, separator;
  ::GetWindowRect(Item(1005), &picture);
  ::GetWindowRect(Item(1002), &separator);
  frame.ScreenToClient(&picture);
  frame.ScreenToClient(&separator);
  std::vector<CRect> pages;
  for (int i = 0; i < 6; ++i) {
    CRect r;
    ::GetWindowRect(frame.GetPage(i)->m_hWnd, &r);
    frame.ScreenToClient(&r);
    pages.push_back(r);
  }
  // Every page has the size of the union, right of the picture, above the separator.
  for (const CRect& r : pages) {
    EXPECT_EQ(r, pages[0]);
    EXPECT_EQ(r.left, picture.right);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, separator.top);
    EXPECT_EQ(r.right, area.right);
  }
  // The widest template (mode, 279 units) and the tallest (shortcut, 105) decide.
  CRect units(0, 0, 279, 105);
  ::MapDialogRect(frame.m_hWnd, &units);
  EXPECT_EQ(pages[0].Width(), units.Width());
  // The page height is the larger of the tallest template and the separator's top.
  EXPECT_EQ(pages[0].Height(), std::max<int>(units.Height(), separator.top));
  // Buttons and separator follow; stretched controls reach the page's edge.
  CRect exit, status;
  ::GetWindowRect(Item(IDCANCEL), &exit);
  frame.ScreenToClient(&exit);
  EXPECT_GT(exit.top, separator.bottom);
  CRect templ(0, 0, 273, 139);
  ::MapDialogRect(frame.m_hWnd, &templ);
  // The client area grows beyond the frame template by the page width minus the room the template
  // leaves right of the picture. Rearranged, pages span from picture.right to area.right.
  EXPECT_EQ(area.right - templ.right, pages[0].Width() - (templ.right - picture.right));
  EXPECT_GE(separator.right, area.right);
  for (int page = 0; page < 6; ++page) {
    ::GetWindowRect(PageItem(page, 1003), &status);
    ::ScreenToClient(frame.GetPage(page)->m_hWnd, reinterpret_cast<POINT*>(&status));
    ::ScreenToClient(frame.GetPage(page)->m_hWnd, reinterpret_cast<POINT*>(&status) + 1);
    // The 7-unit margin is mapped in the page's own font. The 2-pixel tolerance absorbs rounding.
    CRect margin(0, 0, 7, 7);
    ::MapDialogRect(frame.GetPage(page)->m_hWnd, &margin);
    EXPECT_NEAR(status.right, pages[0].Width() - margin.right, 2) << "page " << page;
  }
}

struct LanguageCase {
  mv::ui_language language;
  const wchar_t* next;
  const wchar_t* back;
  const wchar_t* fast;
};

TEST_F(Wizard, TextsInTheCurrentLanguage) {
  // The escapes are split into separate literals. Otherwise the letter that follows would be read
  // as more hex digits, e.g. "\x00e9c" would take the c.
  const LanguageCase cases[] = {
      {mv::lang::english, L"Next  >", L"<  Back", nullptr},
      {mv::lang::french, L"Suivant  >",
       L"<  Pr\x00e9"
       L"c\x00e9"
       L"dent",
       nullptr},
      {mv::lang::german, L"Weiter  >",
       L"<  Zur\x00fc"
       L"ck",
       nullptr},
  };
  Open();
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.language);
    mv::set_ui_language(c.language);
    // Re-reads the current language for every caption without recreating the frame.
    frame.ApplyTexts();
    EXPECT_EQ(Text(Item(IDOK)), c.next);
    EXPECT_EQ(Text(Item(3)), c.back);
    EXPECT_EQ(Text(frame.m_hWnd), GetAppTitle(true).GetString());
    EXPECT_EQ(Text(PageItem(1, 1018)), LoadUiText(ui_text::method_fast).GetString());
    CString status;
    // Inserts the translated Next caption into the continue pattern. Pages 0 to 3 must all show
    // this result.
    status.FormatMessage(LoadUiText(ui_text::click_to_continue).GetString(),
                         LoadUiText(ui_text::next).GetString());
    for (int page : {0, 1, 2, 3}) EXPECT_EQ(Text(PageItem(page, 1003)), status.GetString());
    CString about = CInstallDlg::AboutItemText();
    CString item;
    frame.GetSystemMenu(FALSE)->GetMenuString(IDM_ABOUTBOX, item, MF_BYCOMMAND);
    EXPECT_EQ(item, about);
    // The About entry starts with the menu mnemonic marker.
    EXPECT_EQ(about.Left(1), L"&");
  }
  mv::set_ui_language(mv::lang::english);
  frame.ApplyTexts();
  // The start page shows 7.12b, which differs from the model's 7.11, so this text does not come
  // from the model.
  EXPECT_EQ(Text(PageItem(0, 1016)), L"'Orvanta 7.12b' Installation.");
  EXPECT_EQ(Text(PageItem(4, 1003)), L"Click on 'Install' to start Installation.");
}

TEST_F(Wizard, LanguageListAndChange) {
  // Set before Open, so the list is filled with this language already current.
  mv::set_ui_language(mv::lang::german);
  Open();
  HWND combo = PageItem(0, 1023);
  ASSERT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 17);
  std::vector<LPARAM> languages;
  for (int i = 0; i < 17; ++i) {
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_LPARAM;
    item.iItem = i;
    ::SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    languages.push_back(item.lParam);
  }
  EXPECT_EQ(languages,
            (std::vector<LPARAM>{0, 1, 2, 3, 11, 4, 5, 15, 14, 7, 9, 12, 10, 16, 17, 19, 20}));
  EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);  // German preselected

  // Choosing French through the list renews the frame.
  ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
  frame.GetPage(0)->SendMessage(WM_COMMAND, MAKEWPARAM(1023, CBN_SELCHANGE),
                                reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(mv::get_language_state().language, mv::lang::french);
  EXPECT_EQ(Text(Item(IDOK)), L"Suivant  >");
  EXPECT_TRUE(app.boxes.empty());

  // Polish is not translated: a notice in English, and the setup runs in English.
  ::SendMessageW(combo, CB_SETCURSEL, 7, 0);
  frame.GetPage(0)->SendMessage(WM_COMMAND, MAKEWPARAM(1023, CBN_SELCHANGE),
                                reinterpret_cast<LPARAM>(combo));
  ASSERT_EQ(app.boxes.size(), 1u);
  EXPECT_NE(app.boxes[0].find(L"'Orvanta' will be installed"), std::wstring::npos) << app.boxes[0];
  EXPECT_EQ(mv::get_language_state().language, mv::lang::english);
  EXPECT_EQ(Text(Item(IDOK)), L"Next  >");
  // The application name follows the new title as well.
  EXPECT_EQ(std::wstring(app.m_pszAppName), GetAppTitle(true).GetString());
}

TEST_F(Wizard, StartPageTextsPerInstallState) {
  struct Case {
    int state;
    const wchar_t* status;
  } cases[] = {{0, L"Click on 'Next' to continue."},
               {2, L"Click on 'Next' to continue."},
               {-1, L"Click on 'Cancel' to exit Installation."}};
  for (const Case& c : cases) {
    model.state = c.state;
    // The state is set before each Open, so the pages see it when they are created. The previous
    // case destroyed its frame at the end of its loop pass.
    Open();
    EXPECT_EQ(Text(PageItem(0, 1003)), c.status);
    const std::wstring info = Text(PageItem(0, 1016));
    // For state 0 the model does not fill in the version, so only the other states must show 7.11.
    if (c.state != 0) {
      EXPECT_NE(info.find(L"Orvanta 7.11"), std::wstring::npos) << info;
    }
    EXPECT_NE(info.find(L"Orvanta 7.12b"), std::wstring::npos) << info;
    // A previous installation keeps its folder.
    EXPECT_EQ(::IsWindowEnabled(PageItem(2, 1006)) != FALSE, c.state == 0);
    EXPECT_EQ((::GetWindowLongW(PageItem(2, 1007), GWL_STYLE) & ES_READONLY) != 0, c.state != 0);
    frame.DestroyWindow();
  }
}

TEST_F(Wizard, ShortcutPageKeepsTheChosenFolder) {
  model.customMode = true;
  wchar_t startMenu[MAX_PATH] = {};
  // Asks the shell for the all-users Start menu path; FALSE means it is not created.
  ASSERT_TRUE(::SHGetSpecialFolderPathW(nullptr, startMenu, CSIDL_COMMON_STARTMENU, FALSE));
  const CString inside = CString(startMenu) + L"\\Programs\\Morvane\\Orvanta 7";
  const CString cases[] = {inside, L"D:\\Menus\\Orvanta", CString(startMenu)};
  // A folder inside the Start menu is shown relative to it, a folder elsewhere is shown whole, and
  // the Start menu itself is shown empty. In all three cases the model keeps the full path after
  // Next.
  const CString shown[] = {L"Programs\\Morvane\\Orvanta 7", L"D:\\Menus\\Orvanta", L""};
  for (int i = 0; i < 3; ++i) {
    model.menuFolder = cases[i];
    Open();
    // customMode is true, so three Nexts reach page 3.
    Click(IDOK);
    Click(IDOK);
    Click(IDOK);
    ASSERT_EQ(frame.GetCurrentPage(), 3);
    EXPECT_EQ(Text(PageItem(3, 1007)), shown[i].GetString());
    Click(IDOK);
    EXPECT_EQ(model.menuFolder, cases[i]);
    frame.DestroyWindow();
  }
  // Unchecking the menu shortcut disables its folder and Browse.
  Open();
  Click(IDOK);
  Click(IDOK);
  Click(IDOK);
  ::SendMessageW(PageItem(3, 1011), BM_CLICK, 0, 0);
  EXPECT_FALSE(::IsWindowEnabled(PageItem(3, 1007)));
  EXPECT_FALSE(::IsWindowEnabled(PageItem(3, 1006)));
  EXPECT_TRUE(::IsWindowEnabled(PageItem(3, 1010)));
  Click(IDOK);
  EXPECT_FALSE(model.menuShortcut);
  EXPECT_TRUE(model.desktopShortcut);
}

TEST_F(Wizard, InstallPageSummaryAndSeparators) {
  model.installPath = L"C:\\Program Files\\Orvanta";
  model.desktopShortcut = false;
  Open();
  Click(IDOK);
  Click(IDOK);
  ASSERT_EQ(frame.GetCurrentPage(), 4);
  const std::wstring log = Text(PageItem(4, 1015));
  EXPECT_NE(log.find(L"\"C:\\Program Files\\Orvanta\""), std::wstring::npos) << log;
  EXPECT_NE(log.find(L"Installation Options"), std::wstring::npos) << log;
  // desktopShortcut is false, so its option line must be missing from the summary.
  EXPECT_EQ(log.find(LoadUiText(ui_text::options_desktop).GetString()), std::wstring::npos) << log;

  CDlgInstall& page = frame.GetInstallPage();
  auto lastLine = [&] {
    std::wstring all = Text(PageItem(4, 1015));
    // AppendLog ends each line with CR LF. Dropping those two characters makes rfind land on the
    // previous line's end.
    all.erase(all.size() - 2);  // CR LF
    return all.substr(all.rfind(L'\n') + 1);
  };
  // Empty text with true yields a separator line made only of dashes.
  page.AppendLog(L"", true);
  const std::wstring dashes = lastLine();
  EXPECT_GT(dashes.size(), 10u);
  EXPECT_EQ(dashes.find_first_not_of(L'-'), std::wstring::npos);
  page.AppendLog(L"Title", true);
  const std::wstring titled = lastLine();
  const size_t at = titled.find(L" Title ");
  ASSERT_NE(at, std::wstring::npos);
  const size_t after = titled.size() - at - 7;
  // The title is centred between dashes. With a 40-character line, " Title " starts at 16 and
  // leaves 40 - 16 - 7 = 17 characters after it, one more than before it.
  EXPECT_TRUE(after == at || after == at + 1) << at << " " << after;
  page.AppendLog(CString(L'W', 200), true);
  // A text wider than the separator gets no dashes, only the surrounding spaces.
  EXPECT_EQ(lastLine(), L" " + std::wstring(200, L'W') + L" ");
}

}  // namespace

namespace {

// The width a control gives its text: its client width less what its kind
// draws beside the text (the box of a check box or radio button, the frame
// of a push button, the indentation of a group box's title).
int TextRoom(HWND control) {
  RECT client{};
  ::GetClientRect(control, &client);
  int room = client.right - client.left;
  wchar_t cls[32] = {};
  ::GetClassNameW(control, cls, 32);
  // Controls that are not buttons get their whole client width.
  if (lstrcmpiW(cls, L"Button") != 0) return room;
  switch (::GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) {
    case BS_GROUPBOX:
      // A group box title is allowed 8 pixels on each side. A check box or radio button loses its
      // check mark width plus 4, and any other button loses 4 pixels per side.
      return room - 2 * 8;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return room - (::GetSystemMetrics(SM_CXMENUCHECK) + 4);
    default:
      return room - 2 * 4;
  }
}

// The width of the control's text on one line, in the control's own font.
int TextWidth(HWND control) {
  const std::wstring text = Text(control);
  HDC dc = ::GetDC(control);
  // The control's font is selected into the DC before measuring. The old font is put back before
  // ReleaseDC, so the DC is not returned holding the control's font.
  const HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT r{};
  // DT_CALCRECT measures without drawing, and DT_SINGLELINE stops the text wrapping into the
  // rectangle.
  UINT flags = DT_CALCRECT | DT_SINGLELINE;
  wchar_t cls[32] = {};
  ::GetClassNameW(control, cls, 32);
  // A static with SS_NOPREFIX shows '&' literally, so it is measured as a character. Otherwise
  // DrawTextW treats '&' as a mnemonic marker.
  if (lstrcmpiW(cls, L"Static") == 0 && (::GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX))
    flags |= DT_NOPREFIX;
  ::DrawTextW(dc, text.c_str(), -1, &r, flags);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return r.right - r.left;
}

}  // namespace

// Every text that a one-line control shows fits it whole, in each of the
// setup's own translations. WM_GETTEXT cannot see clipping: the texts are
// measured in the control's font. The English and French texts are given
// and not measured here.
TEST_F(Wizard, OneLineTextsFitTheirControls) {
  model.customMode = true;  // every page can be shown
  Open();
  // Controls of one line: the frame's buttons and, by page, labels, check
  // boxes, radio buttons, group boxes, buttons and the status line.
  const std::vector<std::vector<int>> pageControls = {{1022, 1020, 1003},
                                                      {1021, 1018, 1019, 1003},
                                                      {1008, 1009, 1006, 1003},
                                                      {1012, 1011, 1006, 1010, 1003},
                                                      {1003},
                                                      {1003}};
  // The failure message names the place and shows the text in UTF-8.
  const auto check = [&](HWND control, const std::string& where) {
    EXPECT_LE(TextWidth(control), TextRoom(control))
        << where << ": \"" << Narrow(Text(control)) << "\"";
  };
  using namespace mv::lang;
  for (const mv::ui_language language :
       {german, spanish, portuguese, turkish, romanian, italian, czech, hungarian}) {
    // Each language checked here must be one of the setup's own translations.
    ASSERT_TRUE(IsUiTranslated(language));
    mv::set_ui_language(language);
    const std::string lang = "language " + std::to_string(language);
    // Every state is combined with both installed values, since captions depend on them: after
    // success the buttons read Next and Exit.
    for (const int state : {0, 1, 2, -1}) {
      model.state = state;
      for (const bool installed : {false, true}) {
        model.installed = installed;
        frame.ApplyTexts();
        for (int page = 0; page < 6; ++page) {
          // ShowPage displays a page without pressing Next, so every page is measured whatever the
          // mode order.
          frame.ShowPage(page);
          const std::string where = lang + ", state " + std::to_string(state) +
                                    (installed ? ", installed" : "") + ", page " +
                                    std::to_string(page);
          for (const int id : {IDOK, 3, IDCANCEL})
            check(Item(id), where + ", button " + std::to_string(id));
          for (const int id : pageControls[static_cast<size_t>(page)])
            check(PageItem(page, id), where + ", control " + std::to_string(id));
        }
      }
    }
    // What the installation shows in the install page's status line.
    HWND status = PageItem(4, 1003);
    // Fills a pattern with one insert, the same way the installation formats its messages.
    const auto fmt = [](UINT pattern, const wchar_t* insert) {
      CString text;
      text.FormatMessage(LoadUiText(pattern), insert);
      return text;
    };
    for (const CString& text :
         {LoadUiText(ui_text::preparing), LoadUiText(ui_text::creating_shortcuts),
          LoadUiText(ui_text::writing_registry), LoadUiText(ui_text::writing_install_data),
          LoadUiText(ui_text::updating_directx), fmt(ui_text::failed_code, L"1:80070005")}) {
      ::SetWindowTextW(status, text);
      check(status, lang + ", installing");
    }
  }
  model.state = 0;
  model.installed = false;
}

namespace {

// Reads the About box of the thread when it appears, then closes it.
struct AboutSeen {
  bool found = false;
  CRect rect;
  HWND owner = nullptr;
};
AboutSeen s_about;
// Excludes the frame itself, which is a dialog of the same class.
HWND s_aboutOwner = nullptr;

BOOL CALLBACK FindAbout(HWND window, LPARAM found) {
  wchar_t cls[16] = {};
  ::GetClassNameW(window, cls, 16);
  // "#32770" is the standard dialog window class. The first other visible dialog of the thread is
  // taken.
  if (lstrcmpW(cls, L"#32770") == 0 && window != s_aboutOwner && ::IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    // Returning FALSE stops the enumeration.
    return FALSE;
  }
  return TRUE;
}

void CALLBACK ReadAbout(HWND, UINT, UINT_PTR id, DWORD) {
  HWND about = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), &FindAbout, reinterpret_cast<LPARAM>(&about));
  // The timer keeps firing every 20 ms until the box exists.
  if (about == nullptr) return;
  ::KillTimer(nullptr, id);
  s_about.found = true;
  ::GetWindowRect(about, &s_about.rect);
  s_about.owner = ::GetWindow(about, GW_OWNER);
  ::PostMessageW(about, WM_COMMAND, IDOK, 0);
}

}  // namespace

TEST_F(Wizard, FrameOpensCentredOnItsMonitorAndTheAboutBoxOverIt) {
  Open();
  CRect frameRect;
  ::GetWindowRect(frame.m_hWnd, &frameRect);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(
      ::GetMonitorInfoW(::MonitorFromWindow(frame.m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor));
  const CRect work(monitor.rcWork);
  // A tolerance of 1 pixel allows for halving odd sizes.
  EXPECT_NEAR(frameRect.CenterPoint().x, work.CenterPoint().x, 1);
  EXPECT_NEAR(frameRect.CenterPoint().y, work.CenterPoint().y, 1);

  s_about = {};
  s_aboutOwner = frame.m_hWnd;
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &ReadAbout);
  // The timer fires inside the About box's modal loop, and ReadAbout closes it there, so this call
  // returns.
  frame.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);  // returns when the box is closed
  ::KillTimer(nullptr, timer);
  ASSERT_TRUE(s_about.found);
  EXPECT_EQ(s_about.owner, frame.m_hWnd);
  EXPECT_NEAR(s_about.rect.CenterPoint().x, frameRect.CenterPoint().x, 1);
  EXPECT_NEAR(s_about.rect.CenterPoint().y, frameRect.CenterPoint().y, 1);
}
