// The platform image codec (Windows Imaging Component) start and end of the
// image module.
// Minimal: the stand-in registers no imaging component, so the factory stays
// null and the platform loader declines every image; the ordering switch is
// kept as the loader driver reads it.
#pragma once

namespace GameLib {

// Creates the imaging factory (none here) and places the platform loader
// after the built-in loaders. Returns 0.
int BaseImage_InitializeWic();
// Releases the factory when there is one. Returns 0.
int BaseImage_TerminateWic();
// The factory, or null when none could be created.
void* BaseImage_GetWicFactory();
// 1 when the platform loader runs after the built-in loaders.
int BaseImage_IsWicAfterBuiltinLoaders();
// Test support: back to the state before any start.
void BaseImage_ResetWicForTests();

}  // namespace GameLib
