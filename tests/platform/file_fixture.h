// Shared fixture of the file layer tests: a fresh temporary folder with drive C: mapped to it,
// faults and the critical-error hook cleared, and small helpers to make and read host files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files/dosfile.h"
#include "tests/support/faults.h"
#include "tests/support/test_support.h"

class FileLayerTest : public ::testing::Test {
 protected:
  TempFolder tmp_{"wdfile"};
  std::string root = tmp_.Path();

  void SetUp() override {
    ResetProgramState();
    for (char d = 'A'; d <= 'Y'; d++) DosMapDrive(d, nullptr);
    DosMapDrive('C', root.c_str());
  }

  void TearDown() override { ClearProgramHooks(); }

  std::string Host(const std::string& rel) const { return root + "/" + rel; }

  void MakeDir(const std::string& rel) const { std::filesystem::create_directories(Host(rel)); }

  void WriteHost(const std::string& rel, const std::string& bytes) const {
    std::ofstream out(Host(rel), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string ReadHost(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool HostExists(const std::string& rel) const { return std::filesystem::exists(Host(rel)); }
};
