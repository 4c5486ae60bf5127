// The framework's exception classes: causes, texts, throwing and freeing.
#include "afx_test_util.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

std::wstring message_of(const CException& e, UINT max = 1024) {
  std::wstring buffer(max, L'?');
  if (!e.GetErrorMessage(buffer.data(), max)) return L"<none>";
  // Cuts the string at the terminator the call wrote, dropping the '?' fill after it.
  buffer.resize(wcslen(buffer.c_str()));
  return buffer;
}

// Two codes can share one cause (both seek errors give badSeek, both disk-full codes give
// diskFull); codes not in the list, such as ERROR_NOT_ENOUGH_MEMORY and the large value at the
// end, give genericException, and 0 gives none.
TEST(CFileException, OsErrorToException) {
  const struct {
    LONG code;
    int cause;
  } cases[] = {
      {0, CFileException::none},
      {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
      {ERROR_PATH_NOT_FOUND, CFileException::badPath},
      {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
      {ERROR_ACCESS_DENIED, CFileException::accessDenied},
      {ERROR_INVALID_HANDLE, CFileException::invalidFile},
      {ERROR_CURRENT_DIRECTORY, CFileException::removeCurrentDir},
      {ERROR_CANNOT_MAKE, CFileException::directoryFull},
      {ERROR_SEEK, CFileException::badSeek},
      {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
      {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
      {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
      {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
      {ERROR_DISK_FULL, CFileException::diskFull},
      {ERROR_HANDLE_EOF, CFileException::endOfFile},
      {ERROR_NOT_ENOUGH_MEMORY, CFileException::genericException},
      {static_cast<LONG>(0x80070005), CFileException::genericException},
  };
  // Streaming the code names the failing row.
  for (const auto& c : cases)
    EXPECT_EQ(CFileException::OsErrorToException(c.code), c.cause) << c.code;
}

// EPERM and EACCES both give accessDenied; EEXIST has no cause of its own and gives
// genericException.
TEST(CFileException, ErrnoToException) {
  const struct {
    int value;
    int cause;
  } cases[] = {
      {0, CFileException::none},
      {EPERM, CFileException::accessDenied},
      {EACCES, CFileException::accessDenied},
      {ENOENT, CFileException::fileNotFound},
      {ENOTDIR, CFileException::badPath},
      {EMFILE, CFileException::tooManyOpenFiles},
      {EBADF, CFileException::invalidFile},
      {EDEADLK, CFileException::sharingViolation},
      {ENOSPC, CFileException::diskFull},
      {EIO, CFileException::hardIO},
      {EEXIST, CFileException::genericException},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CFileException::ErrnoToException(c.value), c.cause) << c.value;
}

TEST(CFileException, TextNamesTheFileOrAnUnnamedFile) {
  EXPECT_EQ(message_of(CFileException(CFileException::accessDenied, 5, L"C:\\data\\a.txt")),
            L"Access to C:\\data\\a.txt was denied.");
  // Without a file name the text says "an unnamed file".
  EXPECT_EQ(message_of(CFileException(CFileException::accessDenied, 5)),
            L"Access to an unnamed file was denied.");
  // Causes outside the list read as the generic one.
  EXPECT_EQ(message_of(CFileException(99, 0, L"x")),
            L"An unknown error occurred while accessing x.");
  // A file name with inserts of its own is not parsed again.
  EXPECT_EQ(message_of(CFileException(CFileException::fileNotFound, 2, L"%2%1.txt")),
            L"%2%1.txt was not found.");
  // Truncated to the buffer, always terminated.
  EXPECT_EQ(message_of(CFileException(CFileException::accessDenied, 5, L"x"), 7), L"Access");
}

TEST(CFileException, TextComesFromResourceHandleFirst) {
  ASSERT_NE(afx_test::resource_dll(), nullptr);
  afx_test::resource_handle_scope scope(afx_test::resource_dll());
  // With the DLL as resource handle its version of the fileNotFound text wins over the
  // executable's.
  EXPECT_EQ(message_of(CFileException(CFileException::fileNotFound, 2, L"a.txt")),
            L"[dll] a.txt is missing.");
}

TEST(CArchiveException, TextsByCause) {
  EXPECT_EQ(message_of(CArchiveException(CArchiveException::badIndex, L"C:\\dir\\layout.bin")),
            L"C:\\dir\\layout.bin has a bad format.");
  EXPECT_EQ(message_of(CArchiveException(CArchiveException::endOfFile)),
            L"The end of an unnamed file was reached unexpectedly.");
  EXPECT_EQ(message_of(CArchiveException(CArchiveException::none)), L"No error occurred.");
}

TEST(CException, BaseAndSimpleExceptionTexts) {
  class plain : public CException {};
  EXPECT_EQ(message_of(plain()), L"<none>");
  EXPECT_EQ(message_of(CInvalidArgException(FALSE)), L"Encountered an improper argument.");
  EXPECT_EQ(message_of(CMemoryException(FALSE)), L"Out of memory.");
}

TEST(CException, ThrownByPointerAndDeleted) {
  // The Afx throw helpers throw a heap pointer, so the handler catches by pointer and frees it
  // with Delete.
  try {
    AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, L"f.bin");
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::diskFull);
    EXPECT_EQ(e->m_lOsError, ERROR_DISK_FULL);
    EXPECT_EQ(std::wstring(e->m_strFileName.GetString()), L"f.bin");
    e->Delete();
  }
  try {
    CFileException::ThrowOsError(ERROR_FILE_NOT_FOUND, L"g");
  } catch (CException* e) {
    // Caught through the base pointer; dynamic_cast recovers the file exception and its cause.
    auto* fe = dynamic_cast<CFileException*>(e);
    ASSERT_NE(fe, nullptr);
    EXPECT_EQ(fe->m_cause, CFileException::fileNotFound);
    e->Delete();
  }
  EXPECT_TRUE(afx_test::throws_framework<CArchiveException>(
      [] { AfxThrowArchiveException(CArchiveException::badClass); }));
  EXPECT_TRUE(afx_test::throws_framework<CMemoryException>([] { AfxThrowMemoryException(); }));
}

TEST(ModuleState, HandlesStartAsTheExecutable) {
  EXPECT_EQ(AfxGetInstanceHandle(), ::GetModuleHandleW(nullptr));
  EXPECT_EQ(AfxGetModuleState()->m_hCurrentInstanceHandle, AfxGetInstanceHandle());
  // The resource handle is saved and restored so later tests still load from the executable.
  const HINSTANCE saved = AfxGetResourceHandle();
  EXPECT_EQ(saved, ::GetModuleHandleW(nullptr));
  AfxSetResourceHandle(afx_test::resource_dll());
  EXPECT_EQ(AfxGetResourceHandle(), afx_test::resource_dll());
  AfxSetResourceHandle(saved);
}

}  // namespace
