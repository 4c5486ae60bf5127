// Core of the application framework: strings, the object base, exceptions
// and the module state. Unicode only.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

#include <afxres.h>

// A CString handed to Format or FormatMessage must be passed as LPCWSTR
// (GetString() or a cast): this compiler would pass the object itself by an
// invisible reference, and the text would be garbage. Make that an error.
#pragma GCC diagnostic error "-Wconditionally-supported"

class CWinApp;
class CArchive;

#include <afxruntime.h>

// ---------------------------------------------------------------------------
// CObject: root of the framework's class tree.

class CObject {
public:
  virtual ~CObject() = default;

  // Run-time class information (afxruntime.h).
  virtual CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  static const CRuntimeClass classCObject;

  // Stores or loads the object's data (afxcoll.h); the base has none.
  virtual void Serialize(CArchive& ar);

protected:
  CObject() = default;

private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

// ---------------------------------------------------------------------------
// CStringW: a wide string with the framework's loading and formatting.
//
// LoadString and FormatMessage are the UNICODE macros of <windows.h>; the
// members are therefore declared under their W names so that calls written
// as s.LoadString(...) and s.FormatMessage(...) reach them.

class CStringW {
public:
  CStringW() = default;
  CStringW(const CStringW&) = default;
  CStringW(CStringW&&) noexcept = default;
  // A value that passes IS_INTRESOURCE loads that string resource.
  CStringW(LPCWSTR text);
  CStringW(LPCWSTR text, int length);
  explicit CStringW(wchar_t ch, int repeat = 1);

  CStringW& operator=(const CStringW&) = default;
  CStringW& operator=(CStringW&&) noexcept = default;
  CStringW& operator=(LPCWSTR text);
  CStringW& operator=(wchar_t ch);

  int GetLength() const noexcept { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const noexcept { return m_str.empty(); }
  void Empty() noexcept { m_str.clear(); }
  LPCWSTR GetString() const noexcept { return m_str.c_str(); }
  operator LPCWSTR() const noexcept { return m_str.c_str(); }

  wchar_t GetAt(int index) const;
  wchar_t operator[](int index) const { return GetAt(index); }
  void SetAt(int index, wchar_t ch);

  // Writable buffer of at least minLength characters; ReleaseBuffer(-1)
  // takes the length up to the first NUL.
  LPWSTR GetBuffer();
  LPWSTR GetBuffer(int minLength);
  LPWSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  CStringW& operator+=(const CStringW& text);
  CStringW& operator+=(LPCWSTR text);
  CStringW& operator+=(wchar_t ch);

  int Compare(LPCWSTR text) const noexcept;
  int CompareNoCase(LPCWSTR text) const noexcept;
  int Find(wchar_t ch, int start = 0) const noexcept;
  int Find(LPCWSTR text, int start = 0) const noexcept;
  int ReverseFind(wchar_t ch) const noexcept;
  CStringW Left(int count) const;
  CStringW Mid(int first) const;
  CStringW Mid(int first, int count) const;
  CStringW Right(int count) const;
  int Remove(wchar_t ch);
  int Replace(wchar_t oldCh, wchar_t newCh);
  int Replace(LPCWSTR oldText, LPCWSTR newText);

  // The resource handle's string table, then the executable's. A missing or
  // empty string gives FALSE and an empty text.
  BOOL LoadStringW(UINT id);
  BOOL LoadStringW(HINSTANCE instance, UINT id);

  // printf-style formatting with the C run time's wide rules (%s is wide).
  void Format(LPCWSTR format, ...);
  void Format(UINT formatId, ...);
  void FormatV(LPCWSTR format, va_list args);
  void AppendFormat(LPCWSTR format, ...);

  // Message formatting with inserts %1, %2 ... (each a wide text unless the
  // insert names another type, as in %1!d!). A pattern that cannot be
  // formatted throws CMemoryException*; a string id that is missing or
  // empty throws CInvalidArgException*.
  void FormatMessageW(LPCWSTR format, ...);
  void FormatMessageW(UINT formatId, ...);
  void FormatMessageV(LPCWSTR format, va_list* args);

private:
  std::wstring m_str;
};

using CString = CStringW;

CStringW operator+(const CStringW& a, const CStringW& b);
CStringW operator+(const CStringW& a, LPCWSTR b);
CStringW operator+(LPCWSTR a, const CStringW& b);
CStringW operator+(const CStringW& a, wchar_t b);
bool operator==(const CStringW& a, const CStringW& b) noexcept;
bool operator==(const CStringW& a, LPCWSTR b) noexcept;
bool operator<(const CStringW& a, const CStringW& b) noexcept;

// Field `index` of text split at `separator`; FALSE and an empty result when
// the text has fewer fields.
BOOL AfxExtractSubString(CStringW& result, LPCWSTR text, int index, wchar_t separator = L'\n');

// Copies string id into a buffer (at most maxLength - 1 characters and a
// NUL); the result is the number of characters copied, 0 when missing.
int AfxLoadString(UINT id, LPWSTR buffer, UINT maxLength = 256);

// ---------------------------------------------------------------------------
// Exceptions. They are thrown by pointer (throw new CFileException(...), or
// the AfxThrow... helpers) and released by the catcher with Delete().

class CException : public CObject {
public:
  explicit CException(BOOL autoDelete = TRUE) noexcept : m_bAutoDelete(autoDelete) {}

  // Frees the object when it was allocated for throwing.
  void Delete();

  // The user-facing text of the error, at most maxLength - 1 characters and
  // a NUL. FALSE (and an empty buffer) when no text is known.
  virtual BOOL GetErrorMessage(LPWSTR buffer, UINT maxLength, PUINT helpContext = nullptr) const;

  BOOL m_bAutoDelete;
};

// An exception whose text is one string resource.
class CSimpleException : public CException {
public:
  explicit CSimpleException(UINT messageId, BOOL autoDelete = TRUE) noexcept
      : CException(autoDelete), m_nResourceID(messageId) {}

  BOOL GetErrorMessage(LPWSTR buffer, UINT maxLength, PUINT helpContext = nullptr) const override;

  UINT m_nResourceID;
};

class CMemoryException : public CSimpleException {
public:
  explicit CMemoryException(BOOL autoDelete = TRUE) noexcept
      : CSimpleException(AFX_IDS_MEMORY_EXCEPTION, autoDelete) {}
};

class CInvalidArgException : public CSimpleException {
public:
  explicit CInvalidArgException(BOOL autoDelete = TRUE) noexcept
      : CSimpleException(AFX_IDS_INVALID_ARG_EXCEPTION, autoDelete) {}
};

// A refusal that has already been shown to the user (data validation); it is
// caught quietly.
class CUserException : public CSimpleException {
public:
  explicit CUserException(BOOL autoDelete = TRUE) noexcept
      : CSimpleException(AFX_IDS_USER_EXCEPTION, autoDelete) {}
};

class CFileException : public CException {
public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };

  explicit CFileException(int cause = none, LONG osError = -1, LPCWSTR fileName = nullptr);

  // The cause of a Win32 error code or of a C run-time errno value.
  static int PASCAL OsErrorToException(LONG osError);
  static int PASCAL ErrnoToException(int errnoValue);
  [[noreturn]] static void PASCAL ThrowOsError(LONG osError, LPCWSTR fileName = nullptr);
  [[noreturn]] static void PASCAL ThrowErrno(int errnoValue, LPCWSTR fileName = nullptr);

  // The cause's text (AFX_IDP_FILE_NONE + cause) with %1 replaced by the
  // file name, or by the unnamed-file text when there is none.
  BOOL GetErrorMessage(LPWSTR buffer, UINT maxLength, PUINT helpContext = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

class CArchiveException : public CException {
public:
  enum { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };

  explicit CArchiveException(int cause = none, LPCWSTR archiveName = nullptr);

  // The cause's text (AFX_IDP_ARCH_NONE + cause) with %1 replaced by the
  // archive's name, or by the unnamed-file text when there is none.
  BOOL GetErrorMessage(LPWSTR buffer, UINT maxLength, PUINT helpContext = nullptr) const override;

  int m_cause;
  CString m_strFileName;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowUserException();
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCWSTR fileName = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, LPCWSTR archiveName = nullptr);

// ---------------------------------------------------------------------------
// Module state: the process's one record of the current application, its
// instance and resource handles and its name. Created on first use, so it
// is usable from static constructors.

struct AFX_MODULE_STATE {
  CWinApp* m_pCurrentWinApp = nullptr;
  HINSTANCE m_hCurrentInstanceHandle = nullptr;
  HINSTANCE m_hCurrentResourceHandle = nullptr;
  LPCWSTR m_lpszCurrentAppName = nullptr;
};

AFX_MODULE_STATE* AfxGetModuleState();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resource);
LPCWSTR AfxGetAppName();
