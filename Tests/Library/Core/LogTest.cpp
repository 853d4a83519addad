#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DxBaseFunc.h"
#include "DxFile.h"
#include "DxGraphics.h"
#include "DxLog.h"
#include "DxSystem.h"
#include "Library/Core/LogTestUtil.h"
#include "Support/FakeClock.h"
#include "Windows/DxGraphicsDDraw.h"
#include "standin/d3d9record.h"

using namespace GameLib;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

TEST(LogTest, FileHoldsStampsTabsAndLineEndsByteForByte) {
  testsupport::FakeClock clock;
  logtest::LogCapture log;
  ASSERT_EQ(InitializeLogFile(), 0);
  EXPECT_EQ(log.Bytes(), kBom);

  EXPECT_EQ(AddLogTextUTF16(u"start\n"), 0);
  clock.AdvanceMilliseconds(25);
  IncreaseLogIndent();
  IncreaseLogIndent();
  // A lone line feed becomes CR LF; without a final line feed the line stays
  // open and the next entry continues it with no stamp and no tabs.
  AddLogTextUTF16(u"a\nb");
  AddLogTextUTF16(u" cont\n");
  for (int i = 0; i < 3; ++i) DecreaseLogIndent();
  EXPECT_EQ(GetLogIndent(), 0);
  clock.AdvanceMilliseconds(1000);
  AddLogFormatUTF16(u"v=%d %s", 7, u"日本");
  // Once a line feed with a CR before it turns up, nothing more is converted.
  AddLogTextUTF16(u"x\r\ny\nz\n");
  AddLogTextUTF16(u"\nlead\n");

  EXPECT_EQ(log.Bytes(), kBom +
                             "0:start\r\n"
                             "25:\t\ta\r\nb cont\r\n"
                             "1025:v=7 日本\r\n"
                             "1025:x\r\ny\nz\n"
                             "1025:\r\nlead\r\n");
}

// The millisecond count wraps from 2,147,483,647 to 0 about every 24.8 days;
// a line written after the wrap still counts on from the log's start.
TEST(LogTest, StampsCountOnAcrossTheMillisecondWrap) {
  testsupport::FakeClock clock;
  clock.SetMonotonic((0x7FFFFFFFull - 9) * 1'000'000);
  logtest::LogCapture log;
  ASSERT_EQ(InitializeLogFile(), 0);
  AddLogTextUTF16(u"before\n");
  clock.AdvanceMilliseconds(25);
  AddLogTextUTF16(u"after\n");
  EXPECT_EQ(log.Bytes(), kBom + "0:before\r\n25:after\r\n");
}

TEST(LogTest, OtherSourceFormatsAndFormatsReachTheFileAsUtf8) {
  testsupport::FakeClock clock;
  logtest::LogCapture log;
  AddLogTextSJIS("\x93\xfa\x96\x7b\n");  // 日本 in code page 932
  AddLogFormatSJIS("%s=%d", "\x83\x65\x83\x58\x83\x67", -3);  // テスト
  AddLogFormatW(u"%03d|%s", 5, u"ä");
  AddLogText("plain\n");
  EXPECT_EQ(log.Bytes(), kBom + "0:日本\r\n0:テスト=-3\r\n0:005|ä\r\n0:plain\r\n");
}

TEST(LogTest, LongEntriesAreWrittenWhole) {
  testsupport::FakeClock clock;
  logtest::LogCapture log;
  std::u16string text(3000, u'x');
  for (std::size_t i = 100; i < text.size(); i += 100) text[i] = u'\n';
  text += u'\n';
  ASSERT_EQ(AddLogTextUTF16(text.c_str()), 0);
  std::string expected(3000, 'x');
  for (std::size_t i = 100; i < expected.size(); i += 100) expected[i] = '\n';
  std::string crlf;
  for (char c : expected) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(log.Bytes(), kBom + "0:" + crlf + "\r\n");
}

// A formatted entry keeps the line feed that ends it even when its text
// fills the form's buffer (2048 bytes of code page 932, 1024 UTF-16 units,
// 2048 wide units): the text is cut one unit short, and the next entry starts
// a line of its own.
TEST(LogTest, FormattedEntriesThatFillTheirBufferStillEndTheirLine) {
  testsupport::FakeClock clock;
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    logtest::LogCapture log;
    const std::size_t bound = form == 1 ? 1024 : 2048;
    const std::string narrow(bound + 50, 'x');
    const std::u16string wide(bound + 50, u'x');
    if (form == 0) AddLogFormatSJIS("%s", narrow.c_str());
    if (form == 1) AddLogFormatUTF16(u"%s", wide.c_str());
    if (form == 2) AddLogFormatW(u"%s", wide.c_str());
    AddLogTextUTF16(u"next\n");
    EXPECT_EQ(log.Bytes(), kBom + "0:" + std::string(bound - 2, 'x') + "\r\n0:next\r\n");
  }
}

TEST(LogTest, OffLogRecordsTheErrorAndCreatesNoFile) {
  logtest::LogCapture log;
  SetLogOutput(0);
  EXPECT_EQ(AddLogTextUTF16WithErrorCode(5, u"boom"), -1);
  EXPECT_EQ(GetLastErrorCode(), 5);
  EXPECT_EQ(std::u16string(GetLastErrorText()), u"boom");
  EXPECT_EQ(AddLogTextUTF16(u"quiet\n"), 0);
  EXPECT_EQ(InitializeLogFile(), 0);
  EXPECT_EQ(GetLogInitialized(), 0);
  EXPECT_FALSE(log.Exists());

  SetLogOutput(1);
  EXPECT_EQ(AddLogFormatUTF16WithErrorCode(7, u"code %d", 7), -1);
  EXPECT_EQ(AddLogTextUTF16WithErrorCode(0, u"fine\n"), 0);
  EXPECT_EQ(AddLogTextAndFail("shell\n"), -1);
  EXPECT_EQ(GetLastErrorCode(), 7);
  EXPECT_TRUE(log.Contains("code 7\r\n"));
  SetLastErrorRecord(0, nullptr);
}

TEST(LogTest, SetUpAgainStartsANewFile) {
  testsupport::FakeClock clock;
  logtest::LogCapture log;
  AddLogTextUTF16(u"first run\n");
  EXPECT_EQ(GetLogInitialized(), 1);
  TerminateLogFile();
  EXPECT_EQ(GetLogInitialized(), 0);
  clock.AdvanceMilliseconds(40);
  AddLogTextUTF16(u"second run\n");
  EXPECT_EQ(log.Bytes(), kBom + "0:second run\r\n");
}

TEST(LogTest, FolderIsTakenOnceFromTheCurrentDirectory) {
  logtest::LogCapture first;
  logtest::LogCapture second;  // a second folder to move to
  Log_ResetForTests();
  char16_t saved[1024];
  GetCurrentDirW(saved, sizeof saved);
  ASSERT_EQ(SetCurrentDirW(logtest::LogCapture::Wide(first.Folder()).c_str()), 0);
  AddLogTextUTF16(u"here\n");
  ASSERT_EQ(SetCurrentDirW(logtest::LogCapture::Wide(second.Folder()).c_str()), 0);
  AddLogTextUTF16(u"still here\n");
  char16_t path[1024];
  GetLogFilePath(path, sizeof path);
  SetCurrentDirW(saved);
  EXPECT_TRUE(first.Contains("here\r\n") && first.Contains("still here\r\n"));
  EXPECT_FALSE(second.Exists());
  const std::u16string text(path);
  EXPECT_EQ(text.substr(text.size() - 8), u"\\Log.txt");

  // The path is cut to the caller's buffer; a small buffer at the first use
  // does not cut the folder kept for later entries.
  Log_ResetForTests();
  char16_t small[6];
  GetLogFilePath(small, sizeof small);
  EXPECT_EQ(std::u16string(small).size(), 5u);
  GetLogFilePath(path, sizeof path);
  char16_t current[1024];
  GetCurrentDirW(current, sizeof current);
  EXPECT_EQ(std::u16string(path), std::u16string(current) + u"\\Log.txt");
}

// A stream table with a current directory of its own.
std::u16string g_tableFolder;
int TableGetCurrentDir(char16_t* buffer) {
  std::copy(g_tableFolder.begin(), g_tableFolder.end(), buffer);
  buffer[g_tableFolder.size()] = 0;
  return 0;
}

TEST(LogTest, FolderIsTheInstalledStreamTablesCurrentDirectory) {
  logtest::LogCapture tableFolder;
  logtest::LogCapture processFolder;
  Log_ResetForTests();
  char16_t saved[1024];
  GetCurrentDirW(saved, sizeof saved);
  ASSERT_EQ(SetCurrentDirW(logtest::LogCapture::Wide(processFolder.Folder()).c_str()), 0);
  g_tableFolder = logtest::LogCapture::Wide(tableFolder.Folder());
  StreamFunctionTable table = *GetStreamFunctionTable();
  table.GetCurrentDir = TableGetCurrentDir;
  table.GetCurrentDirSized = nullptr;
  SetStreamFunctionTableW(&table);
  AddLogTextUTF16(u"entry\n");
  char16_t path[1024];
  GetLogFilePath(path, sizeof path);
  StreamFunctionTable_ResetForTests();
  SetCurrentDirW(saved);
  EXPECT_TRUE(tableFolder.Contains("entry\r\n"));
  EXPECT_FALSE(processFolder.Exists());
  EXPECT_EQ(std::u16string(path), g_tableFolder + u"\\Log.txt");
}

TEST(LogTest, ThreadsWriteWholeEntries) {
  logtest::LogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) AddLogFormatUTF16(u"thread %d entry %d", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = log.Bytes();
  int lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 200);
  EXPECT_NE(text.find("thread 3 entry 49\r\n"), std::string::npos);
}

class LogScreenTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TerminateLogScreen();
    DDraw_ResetForTests();
    standin::d3d9record::UnregisterDirectDraw();
    GraphicsSetupState = GraphicsSetupStateRecord{};
    Log_ResetForTests();
  }
};

TEST_F(LogScreenTest, StartsOnlyWithADeviceAndStaysOff) {
  EXPECT_FALSE(IsLogScreenDrawable());
  EXPECT_EQ(InitializeLogScreen(), -1);
  EXPECT_EQ(DrawLogScreen(), -1);

  GraphicsSetupState = {1, 1, 2};
  EXPECT_FALSE(IsLogScreenDrawable()) << "no Direct3D 11 device";
  GraphicsSetupState = {1, 1, 1};
  EXPECT_FALSE(IsLogScreenDrawable()) << "no DirectDraw object";
  standin::d3d9record::RegisterDirectDraw();
  ASSERT_EQ(DDraw_CreateForVSync(), 0);
  ASSERT_TRUE(IsLogScreenDrawable());
  ASSERT_EQ(InitializeLogScreen(), 0);
  const LogScreenStateRecord& screen = GetLogScreenState();
  EXPECT_EQ(screen.Started, 1);
  EXPECT_EQ(screen.Enabled, 0);
  EXPECT_EQ(GetLogScreenEnabled(), 0);
  EXPECT_EQ(screen.FontSize, 16);
  EXPECT_EQ(screen.FontHandle, -1);

  // No font can be made yet: the handle records the failure.
  EXPECT_EQ(DrawLogScreen(), -1);
  EXPECT_EQ(screen.FontHandle, -2);
  EXPECT_EQ(TerminateLogScreen(), 0);
  EXPECT_EQ(screen.Started, 0);
  EXPECT_EQ(screen.FontHandle, -1);
  EXPECT_EQ(screen.FontNeedsCreating, 1);
}

}  // namespace
