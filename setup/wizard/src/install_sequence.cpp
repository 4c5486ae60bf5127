// The installation itself: the private temporary folder, the payload's
// files with the journal of every change, the shortcuts, DirectX, the
// product's registry entry and registration run, and Uninstall.ulog. A failed
// extraction is rolled back; the later steps only report their failure.
#include "install_sequence.hpp"

#include "directx_setup.hpp"
#include "install_app.hpp"
#include "payload.hpp"
#include "product_identity.hpp"
#include "quote_spaces.hpp"
#include "setup_texts.hpp"
#include "uninstall_entry.hpp"
#include "unlinked_paths.hpp"
#include "wizard_pages.hpp"

#include <mv/memstream.hpp>
#include <mv/resource.hpp>
#include <mv/security.hpp>
#include <mv/shell.hpp>
#include <mv/ui_hooks.hpp>

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <deque>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

namespace {

constexpr int kStatus = 1003;
constexpr WORD kPayloadType = 260;
constexpr WORD kPayloadId = 134;
// Users may read, write and delete the shared files, without inheritance.
constexpr DWORD kSharedFileAccess = 0x13019F;

PayloadOpener& PayloadOpenerSlot() {
  static PayloadOpener opener;
  return opener;
}

std::unique_ptr<std::istream> OpenPayload() {
  if (const PayloadOpener& opener = PayloadOpenerSlot()) return opener();
  return std::make_unique<mv::basic_imemstream<char>>(
      mv::load_resource_stream(MAKEINTRESOURCEW(kPayloadType), MAKEINTRESOURCEW(kPayloadId)));
}

// FormatMessage of text `pattern` with `insert` as %1.
CString Fmt(UINT pattern, LPCWSTR insert) {
  CString s;
  const CString text = LoadUiText(pattern);
  if (!text.IsEmpty()) s.FormatMessage(text.GetString(), insert);
  return s;
}

CString StepResult(bool ok) {
  return LoadUiText(ok ? ui_text::step_ok : ui_text::step_failed) + L"\r\n";
}

// Opens a shared file to the Users group, through its handle. A file that is
// a link, is reached through one below its shell folder, or has a second
// name is refused: the installation fails as for a file that cannot be
// written.
void GrantSharedFile(const std::wstring& path) {
  const mv::file_handle handle =
      mv::open_unlinked(theApp.m_journal.CheckRoot(path), path, READ_CONTROL | WRITE_DAC);
  if (!handle) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    throw std::system_error(static_cast<int>(ERROR_ACCESS_DENIED), std::system_category());
  }
  // Whether the grant took is not looked at: the file is in place either way.
  mv::allow_users_access(handle.get(), kSharedFileAccess, 0);
}

void AddReadOnly(const CString& path) {
  if (path.IsEmpty()) return;
  const DWORD attributes = ::GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES)
    ::SetFileAttributesW(path, attributes | FILE_ATTRIBUTE_READONLY);
}

// What a rollback left as it found it, each path with the backup kept for
// it, what a later rollback waits for with what stopped it, and each file
// that a program must let go before a later rollback can end, in the page's
// log.
void LogRollback(CDlgInstall& page, const InstallJournal::RollbackReport& report) {
  for (const InstallJournal::RollbackReport::Left& left : report.left)
    page.AppendLog(CString(NameWithPlace(left.path, left.kept).c_str()) + L"\r\n", false);
  for (const InstallJournal::RollbackReport::Refused& refused : report.refused)
    page.AppendLog(InstallFailedText(refused.error) + L" " + refused.path.c_str() + L"\r\n", false);
  for (const std::wstring& held : report.held)
    page.AppendLog(Fmt(ui_text::close_product, held.c_str()) + L"\r\n", false);
}

// Whether a path names the installation folder, element by element: what a
// link there leads to does not count.
bool IsInstallationFolder(const std::wstring& path) {
  const auto elements = mv::plain_path_elements(path);
  const auto installation = mv::plain_path_elements(theApp.m_options.installPath.GetString());
  return !elements.empty() && std::equal(elements.begin(), elements.end(), installation.begin(),
                                         installation.end(), mv::details::path_element_equal);
}

// How a folder refused as the place of the files is named: as the
// installation folder when it is that folder, otherwise by its path alone.
CString RefusedFolderText(const std::wstring& folder) {
  const CString path = QuoteSpaces(folder).c_str();
  return IsInstallationFolder(folder) ? Fmt(ui_text::options_folder, path) : path;
}

// The failure of the step in progress: its journal entry and its log line
// (when one waits for its result) end as failed, and the status line shows
// the code. A refused folder (`folder`, as RefusedFolderText names it) is
// named after the code, and on a log line of its own that ends as failed.
void ShowInstallFailure(CDlgInstall& page, const std::error_code& code,
                        const CString& folder = {}) {
  theApp.m_journal.SetResult(false);
  if (page.LogLineOpen()) page.AppendLog(StepResult(false), false);
  CString status = Fmt(ui_text::failed_code, InstallErrorCodeText(code));
  if (!folder.IsEmpty()) {
    status += L" " + folder;
    page.AppendLog(folder + L" " + StepResult(false), false);
  }
  page.SetDlgItemText(kStatus, status);
}

// Throws the journal's failure to record or make a file's folder: the
// folder it refused, else the error.
[[noreturn]] void ThrowJournalFailure(DWORD error) {
  if (error == ERROR_SUCCESS) error = ERROR_ACCESS_DENIED;
  const std::wstring& folder = theApp.m_journal.RefusedFolder();
  if (!folder.empty()) throw mv::refused_folder(folder, error);
  throw std::system_error(static_cast<int>(error), std::system_category());
}

// Rolls the installation back when an exception leaves DoInstall before its
// log is written: the reader passes on what is no std::exception without
// reporting it, and the steps after the files may throw too. The step in
// progress fails as an unexpected error, what was done is undone while the
// temporary folder still holds the backups, and the exception goes on to
// the framework, which reports it.
class RollbackOnException {
public:
  RollbackOnException(CDlgInstall& page, InstallJournal& journal)
      : m_page(page), m_journal(journal), m_exceptions(std::uncaught_exceptions()) {}
  ~RollbackOnException() {
    if (std::uncaught_exceptions() == m_exceptions) return;
    if (m_armed) {
      try {
        ShowInstallFailure(m_page, mv::make_compress_error(7));
      } catch (...) {
        // The exception under way is the one to report.
      }
      // What could not be undone keeps its journal file, for a later
      // rollback.
      const bool over = m_journal.Rollback();
      LogRollback(m_page, m_journal.LastRollback());
      if (!over) return;
    }
    // Rolled back or standing, the installation has ended.
    m_journal.EndJournalFile();
  }
  RollbackOnException(const RollbackOnException&) = delete;
  RollbackOnException& operator=(const RollbackOnException&) = delete;
  // From the log on, the installation stands: nothing is rolled back.
  void Disarm() { m_armed = false; }

private:
  CDlgInstall& m_page;
  InstallJournal& m_journal;
  const int m_exceptions;
  bool m_armed = true;
};

// Shows the wait cursor while it lives.
class WaitCursor {
public:
  explicit WaitCursor(CCmdTarget& target) : m_target(target) { m_target.BeginWaitCursor(); }
  ~WaitCursor() { m_target.EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

private:
  CCmdTarget& m_target;
};

// The install page's status line, log and progress bar while the payload is
// tested and extracted. The reader reports tens of thousands of steps; the
// page shows their texts in the same order, but changes its controls and
// pumps the message queue only every kUpdateInterval, so that the window
// keeps answering while the steps cost next to nothing each. An append to
// the log grows dearer as the log grows: the log is appended to at most
// once every kLogCostFactor times as long as the last append took, so that
// the log costs a bounded share of the installation's time.
class PageUpdates {
public:
  static constexpr ULONGLONG kUpdateInterval = 50;  // milliseconds
  static constexpr ULONGLONG kLogCostFactor = 10;

  explicit PageUpdates(CDlgInstall& page) : m_page(page) {}
  // Whatever way the extraction ends, the page shows what it reported.
  ~PageUpdates() {
    try {
      Flush();
    } catch (...) {
      // An exception under way is the one to report.
    }
  }
  PageUpdates(const PageUpdates&) = delete;
  PageUpdates& operator=(const PageUpdates&) = delete;

  // A new status text; with `shortened`, fitted to the control's width
  // with an ellipsis (PathSetDlgItemPathW).
  void Status(const CString& text, bool shortened) {
    m_status = text;
    m_statusShortened = shortened;
    m_statusPending = true;
  }
  void Log(const CString& text) {
    m_log += text;
    ++m_logAppends;
  }
  void Progress(int position) { m_progress = position; }

  // Called after every step: shows what is pending and pumps the messages
  // once the interval has passed.
  void Tick() {
    const ULONGLONG now = ::GetTickCount64();
    if (now < m_due) return;
    Show(now >= m_logDue);
    mv::pump_messages();
    m_due = ::GetTickCount64() + kUpdateInterval;
  }

  // Shows everything pending now.
  void Flush() { Show(true); }

private:
  void Show(bool log) {
    if (m_statusPending) {
      if (m_statusShortened)
        ::PathSetDlgItemPathW(m_page.GetSafeHwnd(), kStatus, m_status);
      else
        m_page.SetDlgItemText(kStatus, m_status);
      m_statusPending = false;
    }
    if (log && m_logAppends != 0) {
      const auto start = std::chrono::steady_clock::now();
      m_page.AppendLogText(m_log, m_logAppends);
      m_log.Empty();
      m_logAppends = 0;
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      m_logDue = ::GetTickCount64() + static_cast<ULONGLONG>(took.count()) * kLogCostFactor;
    }
    if (m_progress >= 0 && m_progress != m_shownProgress) {
      m_page.m_progress.SetPos(m_progress);
      m_shownProgress = m_progress;
    }
  }

  CDlgInstall& m_page;
  CString m_status;
  bool m_statusShortened = false;
  bool m_statusPending = false;
  CString m_log;
  int m_logAppends = 0;
  int m_progress = -1;
  int m_shownProgress = -1;
  ULONGLONG m_due = 0;
  ULONGLONG m_logDue = 0;
};

// Answers the payload reader's notifications for one installation.
class ExtractionHandler {
public:
  ExtractionHandler(CDlgInstall& page, std::istream& payload, TempFiles& temp, PageUpdates& updates)
      : m_page(page),
        m_payload(payload),
        m_temp(temp),
        m_updates(updates),
        m_exceptions(std::uncaught_exceptions()) {}
  // What the reader passes on without reporting it leaves the entry in
  // progress open in the log, for the failure that follows to end.
  ~ExtractionHandler() {
    if (std::uncaught_exceptions() == m_exceptions || !m_entryOpen) return;
    try {
      m_updates.Log(m_lines.back().text);
    } catch (...) {
      // The exception under way is the one to report.
    }
  }
  ExtractionHandler(const ExtractionHandler&) = delete;
  ExtractionHandler& operator=(const ExtractionHandler&) = delete;

  mv::notification::result DispatchNotification(const mv::notification& n) {
    using N = mv::notification;
    switch (n.index()) {
      case 0:
        return OnArchiveCheck();
      case 1:
        return N::proceed;
      case 2:
        return OnEntryStart(*std::get<N::entry_begin>(n.value()).entry);
      case 3:
        return OnEntryDone(*std::get<N::entry_end>(n.value()).entry);
      case 4: {
        const auto& p = std::get<N::progress>(n.value());
        return OnProgress(p.processed, p.total);
      }
      case 5: {
        const auto& e = std::get<N::error>(n.value());
        return OnInstallError(e.code, e.path, e.folder);
      }
      default:
        throw std::bad_variant_access();
    }
  }

  // A file of a group has taken its name: its line ends as done, once its
  // entry has (a failure of its entry's last steps still names it).
  void OnFileCommitted(const std::wstring& destination) {
    const auto line = std::find_if(m_lines.begin(), m_lines.end(),
                                   [&](const FileLine& l) { return l.destination == destination; });
    if (line == m_lines.end()) return;
    line->placed = true;
    if (!m_entryOpen || std::next(line) != m_lines.end()) LogPlaced(line);
  }

private:
  // Each file's log line is written whole once the file has taken its name:
  // a file of a group waits under its partial name after its entry's end,
  // until the group is committed.
  struct FileLine {
    std::wstring destination;
    CString text;
    bool placed = false;
  };

  mv::notification::result OnArchiveCheck() {
    const CString text = LoadUiText(ui_text::preparing);
    m_updates.Status(text, false);
    m_updates.Log(text);
    m_updates.Flush();
    // An installation folder that others may change, or a link, is refused
    // before anything is written, as a failure of this first step; from its
    // check on, its levels are held (those missing made at once) until the
    // installation ends.
    if (!theApp.m_journal.AddFolderChain(theApp.m_options.installPath.GetString()))
      ThrowJournalFailure(::GetLastError());
    // The whole-stream test pumps the window's messages as it goes.
    if (!mv::test_archive(m_payload, [this] { m_updates.Tick(); }))
      throw std::system_error(mv::make_compress_error(4));
    m_payload.clear();
    m_payload.seekg(0);
    m_updates.Log(StepResult(true));
    return mv::notification::proceed;
  }

  mv::notification::result OnEntryStart(const mv::archive_entry& entry) {
    const std::wstring& destination = entry.destination;
    InstallJournal& journal = theApp.m_journal;
    const CString text = Fmt(ui_text::copying_file, QuoteSpaces(destination).c_str());
    // The entry's line, which a failure on its way names.
    m_lines.push_back({destination, text});
    m_entryOpen = true;
    bool copy = false;
    switch (entry.type) {
      case mv::archive_entry::program:
        m_page.m_programPath = destination.c_str();
        break;
      case mv::archive_entry::uninstaller:
        m_page.m_uninstallerPath = destination.c_str();
        break;
      case mv::archive_entry::keep_existing:
        if (theApp.m_installState != InstallStateNone && journal.WasInstalled(destination)) {
          GrantSharedFile(destination);
          return Skip();
        }
        if (::PathFileExistsW(destination.c_str())) {
          // The user's file stays: the journal keeps a copy of it, never
          // the file itself.
          ::SetLastError(ERROR_SUCCESS);
          if (!journal.AddFile(destination, mv::archive_entry::keep_existing, true))
            ThrowJournalFailure(::GetLastError());
          journal.SetResult(true);
          GrantSharedFile(destination);
          return Skip();
        }
        copy = true;
        break;
      case mv::archive_entry::skip_on_update:
        if (theApp.m_installState == InstallStateOlder) return Skip();
        break;
      case mv::archive_entry::temporary:
        m_temp.files.emplace_back(destination);
        break;
      default:
        break;
    }

    bool saved = true;
    if (entry.type != mv::archive_entry::temporary) {
      ::SetLastError(ERROR_SUCCESS);
      // A copied file stays where it is: it has no group to wait for.
      saved = copy ? journal.AddFile(destination, static_cast<int>(entry.type), true)
                   : journal.AddGroupedFile(destination, static_cast<int>(entry.type));
    }
    const DWORD error = ::GetLastError();
    m_updates.Status(text, true);
    // A file that is there and could not be saved must not be replaced: the
    // installation stops and is rolled back instead of losing it.
    if (!saved) ThrowJournalFailure(error);
    return mv::notification::proceed;
  }

  // An entry left alone has no line.
  mv::notification::result Skip() {
    m_lines.pop_back();
    m_entryOpen = false;
    return mv::notification::skip;
  }

  mv::notification::result OnEntryDone(const mv::archive_entry& entry) {
    if (entry.type == mv::archive_entry::keep_existing) GrantSharedFile(entry.destination);
    if (entry.type != mv::archive_entry::temporary) theApp.m_journal.SetResult(true);
    m_entryOpen = false;
    // A file at its name already ends its line; one of a group waits.
    if (!m_lines.empty() && m_lines.back().placed) LogPlaced(std::prev(m_lines.end()));
    return mv::notification::proceed;
  }

  void LogPlaced(std::deque<FileLine>::iterator line) {
    m_updates.Log(line->text + StepResult(true));
    m_lines.erase(line);
  }

  mv::notification::result OnProgress(std::uint64_t done, std::uint64_t total) {
    m_updates.Progress(InstallProgressPercent(done, total));
    return mv::notification::proceed;
  }

  mv::notification::result OnInstallError(const std::error_code& code, const std::wstring& path,
                                          const std::wstring& refusedFolder) {
    // The file that failed is the one the failure names, else the entry in
    // progress; its line ends as failed. The files that wait with it never
    // took their names: they have no line.
    auto failed = std::find_if(m_lines.begin(), m_lines.end(),
                               [&](const FileLine& l) { return l.destination == path; });
    if (failed == m_lines.end() && m_entryOpen) failed = std::prev(m_lines.end());
    if (failed != m_lines.end()) m_updates.Log(failed->text);
    m_lines.clear();
    m_entryOpen = false;
    // What is pending goes first, so that "Failed" ends the line it belongs to.
    m_updates.Flush();
    ShowInstallFailure(m_page, code,
                       refusedFolder.empty() ? CString() : RefusedFolderText(refusedFolder));
    return mv::notification::abort;
  }

  CDlgInstall& m_page;
  std::istream& m_payload;
  TempFiles& m_temp;
  PageUpdates& m_updates;
  // The lines of the entries begun whose files have not taken their names.
  std::deque<FileLine> m_lines;
  // An entry has begun and not ended: the last of m_lines is its.
  bool m_entryOpen = false;
  const int m_exceptions;
};

}  // namespace

TempFiles::~TempFiles() {
  // Each goes by its own handle, opened without following a link, as a
  // name whatever its read-only attribute; a folder that is not empty stays.
  for (const auto& file : files) mv::delete_name(file);
  if (!folder.empty()) mv::delete_name(folder);
}

int InstallProgressPercent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  if (done >= total) return 100;
  const int percent = static_cast<int>(
      std::floor(static_cast<double>(done) * 100.0 / static_cast<double>(total) + 0.5));
  return percent >= 100 ? 99 : percent;
}

CString InstallErrorCodeText(const std::error_code& code) {
  CString text;
  if (code.category() == std::system_category())
    text.Format(L"1:%08X", static_cast<unsigned>(code.value()));
  else if (code.category() == std::generic_category())
    text.Format(L"2:%08X", static_cast<unsigned>(code.value()));
  else if (code.category() == mv::compress_category())
    text.Format(L"%d", code.value());
  else
    text.Format(L"%d", static_cast<int>(mv::compress_errc::unexpected_error));
  return text;
}

CString InstallFailedText(DWORD error) {
  return Fmt(ui_text::failed_code, InstallErrorCodeText(std::error_code(static_cast<int>(error),
                                                                        std::system_category())));
}

PayloadOpener ExchangePayloadOpener(PayloadOpener opener) {
  return std::exchange(PayloadOpenerSlot(), std::move(opener));
}

bool CDlgInstall::DoInstall() {
  InstallOptions& options = theApp.m_options;
  InstallJournal& journal = theApp.m_journal;

  m_programPath.Empty();
  m_uninstallerPath.Empty();
  AppendLog(L"", true);
  WaitCursor wait(*this);
  SetDlgItemText(kStatus, LoadUiText(ui_text::preparing));

  CString error;
  // What the start's recovery left as it found it, once.
  LogRollback(*this, std::exchange(theApp.m_recoveryReport, {}));
  // What an earlier attempt could not undo is undone first: installing over
  // it would leave it to be undone later, over this installation.
  if (journal.RollbackLeftSteps()) {
    PageUpdates updates(*this);
    const bool over = journal.Rollback([&updates] { updates.Tick(); });
    const DWORD undoError = ::GetLastError();
    LogRollback(*this, journal.LastRollback());
    if (!over) {
      const CString text = InstallFailedText(undoError);
      SetDlgItemText(kStatus, text);
      AppendLog(text + L"\r\n", false);
      return false;
    }
    journal.EndJournalFile();
  }
  // A folder that Windows would read otherwise than it was typed (empty,
  // relative, or with an element that ends in a dot or a blank, which
  // Windows drops) is refused as it was typed, before anything is made.
  if (mv::plain_path_elements(options.installPath.GetString()).empty()) {
    AppendLog(LoadUiText(ui_text::preparing), false);
    ShowInstallFailure(
        *this, std::error_code(ERROR_INVALID_NAME, std::system_category()),
        Fmt(ui_text::options_folder, QuoteSpaces(options.installPath.GetString()).c_str()));
    return false;
  }
  if (!theApp.PrepareTempFolder(error)) {
    const CString text = Fmt(ui_text::failed_code, error);
    SetDlgItemText(kStatus, text);
    AppendLog(text + L"\r\n", false);
    return false;
  }

  const CString sampleName = Fmt(ui_text::examples_folder, GetProductName(true).c_str());
  journal.SetOwnFolders({options.installPath.GetString(), options.tempFolder.GetString()});
  TempFiles temp(options.tempFolder.GetString());
  RollbackOnException rollback(*this, journal);
  m_progress.SetPos(0);
  m_progress.ShowWindow(SW_SHOW);

  {
    // The payload stream is closed before the temporary files go.
    const std::unique_ptr<std::istream> payload = OpenPayload();
    PageUpdates updates(*this);
    ExtractionHandler handler(*this, *payload, temp, updates);
    const mv::extract_paths paths{options.installPath.GetString(), sampleName.GetString(),
                                  options.tempFolder.GetString()};
    const bool extracted = mv::extract_archive(
        *payload, paths,
        [&handler, &updates](mv::notification n) {
          const mv::notification::result answer = handler.DispatchNotification(n);
          updates.Tick();
          return answer;
        },
        [&updates] { updates.Tick(); },
        // The journal knows of each group's changes, on the disk, before
        // any of its files takes its name.
        mv::commit_groups{
            .before_commit =
                [&journal, &updates] {
                  if (!journal.CommitGroup([&updates] { updates.Tick(); })) {
                    const DWORD value = ::GetLastError();
                    const std::error_code error(
                        static_cast<int>(value != ERROR_SUCCESS ? value : ERROR_WRITE_FAULT),
                        std::system_category());
                    // The file whose backup failed stops its group.
                    if (!journal.UnsavedGroupFile().empty())
                      throw std::filesystem::filesystem_error("backup", journal.UnsavedGroupFile(),
                                                              error);
                    throw std::system_error(error);
                  }
                },
            .committed =
                [&handler](const std::wstring& destination) {
                  handler.OnFileCommitted(destination);
                }});
    updates.Flush();
    if (!extracted) {
      // What could not be undone keeps its journal file and backups: the
      // next attempt, or the next start, tries again. The window answers
      // meanwhile, on the extraction's clock.
      const bool over = journal.Rollback([&updates] { updates.Tick(); });
      LogRollback(*this, journal.LastRollback());
      if (over) journal.EndJournalFile();
      return false;
    }
  }

  AddReadOnly(m_programPath);
  AddReadOnly(m_uninstallerPath);

  const std::wstring product = GetProductName(false);
  if (options.menuShortcut || options.desktopShortcut) {
    const CString text = LoadUiText(ui_text::creating_shortcuts);
    SetDlgItemText(kStatus, text);
    AppendLog(text, false);
    bool ok = true;
    auto shortcut = [&](int which, const CString& folder, const CString& target,
                        const CString& name) {
      // A shortcut the journal could not record is not made.
      bool made = false;
      if (journal.AddShortcut(which, folder.GetString(),
                              mv::shortcut_file_path(target, folder, name))) {
        CString link;
        made = mv::create_shortcut(target, folder, name, &link);
        if (made)
          journal.SetResult(true, link.GetString());
        else
          journal.SetResult(false);
      }
      ok = ok && made;
      // Each shortcut takes the shell a while: the window answers between them.
      mv::pump_messages();
    };
    if (options.menuShortcut) {
      shortcut(0, options.menuFolder, m_programPath, product.c_str());
      shortcut(1, options.menuFolder, m_uninstallerPath,
               Fmt(ui_text::uninstall_shortcut, GetProductName(true).c_str()));
    }
    if (options.desktopShortcut) {
      // The common desktop, else the user's, as for the archive's desktop
      // macros. Without either the shortcut is not made: it would land in
      // the current folder.
      std::wstring desktop;
      try {
        desktop =
            mv::special_folder_path(CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY, true);
      } catch (const std::system_error&) {
      }
      if (desktop.empty())
        ok = false;
      else
        shortcut(2, desktop.c_str(), m_programPath, product.c_str());
    }
    AppendLog(StepResult(ok), false);
  }

  {
    // The library is freed before the next step, so that the temporary
    // folder can go at the end.
    DirectXSetup directx(options.tempFolder.GetString());
    if (directx.IsLoaded() &&
        (theApp.m_installState == InstallStateSame || !journal.WasDone(InstallJournal::DirectX))) {
      const CString text = LoadUiText(ui_text::updating_directx);
      journal.AddDirectX();
      SetDlgItemText(kStatus, text);
      AppendLog(text, false);
      const bool ok = directx.Run(m_hWnd);
      journal.SetResult(ok, text.GetString());
      AppendLog(StepResult(ok), false);
    }
  }
  // The window answers between the steps; only the registration run keeps
  // it waiting.
  mv::pump_messages();

  {
    const CString text = LoadUiText(ui_text::writing_registry);
    SetDlgItemText(kStatus, text);
    AppendLog(text, false);
    const std::wstring program = m_programPath.GetString();
    const bool registered = WriteUninstallEntry(journal, program, m_uninstallerPath.GetString(),
                                                mv::get_language_state().language);
    WriteProductPathValue(journal, program);
    mv::pump_messages();
    // The program runs from the folder the installation holds, each of its
    // levels checked.
    const bool held = !program.empty() &&
                      journal.AddFolderChain(std::filesystem::path(program).parent_path().native());
    const bool ran =
        held && RunRegistration(journal, theApp.m_mutex, program, theApp.m_installedVersion);
    AppendLog(StepResult(registered && ran), false);
  }
  mv::pump_messages();

  rollback.Disarm();
  {
    const CString text = LoadUiText(ui_text::writing_install_data);
    SetDlgItemText(kStatus, text);
    AppendLog(text, false);
    wchar_t log[MAX_PATH] = {};
    bool ok = m_uninstallerPath.GetLength() < MAX_PATH;
    if (ok) {
      std::wcscpy(log, m_uninstallerPath);
      ok = ::PathRemoveFileSpecW(log) && ::PathAppendW(log, L"Uninstall.ulog");
    }
    // Deleting the backups of a large update takes a while; the window
    // answers meanwhile, on the extraction's clock.
    PageUpdates updates(*this);
    const auto idle = [&updates] { updates.Tick(); };
    if (ok)
      ok =
          journal.Write(log, options.installPath.GetString(), options.menuFolder.GetString(), idle);
    else
      journal.DeleteBackups(idle);  // The installation stands; what it replaced is not kept.
    AppendLog(StepResult(ok), false);
  }
  // The installation is complete: nothing is left to roll back.
  journal.EndJournalFile();

  SetStatus(ui_text::click_to_continue, ui_text::next);
  return true;
}
