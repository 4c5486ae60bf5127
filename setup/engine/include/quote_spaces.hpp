// Quoting of a path that holds a blank, for command lines and for the texts
// that show a path.
#pragma once

#include <string>

// The path in double quotes when it holds a blank, else unchanged, whatever
// its length: a command line whose program path holds an unquoted blank would
// run another program.
std::wstring QuoteSpaces(const std::wstring& path);
