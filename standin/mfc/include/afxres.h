// Framework resource ids (0xE000 and above). This header holds only #defines
// so that resource scripts can include it as well as C++ sources.
#pragma once

// General texts.
#define AFX_IDS_APP_TITLE                0xE000
#define AFX_IDS_IDLEMESSAGE              0xE001
#define AFX_IDS_UNNAMED_FILE             0xF006

// Error texts shown for failures without a more specific text.
#define AFX_IDP_NO_ERROR_AVAILABLE       0xF020
#define AFX_IDS_NOT_SUPPORTED_EXCEPTION  0xF021
#define AFX_IDS_RESOURCE_EXCEPTION       0xF022
#define AFX_IDS_MEMORY_EXCEPTION         0xF023
#define AFX_IDS_USER_EXCEPTION           0xF024
#define AFX_IDS_INVALID_ARG_EXCEPTION    0xF025
#define AFX_IDP_INTERNAL_FAILURE         0xF108
#define AFX_IDP_COMMAND_FAILURE          0xF109

// Data validation.
#define AFX_IDP_PARSE_STRING_SIZE        0xF113

// Document open and save failures.
#define AFX_IDP_FAILED_INVALID_FORMAT    0xF120
#define AFX_IDP_FAILED_IO_ERROR_READ     0xF125
#define AFX_IDP_FAILED_IO_ERROR_WRITE    0xF126

// CFileException texts, one per cause (AFX_IDP_FILE_NONE + cause).
#define AFX_IDP_FILE_NONE                0xF1A0
#define AFX_IDP_FILE_GENERIC             0xF1A1
#define AFX_IDP_FILE_NOT_FOUND           0xF1A2
#define AFX_IDP_FILE_BAD_PATH            0xF1A3
#define AFX_IDP_FILE_TOO_MANY_OPEN       0xF1A4
#define AFX_IDP_FILE_ACCESS_DENIED       0xF1A5
#define AFX_IDP_FILE_INVALID_FILE        0xF1A6
#define AFX_IDP_FILE_REMOVE_CURRENT      0xF1A7
#define AFX_IDP_FILE_DIR_FULL            0xF1A8
#define AFX_IDP_FILE_BAD_SEEK            0xF1A9
#define AFX_IDP_FILE_HARD_IO             0xF1AA
#define AFX_IDP_FILE_SHARING             0xF1AB
#define AFX_IDP_FILE_LOCKING             0xF1AC
#define AFX_IDP_FILE_DISKFULL            0xF1AD
#define AFX_IDP_FILE_EOF                 0xF1AE

// CArchiveException texts, one per cause (AFX_IDP_ARCH_NONE + cause).
#define AFX_IDP_ARCH_NONE                0xF1B0
#define AFX_IDP_ARCH_GENERIC             0xF1B1
#define AFX_IDP_ARCH_READONLY            0xF1B2
#define AFX_IDP_ARCH_ENDOFFILE           0xF1B3
#define AFX_IDP_ARCH_WRITEONLY           0xF1B4
#define AFX_IDP_ARCH_BADINDEX            0xF1B5
#define AFX_IDP_ARCH_BADCLASS            0xF1B6
#define AFX_IDP_ARCH_BADSCHEMA           0xF1B7

// Standard command ids.
#define ID_EDIT_SELECT_ALL               0xE12A
