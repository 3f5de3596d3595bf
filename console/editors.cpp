// The one-line text field editor and the yes/no field editor.
#include "console/editors.h"

#include "console/helpers.h"
#include "console/keys.h"
#include "console/prompts.h"
#include "platform/console.h"

namespace {

constexpr char FillChar = '_';

int Column(const FieldEdit& f, int index) { return f.x + index; }

// Writes the text from index `from` (0-based) to its end, at most w characters, at column
// x + at, optionally followed by one fill character.
void WriteTail(const FieldEdit& f, int from, int at, bool fillBehind) {
  int n = *f.len - from;
  if (n > f.w) n = f.w;
  ConGotoXY(Column(f, at), f.y);
  if (n > 0) ConWrite(TextArg(f.chars + from, static_cast<size_t>(n)));
  if (fillBehind) ConWriteChar(FillChar);
}

// The index must lie inside the text: on an empty one the length byte would wrap to 255. Both
// callers test this first.
void RemoveAt(FieldEdit& f, int index) {
  for (int i = index; i + 1 < *f.len; ++i) f.chars[i] = f.chars[i + 1];
  --*f.len;
}

void Backspace(FieldEdit& f) {
  if (f.p == 0) {
    ErrorTone();
    return;
  }
  // In "ABCD" with p at 2 this removes B, and the redraw writes "CD_" from the second column, the
  // fill covering the old D.
  RemoveAt(f, f.p - 1);
  WriteTail(f, f.p - 1, f.p - 1, true);
  // Moved last, since the two calls above still count from the old cursor.
  --f.p;
}

void DeleteUnderCursor(FieldEdit& f) {
  if (f.p >= *f.len) {
    ErrorTone();
    return;
  }
  RemoveAt(f, f.p);
  WriteTail(f, f.p, f.p, true);
}

void ClearField(FieldEdit& f) {
  *f.len = 0;
  f.p = 0;
  WriteAt(RepeatChar(FillChar, f.w), f.x, f.y);
}

void ShowField(const FieldEdit& f) {
  WriteAt(TextArg(f.chars, *f.len), f.x, f.y);
  // Continues where WriteAt left the cursor, directly behind the text.
  ConWrite(RepeatChar(FillChar, f.w - *f.len));
}

// Blanks the fill behind the text, so that the field shows the text alone.
void EraseFill(const FieldEdit& f) {
  ConGotoXY(Column(f, *f.len), f.y);
  ConWrite(RepeatChar(' ', f.w - *f.len));
}

}  // namespace

bool IsEditKey(uint8_t code) {
  switch (code) {
    case KeyHome:
    case KeyRight:
    case KeyEnd:
    case KeyDel:
    case KeyBackspace:
    case KeyLeft:
    case KeyClearField: return true;
    default: return false;
  }
}

bool IsLeaveKey(uint8_t code) {
  switch (code) {
    case KeyPgDn:
    case KeyUp:
    case KeyEnter:
    case KeyPgUp:
    case KeyDown:
    case KeyEsc: return true;
    default: return false;
  }
}

void InsertChar(FieldEdit& f, char c) {
  if (*f.len >= f.room) {
    ErrorTone();
    return;
  }
  // Shifts from the end backwards, so that no character is overwritten before it is copied.
  for (int i = *f.len; i > f.p; --i) f.chars[i] = f.chars[i - 1];
  f.chars[f.p] = c;
  ++*f.len;
  WriteTail(f, f.p, f.p, false);
  ++f.p;
}

void ApplyEditKey(FieldEdit& f, uint8_t code) {
  switch (code) {
    case KeyHome: f.p = 0; break;
    case KeyEnd: f.p = *f.len; break;
    case KeyLeft:
      if (f.p > 0)
        --f.p;
      else
        ErrorTone();
      break;
    case KeyRight:
      if (f.p < *f.len)
        ++f.p;
      else
        ErrorTone();
      break;
    case KeyBackspace: Backspace(f); break;
    case KeyDel: DeleteUnderCursor(f); break;
    case KeyClearField: ClearField(f); break;
    default: ErrorTone(); break;
  }
}

// Edits go straight into the caller's text, so leaving with Esc does not bring the old text back.
void EditFieldRaw(uint8_t& len, char* chars, int capacity, uint8_t w, uint8_t x, uint8_t y) {
  // The text never grows past its own capacity, whatever width the caller gives.
  uint8_t room = capacity < w ? static_cast<uint8_t>(capacity) : w;
  // An overlong length is cut before the cursor and the drawing rely on it.
  if (len > capacity) len = static_cast<uint8_t>(capacity);
  // The cursor starts behind the last character.
  FieldEdit f{&len, chars, room, w, x, y, len};
  ShowField(f);
  uint8_t code = 0;
  do {
    // Set anew for each key, because a redraw leaves the screen cursor behind the tail it wrote.
    ConGotoXY(Column(f, f.p), f.y);
    code = ReadKeyCode();
    if (IsPrintable(code)) {
      InsertChar(f, static_cast<char>(code));
    } else if (IsEditKey(code)) {
      ApplyEditKey(f, code);
    } else if (IsLeaveKey(code)) {
      // Changes CurrentStep only; the loop ends because its condition tests the same key.
      Navigate(code);
    } else {
      ErrorTone();
    }
  } while (!IsLeaveKey(code));
  EraseFill(f);
}

void ShowYesNo(uint8_t answer, uint8_t x, uint8_t y) {
  // Any decided value but 0 shows as YES. The blank in "NO " covers the last letter of an earlier
  // YES.
  if (!IsDecided(answer))
    WriteAt("___", x, y);
  else if (answer != 0)
    WriteAt("YES", x, y);
  else
    WriteAt("NO ", x, y);
}

void SetUndecided(uint8_t& answer) { answer = Undecided; }

bool IsDecided(uint8_t answer) { return answer != Undecided; }

void EditYesNo(uint8_t& answer, uint8_t x, uint8_t y) {
  ShowYesNo(answer, x, y);
  uint8_t k = 0;
  do {
    ConGotoXY(x, y);
    k = ReadKeyCode();
    if (k == 'Y' || k == 'y' || k == 'N' || k == 'n') {
      answer = (k == 'Y' || k == 'y') ? 1 : 0;
      // Y or N also leaves the field: KeyDown is a leave key, so the loop ends and the dialogue
      // moves on one step.
      k = KeyDown;
      Navigate(KeyDown);
    } else if (IsLeaveKey(k)) {
      bool forward = k == KeyEnter || k == KeyDown || k == KeyPgDn;
      // The key is set to 0 here so that the loop goes on. Up, PgUp and Esc may leave the question
      // undecided.
      if (!IsDecided(answer) && forward) {
        // An unanswered question cannot be left forward.
        k = 0;
        ErrorTone();
      } else {
        Navigate(k);
      }
    } else {
      ErrorTone();
    }
  } while (!IsLeaveKey(k));
  ShowYesNo(answer, x, y);
}

bool IsPrintable(uint8_t code) { return code >= 32 && code <= 126; }
