// Message boxes: the button layout of the MB_* flags, the headless host's
// answers (scripted or default, never blocking) and MessageBoxW/A on top.
#include <gtest/gtest.h>

#include "Host/Api/Host.h"
#include "Support/HeadlessHost.h"
#include "Support/ScriptedMessageBox.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace {

using namespace standin;
using host::LayoutForMessageBox;
using host::MessageBoxRequest;

// Follows a message box from its flags to its answer. LayoutForMessageBox turns the flags into
// buttons, a default and an Escape answer; the headless host answers a request from a script or
// with that default, and logs it; MessageBoxW and MessageBoxA bring their strings to the current
// host as UTF-16. The script has to be filled before the box is shown, and the logs are read
// afterwards. Each test that shows a box builds its own host, so no answers carry over.
constexpr int kIdTryAgain = 10;
constexpr int kIdContinue = 11;

TEST(MessageBoxLayout, ButtonsDefaultAndEscapeFollowTheFlags) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    // The default flag picks by position, not by id: the second button of MB_YESNOCANCEL is IDNO.
    int defaultAnswer;
    // 0 means that Escape gives no answer, as in the sets without IDCANCEL; a lone OK button is
    // the exception and answers IDOK.
    int escapeAnswer;
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, 0},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDNO, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONERROR, {IDYES, IDNO}, IDNO, 0},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
      {6, {IDCANCEL, kIdTryAgain, kIdContinue}, IDCANCEL, IDCANCEL},
      // A default button beyond the last one falls back to the first.
      {MB_OK | MB_DEFBUTTON3, {IDOK}, IDOK, IDOK},
      {MB_YESNO | 0x300, {IDYES, IDNO}, IDYES, 0},
  };
  for (const Case& c : cases) {
    const auto layout = LayoutForMessageBox(c.type);
    ASSERT_TRUE(layout.valid) << std::hex << c.type;
    // Only the first count entries of the layout are compared, so both the order and the number of
    // buttons must match.
    EXPECT_EQ(std::vector<int>(layout.buttons, layout.buttons + layout.count), c.buttons) << std::hex << c.type;
    EXPECT_EQ(layout.defaultAnswer, c.defaultAnswer) << std::hex << c.type;
    EXPECT_EQ(layout.escapeAnswer, c.escapeAnswer) << std::hex << c.type;
  }
  // The highest valid button set is 6. An icon flag does not change the verdict: MB_ICONERROR | 9
  // is still judged by its 9.
  for (UINT type : {7u, 0xFu, MB_ICONERROR | 9u}) EXPECT_FALSE(LayoutForMessageBox(type).valid) << type;
}

TEST(HeadlessMessageBox, WithoutAScriptWritesToTheTerminalAndTakesTheDefault) {
  host::HeadlessHost host;
  MessageBoxRequest request;
  request.caption = u"書き込みエラー";
  request.text = u"Game.iniに書き込めませんでした。";
  request.type = MB_YESNOCANCEL | MB_DEFBUTTON2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(host.ShowMessageBox(request), IDNO);
  // The terminal gets caption, colon, text and newline as UTF-8, while the log below keeps the
  // UTF-16 strings.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "書き込みエラー: Game.iniに書き込めませんでした。\n");
  const auto log = host.MessageBoxLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, request.caption);
  EXPECT_EQ(log[0].text, request.text);
  EXPECT_EQ(log[0].type, request.type);
  EXPECT_EQ(log[0].answer, IDNO);
}

TEST(HeadlessMessageBox, ScriptAnswersInOrderThenFallsBackToTheDefault) {
  host::HeadlessHost host;
  testsupport::ScriptedMessageBox script(host);
  script.Answer(IDNO).Answer(IDCANCEL);
  MessageBoxRequest request;
  request.caption = u"Q";
  request.type = MB_YESNOCANCEL;
  testing::internal::CaptureStderr();
  request.text = u"one";
  EXPECT_EQ(host.ShowMessageBox(request), IDNO);
  request.text = u"two";
  EXPECT_EQ(host.ShowMessageBox(request), IDCANCEL);
  request.text = u"three";
  // Both scripted answers are used up, so the box takes its default; without a default flag that
  // is the first button, IDYES.
  EXPECT_EQ(host.ShowMessageBox(request), IDYES);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a scripted box stays off the terminal";
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, u"one");
  EXPECT_EQ(boxes[2].text, u"three");
  EXPECT_EQ(boxes[1].type, static_cast<std::uint32_t>(MB_YESNOCANCEL));
  EXPECT_EQ(script.PendingAnswers(), 0u);
  const auto log = host.MessageBoxLog();
  ASSERT_EQ(log.size(), 3u);
  // The host logs scripted boxes too, with the answer that was given.
  EXPECT_EQ(log[1].answer, IDCANCEL);
}

TEST(MessageBoxApi, WideBoxReachesTheCurrentHost) {
  testsupport::ScopedHeadlessHost scoped;
  // Declared after the scoped host because it refers to that host, and so destroyed before it.
  testsupport::ScriptedMessageBox script(scoped.host());
  script.Answer(IDRETRY);
  EXPECT_EQ(MessageBoxW(nullptr, u"読み込めません", u"エラー", MB_RETRYCANCEL | MB_ICONERROR), IDRETRY);
  // No caption: the system's "Error"; no text: an empty one.
  EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDOK);
  const auto boxes = scoped.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, u"エラー");
  EXPECT_EQ(boxes[0].text, u"読み込めません");
  EXPECT_EQ(boxes[0].type, MB_RETRYCANCEL | MB_ICONERROR);
  EXPECT_EQ(boxes[1].caption, u"Error");
  EXPECT_EQ(boxes[1].text, u"");
}

TEST(MessageBoxApi, AnsiBoxIsConvertedAndReachesTheHost) {
  testsupport::ScopedHeadlessHost scoped;
  testsupport::ScriptedMessageBox script(scoped.host());
  script.Answer(IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "Data folder not found", "Start", MB_OKCANCEL), IDOK);
  // The one scripted answer is spent, so this IDOK is the default. An empty text stays empty, but
  // a null caption becomes "Error".
  EXPECT_EQ(MessageBoxA(nullptr, "", nullptr, MB_OK), IDOK);
  const auto boxes = scoped.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Data folder not found");
  EXPECT_EQ(boxes[0].caption, u"Start");
  EXPECT_EQ(boxes[1].text, u"");
  EXPECT_EQ(boxes[1].caption, u"Error");
}

TEST(MessageBoxApi, InvalidButtonSetFailsWithoutShowingABox) {
  testsupport::ScopedHeadlessHost scoped;
  testsupport::ScriptedMessageBox script(scoped.host());
  SetLastError(0);
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", 7), 0);
  EXPECT_EQ(GetLastError(), 1158u);  // ERROR_INVALID_MSGBOX_STYLE
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", 0xF), 0);
  // Neither the host nor the script saw a box, so the flags are refused before the request is
  // passed on.
  EXPECT_TRUE(scoped.MessageBoxes().empty());
  EXPECT_TRUE(script.Boxes().empty());
}

}  // namespace
