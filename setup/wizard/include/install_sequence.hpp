// The install sequence (CDlgInstall::DoInstall): the pieces it is made of
// that stand on their own, and where it reads the payload from.
#pragma once

#include <afx.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <system_error>
#include <vector>

// The setup's private temporary folder and the files of the payload that
// went there. Its destructor removes the files and then the folder (only an
// empty folder goes, so nothing else that is still inside is lost).
struct TempFiles {
  explicit TempFiles(std::filesystem::path folder) : folder(std::move(folder)) {}
  ~TempFiles();
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;

  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;
};

// The progress bar's position, 0 to 100, for `done` of `total` archive bytes:
// rounded, never 100 before the last byte, and 0 while the total is unknown.
int InstallProgressPercent(std::uint64_t done, std::uint64_t total);

// The code shown when the extraction failed: "1:%08X" for a Windows error,
// "2:%08X" for a run-time (errno) error, the reader's own code, else "7".
CString InstallErrorCodeText(const std::error_code& code);
// The failure text that names a Windows error's code ("Installation failed
// (Error Code 1:00000005).").
CString InstallFailedText(DWORD error);

// Opens the payload archive the sequence installs. The default (an empty
// function) is the program's resource of type 260, id 134; tests give their
// own archives. Returns the previous function.
using PayloadOpener = std::function<std::unique_ptr<std::istream>()>;
PayloadOpener ExchangePayloadOpener(PayloadOpener opener);
