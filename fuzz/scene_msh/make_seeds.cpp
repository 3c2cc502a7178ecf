// make_seeds DIR: writes the fuzz target's seed files from the ".msh" writer.
#include <fstream>
#include <string>

#include "msh_writer.h"

int main(int argc, char** argv) {
    // Without a directory argument nothing is written and the exit code is 2.
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    };
    put("box.msh", mshfile::write(mshfile::box(1, 2, 3, "sample.textured", "sample.additive")));
    put("grid.msh", mshfile::write(mshfile::grid(4, {"a", "b", ""})));
    mshfile::Mesh empty;
    put("empty.msh", mshfile::write(empty));
    // Written as a literal string rather than through the writer, so the file holds that text and
    // nothing more.
    put("magic.msh", "MESH version 1.0");
    mshfile::Mesh one = mshfile::grid(1, {"m"});
    // The one-cell grid loses every group before it is written.
    one.groups.clear();
    put("nogroups.msh", mshfile::write(one));
    return 0;
}
