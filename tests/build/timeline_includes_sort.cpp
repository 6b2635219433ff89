// Compiled as a file of the timeline model: the sort, a part above it, is out of its reach.
#include "engine/sort/sort_files.hpp"
