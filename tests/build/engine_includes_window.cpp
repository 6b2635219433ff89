// Compiled as a file of the engine: the window's headers are out of its reach.
#include "app/main_ui.hpp"
