// Shared pieces of the test executables.
#pragma once
