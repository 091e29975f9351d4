// Placeholder until the remembered decisions land.
#include "calendar/privacy/privacy_gate.h"
