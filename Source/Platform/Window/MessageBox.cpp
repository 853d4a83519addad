// MessageBoxW and MessageBoxA: shown by the host (a dialog with a display,
// the terminal without one, a script in tests); and the notices of the
// program's own modal screens, which go to the terminal when no player can
// answer them.
#include <string>

#include "Host/Api/Host.h"
#include "Host/Api/Termination.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace standin {
namespace {

constexpr DWORD kErrorInvalidMessageBoxStyle = 1158;  // ERROR_INVALID_MSGBOX_STYLE

// Converts ANSI text to UTF-16; false when the conversion fails (the last
// error is the converter's).
bool AnsiToWide(LPCSTR text, std::u16string& wide) {
  wide.clear();
  if (text == nullptr) return true;
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return false;
  std::u16string buffer(static_cast<std::size_t>(length), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, buffer.data(), length) != length) return false;
  buffer.resize(static_cast<std::size_t>(length) - 1);  // drop the terminating zero
  wide = std::move(buffer);
  return true;
}

int ShowBox(std::u16string text, const char16_t* caption, UINT type) {
  if (!host::LayoutForMessageBox(type).valid) {
    SetLastError(kErrorInvalidMessageBoxStyle);
    return 0;
  }
  host::MessageBoxRequest request;
  // The owner's host window is not looked up: the box is modal for the
  // program as a whole, which is how the program uses it.
  request.owner = host::kNoWindow;
  request.text = std::move(text);
  request.caption = caption != nullptr ? caption : u"Error";  // the system's caption when none is given
  request.type = type;
  // The program looks at no events until the box is answered: a request
  // to end it meanwhile ends it at once.
  host::ModalBoxScope modal;
  return host::CurrentHost().ShowMessageBox(request);
}

}  // namespace

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return ShowBox(text != nullptr ? std::u16string(text) : std::u16string(), caption, type);
}

BOOL WINAPI WriteUnattendedNoticeW(LPCWSTR caption, LPCWSTR text) {
  host::MessageBoxRequest notice;
  notice.caption = caption != nullptr ? caption : u"";
  notice.text = text != nullptr ? text : u"";
  notice.type = MB_OK;
  return host::CurrentHost().WriteUnattendedNotice(notice) ? TRUE : FALSE;
}

BOOL WINAPI IsHostUnattended() { return host::CurrentHost().Attended() ? FALSE : TRUE; }

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::u16string wideText;
  std::u16string wideCaption;
  if (!AnsiToWide(text, wideText) || !AnsiToWide(caption, wideCaption)) return 0;
  return ShowBox(std::move(wideText), caption != nullptr ? wideCaption.c_str() : nullptr, type);
}

}  // namespace standin
