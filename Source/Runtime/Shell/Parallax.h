// Panorama and fog: one picture repeated across the whole screen, the
// panorama under the map's tiles and the fog on top of them. Each layer
// drifts by its own speed, follows the map's scroll through a divisor,
// shakes with the map and zooms with it.
//
// The settings (number, speeds, divisor, file text, and the fog's blend
// and opacity) belong to the system state, so saves keep them; a layer only
// holds the image it loaded for them and where that image stands. Positions
// are eighths of a pixel.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

class Game_SystemState;

class Game_ParallaxLayer {
 public:
  enum class Kind { Panorama, Fog };

  explicit Game_ParallaxLayer(Kind kind = Kind::Panorama) : kind(kind) {}

  // Back to no image: shown number and image -1, every position 0.
  void ResetToStart();
  // The named operations of each layer; both kinds share one body of each,
  // which reads the settings of the layer's own kind.
  void SelectPanorama() { Select(); }
  void SelectFog() { Select(); }
  void LoadPanorama() { Load(); }
  void LoadFog() { Load(); }
  void ScrollPanorama() { Scroll(); }
  void ScrollFog() { Scroll(); }
  void DrawPanorama() { Draw(); }
  void DrawFog() { Draw(); }

  // The graph the layer shows, or -1.
  std::int32_t Graph() const;

  Kind kind;
  std::int32_t shownNumber = -1;
  std::int32_t image = -1;  // graphic cache entry, -1 none
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::int32_t accumulatorX = 0;
  std::int32_t accumulatorY = 0;
  std::int32_t offsetX = 0;
  std::int32_t offsetY = 0;

 private:
  // Chooses the image for the settings' number: -1 none, -2 the file text,
  // 0 and above a row of the image type of the system database (its name,
  // speeds and, when the type has the field, divisor become the settings).
  void Select();
  // Loads the image the file text names: one line is a file name; several
  // lines give the file name, speed X, speed Y and divisor, and missing
  // lines leave those settings alone. The number becomes -2.
  void Load();
  // One step of the drift, the map's scroll and shake, once per frame.
  void Scroll();
  // Selects or loads first when the settings ask for it, then draws the
  // repeating image over the screen.
  void Draw();

  // The settings of this layer in the live system state.
  struct Settings {
    std::int32_t& number;
    std::int32_t& speedX;
    std::int32_t& speedY;
    std::int32_t& divisor;
    std::string& file;
    bool& change;
  };
  Settings Live() const;
  // The image name of the settings' file text; a text of several lines
  // also sets the speeds and the divisor and is cut to the name.
  static std::string TakeFileText(Settings& s);
  // Loads `name` into the graphic cache and takes its entry and size.
  bool LoadImage(const std::string& name);
};

// The scene's layers while a scene is built, else null; engine-value
// writes switch them through these.
Game_ParallaxLayer* PanoramaLayer();
Game_ParallaxLayer* FogLayer();
void SetParallaxLayers(Game_ParallaxLayer* panorama, Game_ParallaxLayer* fog);

}  // namespace GameRuntime
