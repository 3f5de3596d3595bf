// Path validation and the small file checks of the path dialogue.
#include <cstring>

#include "console/helpers.h"
#include "driver/dialogue.h"
#include "driver/run_globals.h"
#include "platform/files/dosfile.h"

namespace {

// Record length of the test opens; any length will do, the files are only opened and closed.
constexpr uint16_t ProbeRecLen = 128;

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// Position (1-based) of the first c in the path, 0 when there is none.
int FirstPos(const Text<PathMax>& path, char c) {
  for (int i = 0; i < path.len; i++) {
    if (path.ch[i] == c) return i + 1;
  }
  return 0;
}

bool HasPair(const Text<PathMax>& path, char c) {
  for (int i = 0; i + 1 < path.len; i++) {
    if (path.ch[i] == c && path.ch[i + 1] == c) return true;
  }
  return false;
}

bool AllPathChars(const Text<PathMax>& path) {
  for (int i = 0; i < path.len; i++) {
    if (!IsPathChar(path.ch[i])) return false;
  }
  return true;
}

bool EndsWithBackslash(const Text<PathMax>& path) {
  return path.len > 0 && path.ch[path.len - 1] == '\\';
}

// "OLD/" or "C:/": a slash behind a name or a drive, not one right after another separator.
// A slash second of two characters stays as typed: "R\" would be refused when the field is
// left again, as a backslash in that place always is.
bool EndsWithSlashAfterAName(const Text<PathMax>& path) {
  if (path.len < 3 || path.ch[path.len - 1] != '/') return false;
  char before = path.ch[path.len - 2];
  return before != '\\' && before != '/';
}

// Binds f to the name and opens it as an existing file for reading and writing; true when the
// open succeeded (the file is then open).
bool ProbeOpen(DosFile& f, TextArg name) {
  DosBind(f, name);
  DosReset(f, ProbeRecLen);
  return DosIOResult() == DosOK;
}

void CloseProbe(DosFile& f) {
  DosClose(f);
  (void)DosIOResult();
}

}  // namespace

bool IsPathChar(char c) {
  if (IsLetter(c) || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'()-./:@\\^_{}", c) != nullptr;
}

// The path is upper-cased in place, then the first of these rules that decides ends the check:
//   1. nothing typed: the current folder, with a backslash behind it unless it is a root;
//   2. refused: a character outside the allowed set, two backslashes or two colons in a row,
//      "\:", a first backslash in second place, a colon anywhere but in second place;
//   3. one letter is that drive ("A" becomes "A:"); one backslash is the current drive's root;
//   4. a letter and a colon stay as they are;
//   5. otherwise a closing slash behind a name (in third place or later) becomes a backslash,
//      and a path without a closing backslash gets one, unless it already fills the field
//      (then it is refused).
bool ValidatePathFrom(Text<PathMax>& path, TextArg currentDir) {
  TextSet(path, UpperCase(path));

  Text<PathMax> defaultPath = MakeText<PathMax>(currentDir);
  if (currentDir.len > 3) TextAppendChar(defaultPath, '\\');

  if (path.len == 0) {
    path = defaultPath;
    return true;
  }
  if (!AllPathChars(path)) return false;
  if (HasPair(path, '\\')) return false;
  if (HasPair(path, ':')) return false;
  if (TextEquals(path, "\\:")) return false;
  if (FirstPos(path, '\\') == 2) return false;
  int colon = FirstPos(path, ':');
  if (colon == 1 || colon >= 3) return false;

  if (path.len == 1) {
    if (IsLetter(path.ch[0])) {
      TextAppendChar(path, ':');
      return true;
    }
    if (path.ch[0] == '\\') {
      // The current drive is the default path's letter and colon.
      Text<PathMax> rooted = MakeText<PathMax>(TextArg(defaultPath.ch, 2));
      TextAppendChar(rooted, '\\');
      path = rooted;
      return true;
    }
  }
  if (path.len == 2 && IsLetter(path.ch[0]) && path.ch[1] == ':') return true;
  // A path typed the host's way ends in a slash; it becomes the backslash a name is appended
  // to, since "OLD/\" would hold two separators in a row and name no folder.
  if (EndsWithSlashAfterAName(path)) path.ch[path.len - 1] = '\\';
  if (path.len == PathMax && !EndsWithBackslash(path)) return false;
  if (!EndsWithBackslash(path)) TextAppendChar(path, '\\');
  return true;
}

bool ValidatePath(Text<PathMax>& path) {
  Text255 currentDir;
  DosCurrentDir(currentDir);
  return ValidatePathFrom(path, currentDir);
}

bool FileExists(TextArg name) {
  DosFile f{};
  if (!ProbeOpen(f, TextArg(name.ch, name.len < 132 ? name.len : 132))) return false;
  CloseProbe(f);
  return true;
}

bool AllNewFilesExist() {
  return FileExists(NewScrName) && FileExists(NewMasterName) && FileExists(Index1Name) &&
         FileExists(Index2Name);
}

void DeleteIfExists(TextArg name) {
  DosFile f{};
  if (!ProbeOpen(f, TextArg(name.ch, name.len < 66 ? name.len : 66))) return;
  CloseProbe(f);
  DosErase(f);
  (void)DosIOResult();  // the outcome of the deletion is not looked at
}

// A new name that leads to an old file (or to another new file) through a link planted under
// it: writing or deleting the new file would change the old one. The new names are looked at
// in the order the stages create them.
const Text<RunNameMax>* SharedNewFile() {
  const Text<RunNameMax>* const newNames[] = {&NewMasterName, &Index1Name, &Index2Name,
                                              &NewScrName};
  for (int k = 0; k < 4; k++) {
    TextArg name = *newNames[k];
    if (DosSameFile(name, OldMasterName) || DosSameFile(name, OldScrName)) return newNames[k];
    for (int j = 0; j < k; j++)
      if (DosSameFile(name, *newNames[j])) return newNames[k];
  }
  return nullptr;
}
