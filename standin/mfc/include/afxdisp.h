// Automation values: a small owning wrapper over VARIANT.
#pragma once

#include "afx.h"

#include <oleauto.h>

class COleVariant : public tagVARIANT {
public:
  COleVariant() noexcept { ::VariantInit(this); }
  COleVariant(const VARIANT& src) {
    ::VariantInit(this);
    ::VariantCopy(this, const_cast<VARIANT*>(&src));
  }
  COleVariant(const COleVariant& src) : COleVariant(static_cast<const VARIANT&>(src)) {}
  COleVariant(LPCTSTR lpszSrc);
  COleVariant(const CString& strSrc) : COleVariant(strSrc.GetString()) {}
  // VT_I4 (or VT_BOOL, VT_ERROR, VT_UI4 when asked).
  COleVariant(long lSrc, VARTYPE vtSrc = VT_I4);
  // VT_I2 (or VT_BOOL when asked: non-zero is VARIANT_TRUE).
  COleVariant(short nSrc, VARTYPE vtSrc = VT_I2);
  COleVariant(double dblSrc);
  ~COleVariant() { ::VariantClear(this); }

  COleVariant& operator=(const VARIANT& src);
  COleVariant& operator=(const COleVariant& src) {
    return *this = static_cast<const VARIANT&>(src);
  }
  COleVariant& operator=(LPCTSTR lpszSrc);
  COleVariant& operator=(long lSrc);

  bool operator==(const VARIANT& other) const;
  bool operator!=(const VARIANT& other) const { return !(*this == other); }

  operator LPVARIANT() noexcept { return this; }
  operator const VARIANT*() const noexcept { return this; }

  void Clear() { ::VariantClear(this); }
  // Converts in place; throws CInvalidArgException when the value cannot be converted.
  void ChangeType(VARTYPE vartype, LPVARIANT pSrc = nullptr);
};
