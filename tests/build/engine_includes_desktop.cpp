// Compiled as a file of the engine: the desktop library's headers are out of its reach.
#include "desktop/updater.hpp"
