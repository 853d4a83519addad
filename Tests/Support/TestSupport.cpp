// Shared pieces of the test executables.
#include "Support/TestSupport.h"
