// Compiled as a file of the engine: its own top part and everything below it are in reach.
#include "engine/reports/handover_report.hpp"
#include "tools/exiftool.hpp"
