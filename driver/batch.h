// The batch run: the whole program, dialogue included, on the batch console, with the keys the
// operator would press for two given paths.
#pragma once

// Exit statuses of a batch run.
enum BatchExitStatus : int {
  BatchDone = 0,           // the conversion ended with "Done!"
  BatchFailed = 1,         // it stopped on a failure after it began
  BatchRefused = 2,        // a usage error, "INVALID PATH", "ORIGINAL FILES NOT FOUND"
  BatchNewFilesExist = 3,  // all four new files exist and overwriting was not asked
};

// Runs the program with the two paths typed into its fields, Space at the insert-disks pause,
// Y at the overwrite question when `overwrite` (otherwise the run ends there with
// BatchNewFilesExist, nothing touched) and Esc at a critical error. Never returns.
[[noreturn]] void RunBatch(const char* oldPath, const char* newPath, bool overwrite);
