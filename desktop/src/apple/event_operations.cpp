// Placeholder until the operations land.
#include "desktop/src/apple/operations.h"
