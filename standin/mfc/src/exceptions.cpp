// The framework's exception classes and their texts.
#include <afx.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>

#include "string_table.hpp"

namespace {

// Copies as much of text as fits and always writes a terminator. It returns FALSE only when there
// is no room at all. For example, 10 characters with maxLength 5 copy 4 characters and set
// buffer[4] to the terminator. A cut-off copy still returns TRUE.
BOOL copy_message(std::wstring_view text, LPWSTR buffer, UINT maxLength) {
  if (buffer == nullptr || maxLength == 0) return FALSE;
  const std::size_t n = std::min<std::size_t>(text.size(), maxLength - 1);
  std::wmemcpy(buffer, text.data(), n);
  buffer[n] = L'\0';
  return TRUE;
}

// Leaves an empty string so callers that ignore a FALSE result never read stale text.
void clear_message(LPWSTR buffer, UINT maxLength) {
  if (buffer != nullptr && maxLength != 0) buffer[0] = L'\0';
}

// The text of string `id` with %1 replaced by the file name (the unnamed-file
// text when the name is empty). FALSE when the string is missing or empty.
BOOL file_message(UINT id, const CString& fileName, LPWSTR buffer, UINT maxLength,
                  PUINT helpContext) {
  // The help context is the string id itself. It is set even when no text can be produced.
  if (helpContext != nullptr) *helpContext = id;
  clear_message(buffer, maxLength);
  const std::wstring pattern(afx_details::find_string(id));
  if (pattern.empty()) return FALSE;
  CString name = fileName;
  // An empty name is replaced by the unnamed-file text, so %1 is never left without a value.
  if (name.IsEmpty()) name.LoadStringW(AFX_IDS_UNNAMED_FILE);
  LPWSTR text = nullptr;
  // FORMAT_MESSAGE_ARGUMENT_ARRAY makes FormatMessageW read %1 from inserts[0] as a pointer-sized
  // value, not from a real va_list.
  DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(name.GetString())};
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      pattern.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&text), 0,
      reinterpret_cast<va_list*>(inserts));
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates text. It has to be released with
  // LocalFree, which the next lines do after copying.
  if (length == 0 || text == nullptr) return FALSE;
  const BOOL ok = copy_message(std::wstring_view(text, length), buffer, maxLength);
  ::LocalFree(text);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------

void CException::Delete() {
  // Only objects created with auto-delete set free themselves. Catchers of the heap-thrown
  // exceptions below should call Delete rather than use delete directly.
  if (m_bAutoDelete) delete this;
}

// The base class has no text: the help context is 0, the buffer is emptied and the result is
// FALSE.
BOOL CException::GetErrorMessage(LPWSTR buffer, UINT maxLength, PUINT helpContext) const {
  if (helpContext != nullptr) *helpContext = 0;
  clear_message(buffer, maxLength);
  return FALSE;
}

BOOL CSimpleException::GetErrorMessage(LPWSTR buffer, UINT maxLength, PUINT helpContext) const {
  if (helpContext != nullptr) *helpContext = 0;
  clear_message(buffer, maxLength);
  // The text is just the string resource m_nResourceID, with no inserts. A missing or empty
  // resource gives FALSE and an empty buffer.
  const auto text = afx_details::find_string(m_nResourceID);
  if (text.empty()) return FALSE;
  return copy_message(text, buffer, maxLength);
}

// ---------------------------------------------------------------------------

CFileException::CFileException(int cause, LONG osError, LPCWSTR fileName)
    : m_cause(cause),
      m_lOsError(osError),
      m_strFileName(fileName != nullptr && !IS_INTRESOURCE(fileName) ? fileName : L"") {}

// Maps Win32 error codes onto causes. Several codes can share one cause, and any code not listed
// becomes genericException.
int PASCAL CFileException::OsErrorToException(LONG osError) {
  switch (osError) {
    case NO_ERROR:
      return none;
    case ERROR_FILE_NOT_FOUND:
      return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return accessDenied;
    case ERROR_INVALID_HANDLE:
      return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
      return removeCurrentDir;
    case ERROR_CANNOT_MAKE:
      return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
      return badSeek;
    case ERROR_CRC:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
      return hardIO;
    case ERROR_SHARING_VIOLATION:
      return sharingViolation;
    case ERROR_LOCK_VIOLATION:
      return lockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return diskFull;
    case ERROR_HANDLE_EOF:
      return endOfFile;
    default:
      return genericException;
  }
}

// The same kind of mapping for C runtime errno values. 0 means none, and unlisted values become
// genericException.
int PASCAL CFileException::ErrnoToException(int errnoValue) {
  switch (errnoValue) {
    case 0:
      return none;
    case EPERM:
    case EACCES:
      return accessDenied;
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return badPath;
    case ENFILE:
    case EMFILE:
      return tooManyOpenFiles;
    case EBADF:
      return invalidFile;
    case EIO:
      return hardIO;
    case EDEADLK:
      return sharingViolation;
    case ENOSPC:
      return diskFull;
    default:
      return genericException;
  }
}

void PASCAL CFileException::ThrowOsError(LONG osError, LPCWSTR fileName) {
  AfxThrowFileException(OsErrorToException(osError), osError, fileName);
}

void PASCAL CFileException::ThrowErrno(int errnoValue, LPCWSTR fileName) {
  // The errno value is stored in the same OS-error field that ThrowOsError fills with a Win32
  // code.
  AfxThrowFileException(ErrnoToException(errnoValue), errnoValue, fileName);
}

BOOL CFileException::GetErrorMessage(LPWSTR buffer, UINT maxLength, PUINT helpContext) const {
  // A cause outside none..endOfFile is treated as genericException. This keeps the computed string
  // id inside the block starting at AFX_IDP_FILE_NONE. For example, cause 99 uses
  // AFX_IDP_FILE_NONE plus genericException.
  const int cause =
      m_cause >= none && m_cause <= endOfFile ? m_cause : static_cast<int>(genericException);
  // The string id is the cause's offset from AFX_IDP_FILE_NONE. This relies on the file message
  // ids being consecutive and in cause order.
  return file_message(AFX_IDP_FILE_NONE + static_cast<UINT>(cause), m_strFileName, buffer,
                      maxLength, helpContext);
}

// ---------------------------------------------------------------------------

CArchiveException::CArchiveException(int cause, LPCWSTR archiveName)
    : m_cause(cause),
      m_strFileName(archiveName != nullptr && !IS_INTRESOURCE(archiveName) ? archiveName : L"") {}

BOOL CArchiveException::GetErrorMessage(LPWSTR buffer, UINT maxLength, PUINT helpContext) const {
  // The same clamping as CFileException, with badSchema as the highest valid archive cause.
  const int cause =
      m_cause >= none && m_cause <= badSchema ? m_cause : static_cast<int>(genericException);
  return file_message(AFX_IDP_ARCH_NONE + static_cast<UINT>(cause), m_strFileName, buffer,
                      maxLength, helpContext);
}

// ---------------------------------------------------------------------------

void AfxThrowMemoryException() { throw new CMemoryException(); }

// Every AfxThrow function throws a heap pointer, so the catch clauses must catch by pointer.
void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }

void AfxThrowFileException(int cause, LONG osError, LPCWSTR fileName) {
  throw new CFileException(cause, osError, fileName);
}

void AfxThrowArchiveException(int cause, LPCWSTR archiveName) {
  throw new CArchiveException(cause, archiveName);
}
