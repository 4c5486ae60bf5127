// The quiet refusal of data validation.
#include <afx.h>

void AfxThrowUserException() { throw new CUserException; }
