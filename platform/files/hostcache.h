// Reading a file as the medium holds it, not as the host's page cache keeps it: the file's
// synced pages are dropped from the cache, and it is confirmed that none stays behind.
#pragma once

#include "platform/files/dosfile.h"

// For a file open through the file layer, after it was synced: asks the host to drop its cached
// pages, and looks whether any of them is still resident. True when none is, so that
// the next reads come from the device; false when that cannot be confirmed (a file system that
// keeps no pages of its own to drop, such as tmpfs, pages held by another mapping, or a host
// that cannot tell). Changes nothing in the file and nothing of the file layer's result code.
bool DosDropHostCopy(DosFile& f);
