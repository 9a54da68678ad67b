// Why a file could not be reached, said to the user in the program's language.
#pragma once
#include <windows.h>

#include "base/NString.h"

// The text for a system error code met on opening a file: the language table's for the common
// reasons (not found, a folder or path missing, an invalid path, access denied, in use, a full or
// write-protected disk), else the
// system's own message (SystemErrorText).
NString FileErrorText(DWORD error);
