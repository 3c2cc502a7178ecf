#pragma once
// Runs a tool's command line: its standard output and error together, and its
// exit status (-1 when it did not exit normally).

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kxtest {

inline std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

} // namespace kxtest
