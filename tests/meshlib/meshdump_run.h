/*
 * Runs the meshdump binary at MESHDUMP_PATH as a shell command through popen, on a scratch file
 * holding the given bytes. The result gathers the child's exit status, its standard output read
 * from the pipe, and its standard error redirected to a second scratch file.
 */
#pragma once
// Runs the meshdump tool on bytes written to a file of the given name, in a
// scratch folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scratch_dir.h"

// status is the child's exit code, or -1 when popen failed or the child did not exit normally.
struct DumpResult {
  int status;
  std::string out;
  std::string err;
};

inline DumpResult meshdump(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& options = "") {
  kxtest::ScratchDir scratch("meshdump");
  const std::string path = scratch.file(name);
  // An empty vector still creates the file, so meshdump is given a zero-length input rather than a
  // missing one.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // This is returned unchanged if popen fails: status -1 and both strings empty.
  DumpResult r{-1, "", ""};
  const std::string errPath = scratch.file("stderr.txt");
  // Paths are single-quoted for the shell, and stderr goes to a file because popen captures only
  // stdout. options is inserted unquoted, so it can carry several flags.
  const std::string cmd =
      std::string(MESHDUMP_PATH) + (options.empty() ? "" : " " + options) + " '" + path + "' 2>'" + errPath + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  // pclose waits for the child to end, so the stderr file is complete before it is read below.
  int st = pclose(p);
  // A child stopped by a signal maps to -1, which no exit code in 0..255 can equal.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (FILE* e = std::fopen(errPath.c_str(), "rb")) {
    while (std::fgets(buf, sizeof buf, e)) r.err += buf;
    std::fclose(e);
  }
  return r;
}
