// Moves every file of a folder into another with the product's own move, which across file
// systems is a verified copy (hashed as written, read back from the disk) before the source goes:
// the program the move benchmark times against cp and xxhsum.
//   move_files SOURCE_FOLDER DESTINATION_FOLDER

#include <cstdio>
#include <filesystem>

#include "io/file_scan.hpp"
#include "io/file_system.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: move_files SOURCE_FOLDER DESTINATION_FOLDER\n");
    return 2;
  }
  const std::filesystem::path destination = argv[2];
  auto listed = orvane::recurse_files(argv[1], [](const std::filesystem::path&) {});
  if (!listed) {
    std::fprintf(stderr, "move_files: %s\n", listed.error().detailed_text().c_str());
    return 1;
  }
  for (const std::filesystem::path& file : listed->files) {
    auto moved = orvane::move_file_no_replace(file, destination / file.filename());
    if (!moved) {
      std::fprintf(stderr, "move_files: %s: %s\n", file.c_str(), moved.error().detailed_text().c_str());
      return 1;
    }
  }
  return 0;
}
