// The Pavaro desktop application.
#include "desktop/src/lib/startup.h"

int main() {
  pavaro::app::run_application({});
}
