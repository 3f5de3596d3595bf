// The batch run: the whole program, dialogue included, on the batch console, with the keys the
// operator would press for two given folders, and lines of its own for scripts and people.
#pragma once

// Exit statuses of a batch run.
enum BatchExitStatus : int {
  BatchDone = 0,           // the conversion ended with "Done!" and every line was written
  BatchFailed = 1,         // it stopped on a failure after it began, or a line was not written
  BatchRefused = 2,        // a usage error or a refusal before anything was touched
  BatchNewFilesExist = 3,  // all four new files exist and overwriting was not asked
};

struct BatchOptions {
  bool overwrite;  // Y at the overwrite question (otherwise the run ends there, nothing touched)
  bool quiet;      // nothing on standard output: only failures, on standard error
  bool dosPaths;   // the two paths are typed into the fields as they are (DOS paths)
};

// Runs the program on the two folders (host folders, or DOS paths with dosPaths): Space at the
// insert-disks pause, Y at the overwrite question when asked for, Esc at a failure's box.
// Never returns.
[[noreturn]] void RunBatch(const char* oldPath, const char* newPath, const BatchOptions& options);
