// COleVariant: an owning VARIANT.
#include <afxdisp.h>

// A null string gives an empty BSTR rather than a null one.
COleVariant::COleVariant(LPCTSTR lpszSrc) {
  ::VariantInit(this);
  vt = VT_BSTR;
  bstrVal = ::SysAllocString(lpszSrc != nullptr ? lpszSrc : L"");
}

// Only VT_BOOL, VT_ERROR and VT_UI4 are honoured; any other requested type is stored as VT_I4. For
// VT_BOOL, any nonzero value becomes VARIANT_TRUE.
COleVariant::COleVariant(long lSrc, VARTYPE vtSrc) {
  ::VariantInit(this);
  vt = vtSrc;
  switch (vtSrc) {
    case VT_BOOL:
      boolVal = lSrc != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_ERROR:
      scode = lSrc;
      break;
    case VT_UI4:
      ulVal = static_cast<ULONG>(lSrc);
      break;
    default:
      vt = VT_I4;
      lVal = lSrc;
      break;
  }
}

// Any type other than VT_BOOL gives VT_I2.
COleVariant::COleVariant(short nSrc, VARTYPE vtSrc) {
  ::VariantInit(this);
  if (vtSrc == VT_BOOL) {
    vt = VT_BOOL;
    boolVal = nSrc != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    vt = VT_I2;
    iVal = nSrc;
  }
}

COleVariant::COleVariant(double dblSrc) {
  ::VariantInit(this);
  vt = VT_R8;
  dblVal = dblSrc;
}

// The source is copied into a temporary before this variant is cleared. If the copy step throws,
// this one is still intact.
COleVariant& COleVariant::operator=(const VARIANT& src) {
  if (&src != this) {
    VARIANT copy;
    ::VariantInit(&copy);
    ::VariantCopy(&copy, const_cast<VARIANT*>(&src));
    ::VariantClear(this);
    *static_cast<VARIANT*>(this) = copy;
  }
  return *this;
}

COleVariant& COleVariant::operator=(LPCTSTR lpszSrc) {
  ::VariantClear(this);
  vt = VT_BSTR;
  bstrVal = ::SysAllocString(lpszSrc != nullptr ? lpszSrc : L"");
  return *this;
}

COleVariant& COleVariant::operator=(long lSrc) {
  ::VariantClear(this);
  vt = VT_I4;
  lVal = lSrc;
  return *this;
}

// Different types never compare equal: a VT_I2 of 5 and a VT_I4 of 5 give false. Strings are
// compared with VarBstrCmp in the user's locale, and types not listed fall back to VarCmp.
bool COleVariant::operator==(const VARIANT& other) const {
  if (vt != other.vt) return false;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_BSTR:
      return ::VarBstrCmp(bstrVal, other.bstrVal, LOCALE_USER_DEFAULT, 0) ==
             static_cast<HRESULT>(VARCMP_EQ);
    case VT_BOOL:
      return boolVal == other.boolVal;
    case VT_I2:
      return iVal == other.iVal;
    case VT_I4:
    case VT_INT:
      return lVal == other.lVal;
    case VT_UI4:
    case VT_UINT:
      return ulVal == other.ulVal;
    case VT_R4:
      return fltVal == other.fltVal;
    case VT_R8:
      return dblVal == other.dblVal;
    default:
      return ::VarCmp(const_cast<VARIANT*>(static_cast<const VARIANT*>(this)),
                      const_cast<VARIANT*>(&other), LOCALE_USER_DEFAULT,
                      0) == static_cast<HRESULT>(VARCMP_EQ);
  }
}

// A null source converts this variant in place. An in-place conversion to the type it already has
// is skipped. A failed conversion throws a CInvalidArgException allocated with new.
void COleVariant::ChangeType(VARTYPE vartype, LPVARIANT pSrc) {
  if (pSrc == nullptr) pSrc = this;
  if (pSrc != this || vartype != vt) {
    if (FAILED(::VariantChangeType(this, pSrc, 0, vartype))) throw new CInvalidArgException();
  }
}
