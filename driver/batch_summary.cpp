// The run's events for a run that reports them in lines, and the summary of a finished run.
#include "driver/batch_summary.h"

#include <cstdio>

#include "driver/dialogue.h"
#include "driver/run_globals.h"
#include "platform/files/dosfile.h"

bool CheckReadFromMedium = true;

namespace {

RunEventHook gRunEvents = nullptr;

// The folder of a validated path as the host names it; false when the file layer cannot say.
bool HostFolderOf(const Text<PathMax>& path, char* out, size_t cap) {
  return DosResolveName(path, false, out, cap) == DosOK;
}

template <int N>
void AppendPrintable(Text<N>& t, const char* s) {
  for (; *s != '\0'; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    TextAppendChar(t, c < 32 || c == 127 ? '?' : *s);
  }
}

}  // namespace

void SetRunEventHook(RunEventHook hook) { gRunEvents = hook; }
bool RunEventsHooked() { return gRunEvents != nullptr; }

void AnnounceRunEvent(RunEvent event) {
  if (gRunEvents != nullptr) gRunEvents(event);
}

const char* CheckedWords() {
  return CheckReadFromMedium ? "checked" : "checked against the host's copy";
}

Text255 SummaryCounts() {
  int32_t leftOut = OldRecordCount - ActiveRecordCount;
  char line[256];
  std::snprintf(line, sizeof line, "%ld records converted, %ld deleted records left out, %s",
                static_cast<long>(ActiveRecordCount), static_cast<long>(leftOut < 0 ? 0 : leftOut),
                CheckedWords());
  return MakeText<255>(line);
}

Text<80> InteractiveSummary() {
  static char oldHost[HostPathMax];
  static char newHost[HostPathMax];
  Text255 counts = SummaryCounts();
  Text<255> whole = MakeText<255>("wdconv: ");
  bool folders = HostFolderOf(OldPath, oldHost, sizeof oldHost) &&
                 HostFolderOf(NewPath, newHost, sizeof newHost);
  if (folders) {
    AppendPrintable(whole, oldHost);
    TextAppend(whole, " -> ");
    AppendPrintable(whole, newHost);
    TextAppend(whole, ": ");
    TextAppend(whole, counts);
  }
  if (!folders || whole.len > 80) {
    whole = MakeText<255>("wdconv: ");
    TextAppend(whole, counts);
  }
  return MakeText<80>(whole);
}
