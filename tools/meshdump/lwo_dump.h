#pragma once
#include <string>
#include <vector>

// Loads an LWO2 object under `name` and prints its layers and surfaces (with
// `polygons`, the first layer's polygons and texture coordinates); prints
// "no mesh" and gives 2 when nothing loads, else 0.
int dump_lwo(const std::string& name, const std::vector<char>& bytes, bool polygons);
// Prints "no mesh", and on stderr that the object `name` was not loaded and
// `why`; gives 2.
int lwo_not_loaded(const std::string& name, const char* why);
