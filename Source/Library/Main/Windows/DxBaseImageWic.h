// The platform image codec (Windows Imaging Component) of the image module:
// the factory made at the module's start and released at its end, and the
// switch that places the platform loader after the built-in loaders.
#pragma once

namespace GameLib {

// Creates the imaging factory (a failure leaves it null) and places the
// platform loader after the built-in loaders. Returns 0.
int BaseImage_InitializeWic();
// Releases the factory when there is one. Returns 0.
int BaseImage_TerminateWic();
// The factory, or null when none could be created.
void* BaseImage_GetWicFactory();
// 1 when the platform loader runs after the built-in loaders.
int BaseImage_IsWicAfterBuiltinLoaders();
// Test support: releases the factory and goes back to the state before any start.
void BaseImage_ResetWicForTests();

}  // namespace GameLib
