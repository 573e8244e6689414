#include "desktop/files.hpp"
