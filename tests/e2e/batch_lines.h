// The lines a batch run prints, as the tests expect them: the stages and the summary of a
// whole run on standard output, and the store's report as it is shown below the run's own line
// on standard error.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/no_terminal.h"

namespace e2e {

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The lines of a whole run on standard output, the folders and files as the run names them.
inline std::string Report(const std::string& oldDir, const std::string& newDir, const OldSet& old,
                          const std::string& masterName = "MASTER.WDX") {
  return Lines({
      "wdconv: converting " + oldDir + "/" + masterName + " to " + newDir + "/MASTER.WD2",
      "wdconv: building " + newDir + "/INDEX1.WD2 and " + newDir + "/INDEX2.WD2 from " + newDir +
          "/MASTER.WD2",
      "wdconv: converting " + oldDir + "/SCR.WDX to " + newDir + "/SCR.WD2",
      "wdconv: " + oldDir + " -> " + newDir + ": " + std::to_string(old.inUse) +
          " records converted, " + std::to_string(old.records - old.inUse) +
          " deleted records left out, checked",
  });
}

// The first `stages` lines of Report: those of the stages a run that stopped had begun.
inline std::string StageLines(const std::string& oldDir, const std::string& newDir,
                              const OldSet& old, int stages) {
  std::string all = Report(oldDir, newDir, old);
  size_t end = 0;
  for (int i = 0; i < stages; ++i) end = all.find('\n', end) + 1;
  return all.substr(0, end);
}

// The run's lines with the time stamp of the store's report, shown on standard error, left out
// (two runs a second apart differ in it).
inline std::string WithoutTimeStamp(std::string err) {
  const std::string stamp = "    Record Store Fatal Error generated at ";
  size_t at = err.find(stamp);
  if (at != std::string::npos) err.erase(at + stamp.size(), err.find('\n', at) - at - stamp.size());
  return err;
}

// The lines of DBSTORE.ERR as the batch run shows them below its own line: indented, empty
// lines left out, the file named by its host path.
inline std::vector<std::string> StoreReportLines(const std::string& reportPath,
                                                 const std::string& newShown) {
  std::vector<std::string> lines;
  std::string text = FileText(reportPath);
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = text.substr(start, end - start);
    if (line.empty()) continue;
    if (line.rfind("File: ", 0) == 0) {
      line = "File: " + newShown + "/" + line.substr(line.rfind('\\') + 1);
    }
    lines.push_back("    " + line);
  }
  return lines;
}

}  // namespace e2e
