// The platform dispatch of device operations: one global selector names the
// graphics API in use, and every dispatched operation reads it at each call
// and hands its arguments unchanged to that API's body, found in a table of
// bodies per API. A new back end is one more table.
//
// Selector 0 (no API: the software renderer draws) reaches no body: the
// operation returns 0, or null where it returns a pointer. Unless one of the
// stand-in's Direct3D record devices is asked for, no Direct3D module is
// registered and the back-end choice leaves it at 0.
//
// The front end's calls of the operations whose bodies are the back ends'
// own (texture transfers, graph drawing, targets, transforms, lights,
// shaders, buffers) go through the installed GraphicsBackend
// (DxGraphicsBackend.h), whose device form picks the API's body by the
// same selector.
#pragma once

#include <cstdint>

#include "DxGraphics.h"
#include "standin/types.h"

namespace GameLib {

// The API that draws, by number: Direct3D 11 is 2, Direct3D 9 is 1, and 0
// leaves drawing to the software renderer. It shares its storage with
// GraphicsSetupState.apiSelector, which the on-screen log reads.
inline std::int32_t& GraphicsApiSelector = GraphicsSetupState.apiSelector;

inline constexpr int kGraphicsApiNone = 0;
inline constexpr int kGraphicsApiD3D9 = 1;
inline constexpr int kGraphicsApiD3D11 = 2;

// The bodies of one API, one per dispatched operation.
struct GraphicsApiBodies {
  int (*HasDevice)();
  int (*QueryCompressedTransfer)(const GraphImageOrig* image, int colorKind, int* colorDecompress, int alphaKind,
                                 int* alphaDecompress);
  int (*RefreshDrawColor)();
  int (*DrawCircle)(int x, int y, int r, std::uint32_t color, int fill, int adjustX, int adjustY);
  int (*DrawCircleThick)(int x, int y, int r, std::uint32_t color, int thickness);
  int (*DrawOval)(int x, int y, int rx, int ry, std::uint32_t color, int fill, int adjustX, int adjustY);
  int (*DrawOvalThick)(int x, int y, int rx, int ry, std::uint32_t color, int thickness);
  int (*DrawFillBox)(int x1, int y1, int x2, int y2, std::uint32_t color);
  int (*DrawLineBox)(int x1, int y1, int x2, int y2, std::uint32_t color);
  int (*DrawLine)(int x1, int y1, int x2, int y2, std::uint32_t color);
  int (*DrawTriangle)(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill);
  int (*DrawQuadShape)(const float corners[8], std::uint32_t color, int fill);
  int (*DrawPrimitive2D)(Vertex2D* vertices, int count, int topology, GraphHandleData* graph, std::uint32_t flags,
                         int alphaFlag, int piece);
  int (*DrawGraphRectList)(const GraphRectList& list, std::uint32_t flags, GraphHandleData* graph,
                           GraphHandleData* blendGraph);
  int (*SetBlendGraph)(GraphHandleData* blendGraph, int ratio, const int* params);
  int (*FlushVertices)(int fromLoader);
  int (*ResetDeviceStates)();
  int (*ReleasePooledTextures)();
  int (*CheckDrawTargetUsable)(int handle, GraphHandleData* graph);
  int (*SetMaxAnisotropy)(int value);
  int (*RefreshShaderSelection)();
  int (*GetShaderModelVersion)();
  int (*AfterShadowMapSlotChange)(int slot, int handle);
};

// Whether the program draws with GDI over the device (SetUseGDI).
inline std::int32_t GraphicsUseGdiFlag = 0;

// The settings that steer the choice of back end at graphics start-up; they
// are taken only before the library starts.
struct GraphicsBackendChoiceRecord {
  std::int32_t direct3D11Forbidden = 0;
  // The Direct3D 9 back end was asked for by name.
  std::int32_t direct3D9Selected = 0;
};
inline GraphicsBackendChoiceRecord GraphicsBackendChoice{};

// Chooses and starts the back end: Direct3D 11 unless forbidden, then
// Direct3D 9, else the software renderer (which puts an exclusive
// full-screen display mode in itself). Both devices failing is no error;
// -1 only when the software renderer's display mode cannot be set.
int Graphics_StartBackEnd();
// The device back end's step after the graphics start-up; 0 or -1.
int Graphics_AfterStartBackEnd();
int Graphics_SetUseDirect3D11(int flag);
int SetUseHardwareAcceleration(int flag);
// 1 Direct3D 9; 0 the software renderer; 2 and 3 let the start-up choose
// among the devices. -1 once the library runs or for another kind.
int SelectGraphicsApi(int kind);
int SetUseGDI(int flag);
// Direct3D 9's dialog-box mode (GDI shown over the device's frames); 0,
// and nothing on the other back ends.
int Graphics_SetDialogBoxMode(int flag);
// Dispatched like the rows below (0 without an API).
// Maps `rect` (graph coordinates) of texture piece `piece` of a graph (null:
// the draw screen) for the CPU and describes it in `image`; 0, or -1
// (logged).
int Graphics_LockDrawTargetDevice(const standin::RECT& rect, BASEIMAGE* image, GraphHandleData* graph, int readOnly,
                                  int surface, int mip, int piece);
int Graphics_UnlockDrawTargetDevice();
// The device part of a graph's movie-frame callback (`data` the movie's
// record): Direct3D 9 copies the frame surface the movie decoded on the
// device into the graph (-1 without a device); elsewhere 0.
int Graphics_GraphCallbackDevicePart(int graph, void* data);
int Graphics_ReapplyDrawState();
int Graphics_PeriodicDeviceRelease();

// Operations that do not switch on the selector.
inline int Graphics_GetUseGDIFlag() { return GraphicsUseGdiFlag; }
// How often the display refreshes, in Hz; -1 without a device context for
// the main window or for a reported rate below 20.
int GetDisplayRefreshRate();
// After every draw-target selection: with the front screen (-4) as target
// the window gets the 32 ms redraw timer 32767 (on Direct3D 9 the back end
// starts the same timer itself). Always 0.
int Graphics_AfterDrawTargetSet(int target);
// The redraw timer's tick: it stops the timer; only if drawing still goes
// to the front screen (no shader render target bound, no layered window)
// does it repaint an active window and start the timer again.
void CALLBACK FrontScreenRedrawTimerProc(standin::HWND, standin::UINT, standin::UINT_PTR, standin::DWORD);

// Fills the records through which the device modules reach one another
// (screen surface, mask target, plain copy, shadow-map views, user shaders).
void Graphics_ConnectDeviceModules();

// The table of an API (1 or 2); null for any other value.
const GraphicsApiBodies* Graphics_ApiBodies(int selector);

// Dispatched operations.
int Graphics_HasDevice();
// Answers, through each out flag given, whether a block-compressed source
// (kinds 1-5 DXT1-5, 6 BC7, 7 BC7 sRGB) has to be expanded before the
// image takes it (1) or may go in unchanged (0). A negative alpha kind
// stands for no alpha image and answers 0.
int Graphics_QueryCompressedTransfer(const GraphImageOrig* image, int colorKind, int* colorDecompress, int alphaKind,
                                     int* alphaDecompress);
int Graphics_RefreshDrawColor();
int Graphics_DrawCircle(int x, int y, int r, std::uint32_t color, int fill, int adjustX, int adjustY);
int Graphics_DrawCircleThick(int x, int y, int r, std::uint32_t color, int thickness);
int Graphics_DrawOval(int x, int y, int rx, int ry, std::uint32_t color, int fill, int adjustX, int adjustY);
int Graphics_DrawOvalThick(int x, int y, int rx, int ry, std::uint32_t color, int thickness);
int Graphics_DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color);
int Graphics_DrawLineBox(int x1, int y1, int x2, int y2, std::uint32_t color);
int Graphics_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color);
int Graphics_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill);
// An untextured quadrangle whose corners (x, y pairs) go around it, filled
// or outlined; the thick line's device form.
int Graphics_DrawQuadShape(const float corners[8], std::uint32_t color, int fill);
int Graphics_DrawPrimitive2D(Vertex2D* vertices, int count, int topology, GraphHandleData* graph, std::uint32_t flags,
                             int alphaFlag, int piece);
int Graphics_DrawGraphRectList(const GraphRectList& list, std::uint32_t flags, GraphHandleData* graph,
                               GraphHandleData* blendGraph);
int Graphics_SetBlendGraph(GraphHandleData* blendGraph, int ratio, const int* params);
int Graphics_FlushVertices(int fromLoader);
int Graphics_ResetDeviceStates();
int Graphics_ReleasePooledTextures();
int Graphics_CheckDrawTargetUsable(int handle, GraphHandleData* graph);
int Graphics_SetMaxAnisotropy(int value);
int Graphics_RefreshShaderSelection();
// 0, 200, 300, 400 or 500 by the device's shader support.
int GetShaderModelVersion();
int Graphics_AfterShadowMapSlotChange(int slot, int handle);

// The packed draw colour for a tint and blend state: alpha (the blend
// parameter unless the blend mode is 0, then 255) in bits 24-31, then red,
// green, blue from bit 16 down when `colorOrder` is 1, or blue, green, red
// when it is 0.
std::uint32_t Graphics_PackDrawColor(std::uint32_t tint, int blendMode, int blendParam, int colorOrder);
// Channels (0-255 each) packed in the given colour order.
std::uint32_t Graphics_PackVertexColor(std::uint32_t alpha, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                       int colorOrder);
// Each front-end texture address setting (U, V, W of the 16 samplers) that
// is still 0 becomes 3, clamp; settings a caller made stay.
void Graphics_DefaultUnsetAddressModes();

// The Direct3D 11 bodies of the operations whose device work is turning a
// shape into vertices, and of the state defaults.
int Graphics_D3D11_DrawCircle(int x, int y, int r, std::uint32_t color, int fill, int adjustX, int adjustY);
int Graphics_D3D11_DrawCircleThick(int x, int y, int r, std::uint32_t color, int thickness);
int Graphics_D3D11_DrawOval(int x, int y, int rx, int ry, std::uint32_t color, int fill, int adjustX, int adjustY);
int Graphics_D3D11_DrawOvalThick(int x, int y, int rx, int ry, std::uint32_t color, int thickness);
int Graphics_D3D11_DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color);
int Graphics_D3D11_DrawLineBox(int x1, int y1, int x2, int y2, std::uint32_t color);
int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color);
int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill);
int Graphics_D3D11_DrawPrimitive2D(Vertex2D* vertices, int count, int topology, GraphHandleData* graph,
                                   std::uint32_t flags, int alphaFlag, int piece);
int Graphics_D3D11_DrawGraphRectList(const GraphRectList& list, std::uint32_t flags, GraphHandleData* graph,
                                     GraphHandleData* blendGraph);
int Graphics_D3D11_SetBlendGraph(GraphHandleData* blendGraph, int ratio, const int* params);
int Graphics_D3D11_ResetDeviceStates();
int Graphics_D3D9_ResetDeviceStates();

}  // namespace GameLib
