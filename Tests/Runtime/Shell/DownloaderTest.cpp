// The downloader and the download command against servers the test starts
// on 127.0.0.1 (URLs name "localhost", which also skips the pacing waits).
#include <algorithm>
#include <filesystem>
#include <string>

#include "../Event/EventTestSupport.h"
#include "Core/FileFaults.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Support/CommandListBuilder.h"
#include "Support/GameFolderFixture.h"
#include "Support/Gate.h"
#include "Support/LoopbackHttpServer.h"
#include "standin/kernel32.h"

using namespace GameRuntime;
using testsupport::CommandListBuilder;
using testsupport::HttpRequestSeen;
using testsupport::LoopbackHttpServer;

namespace {

class DownloaderTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    SizeSets({3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ResetLiveVariables();
    Store().stringVariables = {"", "", ""};
    GameBasicSettings().utf8Flag = 1;
    std::string root = WideToUtf8(folder_.WindowsPath().c_str());
    std::replace(root.begin(), root.end(), '\\', '/');
    if (root.back() != '/') root += '/';
    g_Shell.exeFolder = root;
  }
  void TearDown() override {
    Downloader_ResetForTests();
    MessageLanguage_Reset();
    g_Shell = ShellGlobals();
    VariablesTest::TearDown();
  }

  // Waits for the download's worker thread to end (bounded, so a fault
  // cannot hang the suite), then lets the game thread's poll take it.
  static void WaitForEnd() {
    if (Downloader().running)
      ASSERT_EQ(standin::WaitForSingleObject(Downloader().thread, 30000), standin::WAIT_OBJECT_0);
    Downloader().Poll();
    ASSERT_FALSE(Downloader().running);
  }
  bool NoTemporaryFiles() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Root())) {
      if (entry.path().filename().string().find("_tmp") != std::string::npos) return false;
    }
    return true;
  }

  testsupport::GameFolderFixture folder_;
};

class DownloaderResultTest : public VariablesTest {};

// The received text is expanded on the game thread when it is handed over,
// with the context of the command that started the download, so it reads
// the variables as they are then.
TEST_F(DownloaderResultTest, TheResultIsExpandedWhenItIsDelivered) {
  SizeSets({3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ResizeCommonEvents(2);
  ResetLiveVariables();
  Store().stringVariables = {"", ""};
  Store().commonSelfInts[1][2] = 55;
  Game_Downloader& downloader = Downloader();
  downloader.eventContext = {-1, 1, -1};
  downloader.resultVariable = 3000001;
  downloader.resultText = "v=\\v[2] c=\\cself[2]\\c[1]";
  Store().variableSets[0][2] = 9;
  downloader.DeliverResult();
  EXPECT_EQ(Store().stringVariables[1], std::string("v=9 c=55\x01\x06\x02\x0E\x0E\x0F\x01", 15));

  // Without a result variable nothing is written.
  downloader.resultVariable = 0;
  downloader.resultText = "other";
  downloader.DeliverResult();
  EXPECT_EQ(Store().stringVariables[0], "");
}

TEST_F(DownloaderTest, UrlEncodeKeepsTheListedCharactersOnly) {
  // Worked by hand: a space is '+', the two bytes of an a-umlaut are %C3 %A4.
  EXPECT_EQ(UrlEncode("abc &\xC3\xA4"), "abc+&%C3%A4");
  EXPECT_EQ(UrlEncode("Az09*.-_=&"), "Az09*.-_=&");
  EXPECT_EQ(UrlEncode("/?%+#~"), "%2F%3F%25%2B%23%7E");
  EXPECT_EQ(UrlEncode(std::string("a\0b", 3)), "a%00b");
}

TEST_F(DownloaderTest, FileNamesTakenFromTheUrl) {
  struct Case {
    const char* url;
    const char* name;
    bool safe;
  };
  const Case cases[] = {
      {"http://h/dir/file.txt?x=/y", "file.txt", true},
      {"http://h/dir/", "index.htm", true},
      {"http://h/a/..", "..", false},
      {"http://h/a/...", "...", false},
      {"http://h/a/x..y", "x..y", true},
      {"http://h/a/My%20Patch.zip", "My%20Patch.zip", true},
      {"http://h/a/..\\..\\evil", "..\\..\\evil", false},
      {"http://h/a/c:evil", "c:evil", false},
      {"http://h/a/tab\tname", "tab\tname", false},
      {"/x", "", false},
      {"x", "index.htm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(DownloadFileName(c.url), c.name);
    EXPECT_EQ(IsSafeDownloadName(c.name), c.safe);
  }
}

TEST_F(DownloaderTest, DownloadsIntoAFolderWithoutALengthAndHandsOverTheText) {
  LoopbackHttpServer server([](const HttpRequestSeen&) {
    return LoopbackHttpServer::Response(200, "v=\\v[1]", /*withLength=*/false);
  });
  Store().variableSets[0][1] = 42;
  Downloader().eventContext = {-1, -1, -1};
  ASSERT_TRUE(Downloader().Start(server.BaseUrl() + "/files/data.txt?q=1", "Save\\Net//", false, 3000001, nullptr,
                                 false, "", true));
  EXPECT_FALSE(Downloader().Start(server.BaseUrl() + "/other", "", true, 0, nullptr, false, "", true));
  WaitForEnd();
  EXPECT_EQ(Downloader().state, 1);
  EXPECT_EQ(Downloader().workerValue, 200);
  EXPECT_EQ(Downloader().status[0], 7);
  EXPECT_EQ(Downloader().status[1], kDownloadUnknownTotal);
  EXPECT_EQ(folder_.ReadFile("Save/Net/data.txt"), "v=\\v[1]");
  EXPECT_EQ(Store().stringVariables[1], "v=42");
  EXPECT_TRUE(NoTemporaryFiles());
  EXPECT_EQ(server.Requests().at(0).target, "/files/data.txt?q=1");
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(DownloaderTest, FailuresLeaveNoFileAndReportNothing) {
  LoopbackHttpServer server([](const HttpRequestSeen& request) {
    if (request.target == "/missing.txt") return LoopbackHttpServer::Response(404, "gone");
    // Claims three gigabytes and sends three bytes.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\nConnection: close\r\n\r\nabc");
  });
  LoopbackHttpServer tls([](const HttpRequestSeen&) { return LoopbackHttpServer::Response(200, "trusted?"); },
                         /*tls=*/true);
  struct Case {
    std::string url;
    std::int32_t httpStatus;
  };
  const Case cases[] = {
      {server.BaseUrl() + "/missing.txt", 404},
      {server.BaseUrl() + "/huge.txt", 200},
      {tls.BaseUrl() + "/secure.txt", -1},
      {"ftp://localhost/file.txt", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(Downloader().Start(c.url, "out/", false, 3000002, nullptr, false, "", true));
    WaitForEnd();
    EXPECT_EQ(Downloader().state, -1);
    EXPECT_EQ(Downloader().workerValue, c.httpStatus);
    EXPECT_FALSE(folder_.Exists("out/missing.txt") || folder_.Exists("out/huge.txt") ||
                 folder_.Exists("out/secure.txt") || folder_.Exists("out/file.txt"));
    EXPECT_TRUE(NoTemporaryFiles());
  }
  EXPECT_EQ(Store().stringVariables[2], "");
  EXPECT_TRUE(tls.WaitForFailedHandshakes(1));
  EXPECT_TRUE(tls.Requests().empty());
  EXPECT_EQ(Reports(), 0u);
}

// The finished file is moved from the game folder into its output folder,
// which may lie on another file system: the move copies it there.
TEST_F(DownloaderTest, AFolderOnAnotherFileSystemReceivesTheFile) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return LoopbackHttpServer::Response(200, "far data"); });
  struct Reset {
    ~Reset() { standin::ClearFileFaultsForTests(); }
  } reset;
  folder_.WriteFile("Mounted/far.txt", "old");
  standin::SetFileFaultForTests(standin::FileFault::kRenameAcrossDevices, true);
  ASSERT_TRUE(Downloader().Start(server.BaseUrl() + "/far.txt", "Mounted/", false, 0, nullptr, false, "", true));
  WaitForEnd();
  EXPECT_EQ(Downloader().state, 1);
  EXPECT_EQ(folder_.ReadFile("Mounted/far.txt"), "far data");
  EXPECT_TRUE(NoTemporaryFiles());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path("Mounted")), {}), 1);
  EXPECT_EQ(Reports(), 0u);
}

// Files that cannot be made are reported when the download ends: a target
// that cannot be replaced under the fixed Japanese title (not a message of
// the catalogue) with the target's path, a temporary file that cannot be
// made under the catalogue's title with the temporary file's own path.
TEST_F(DownloaderTest, FilesThatCannotBeMadeAreReportedWithTheirPaths) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return LoopbackHttpServer::Response(200, "data"); });
  folder_.MakeFolder("Out/blocked.txt");
  // Every temporary name the worker tries is taken by a folder.
  folder_.MakeFolder("busy.txt_tmp");
  for (int number = 1; number < 100; ++number) folder_.MakeFolder("busy.txt_tmp" + std::to_string(number));
  const std::string copyTitle =
      "[ダウンロード] "
      "ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";
  struct Case {
    std::string file;
    std::string output;
    std::string title;    // empty: the catalogue's text of the temporary-file failure
    std::string message;  // the report shows paths from the game folder on
  };
  const Case cases[] = {
      {"blocked.txt", "Out/", copyTitle, "Out/blocked.txt"},
      {"busy.txt", "Out/busy.txt", "", "busy.txt_tmp"},
  };
  for (const std::int32_t language : {MessageLanguage_Japanese, MessageLanguage_English}) {
    MessageLanguage = language;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file + " in language " + std::to_string(language));
      ErrorReport_Reset();
      ASSERT_TRUE(Downloader().Start(server.BaseUrl() + "/" + c.file, c.output, false, 0, nullptr, false, "", true));
      WaitForEnd();
      EXPECT_EQ(Downloader().state, -1);
      ASSERT_EQ(Reports(), 1u);
      const std::string title =
          c.title.empty() ? std::string(LocalizeMessage(u"ネット接続エラー\uFF1A一時ファイルが作成できませんでした"))
                          : c.title;
      EXPECT_NE(title, "<ERROR STRING>");
      EXPECT_EQ(ErrorReport_Entries()[0].lines[0], title);
      EXPECT_EQ(ErrorReport_Entries()[0].lines[1], c.message);
      EXPECT_EQ(ErrorReport_Entries()[0].lines[2], "");
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path("Out/blocked.txt")));
  EXPECT_FALSE(folder_.Exists("Out/busy.txt"));
  EXPECT_FALSE(folder_.Exists("blocked.txt_tmp"));
}

// An answer kept in memory writes no file, but the folders of its output
// path are made all the same.
TEST_F(DownloaderTest, PostSendsTheMarkedContentTypeAndKeepsTheAnswerInMemory) {
  LoopbackHttpServer server(
      [](const HttpRequestSeen& request) { return LoopbackHttpServer::Response(200, "got " + request.body); });
  ASSERT_TRUE(Downloader().Start(server.BaseUrl() + "/api", "Made\\Below/api.txt", true, 3000000, nullptr, true,
                                 "dropped<<CONTENT>>application/json<<CONTENT_END>>{\"a\":1}", false));
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path("Made/Below")));
  WaitForEnd();
  EXPECT_EQ(Downloader().state, 1);
  EXPECT_EQ(Store().stringVariables[0], "got {\"a\":1}");
  const HttpRequestSeen seen = server.Requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_NE(seen.headers.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_FALSE(folder_.Exists("api"));
  EXPECT_FALSE(folder_.Exists("Made/Below/api.txt"));
  EXPECT_TRUE(NoTemporaryFiles());
}

// A name from the URL is the file's own text: "%" and dots inside it are
// kept as they are, in the folder asked for.
TEST_F(DownloaderTest, NamesWithPercentOrDotsAreSavedAsTheyStand) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return LoopbackHttpServer::Response(200, "zip"); });
  for (const std::string name : {"My%20Patch.zip", "v1..2.zip"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Downloader().Start(server.BaseUrl() + "/" + name, "Dl/./", false, 0, nullptr, false, "", true));
    WaitForEnd();
    EXPECT_EQ(Downloader().state, 1);
    EXPECT_EQ(folder_.ReadFile("Dl/" + name), "zip");
  }
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_TRUE(NoTemporaryFiles());
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(DownloaderTest, HostileNamesAndPathsAreRefusedBeforeAnyRequest) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return LoopbackHttpServer::Response(200, "x"); });
  folder_.MakeFolder("sub");
  struct Case {
    std::string url;
    std::string output;
    bool testPlay;
    bool reported;
  };
  const Case cases[] = {
      {server.BaseUrl() + "/a/..", "sub/", false, true},
      {server.BaseUrl() + "/a/..\\..\\evil", "sub/", false, true},
      {server.BaseUrl() + "/a/...", "sub/", false, true},
      {server.BaseUrl() + "/a/ok.txt", "../outside/", false, false},
      {server.BaseUrl() + "/a/ok.txt", "../outside/", true, true},
      {server.BaseUrl() + "/a/ok.txt", "C:/Windows/", true, true},
      {"nothing", "sub/", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " -> " + c.output);
    g_Shell.testPlay = c.testPlay ? 1 : 0;
    const std::size_t before = Reports();
    EXPECT_TRUE(Downloader().Start(c.url, c.output, false, 0, nullptr, false, "", true));
    EXPECT_FALSE(Downloader().running);
    EXPECT_EQ(Downloader().state, -1);
    EXPECT_EQ(Reports() - before, c.reported ? 1u : 0u);
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(NoTemporaryFiles());
}

// A URL that names a refused host anywhere is reported and never
// requested; the same URL without the name downloads.
TEST_F(DownloaderTest, RefusedHostsAreReportedAndNeverRequested) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return LoopbackHttpServer::Response(200, "fine"); });
  const std::string refused = server.BaseUrl() + "/" + std::string(kRefusedDownloadHosts[0]) + "/a.txt";
  EXPECT_TRUE(Downloader().Start(refused, "", false, 0, nullptr, false, "", true));
  EXPECT_FALSE(Downloader().running);
  EXPECT_EQ(Downloader().state, -1);
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0], "公式サイトのURLには接続できません");
  EXPECT_EQ(ErrorReport_Entries()[0].lines[1], "URL : " + refused);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_FALSE(folder_.Exists("a.txt"));

  EXPECT_TRUE(Downloader().Start(server.BaseUrl() + "/a.txt", "", false, 0, nullptr, false, "", true));
  WaitForEnd();
  EXPECT_EQ(Downloader().state, 1);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(folder_.ReadFile("a.txt"), "fine");
  EXPECT_EQ(Reports(), 1u);
}

TEST_F(DownloaderTest, StopEndsAStalledDownloadAndRemovesItsTemporaryFile) {
  testsupport::Gate release;
  LoopbackHttpServer server([&](const HttpRequestSeen&) {
    release.Wait();
    return LoopbackHttpServer::Response(200, "late");
  });
  ASSERT_TRUE(Downloader().Start(server.BaseUrl() + "/slow.txt", "", false, 0, nullptr, false, "", true));
  ASSERT_TRUE(server.WaitForRequests(1));
  Downloader().Stop();
  release.Open();
  EXPECT_FALSE(Downloader().running);
  EXPECT_EQ(Downloader().state, -1);
  EXPECT_FALSE(folder_.Exists("slow.txt"));
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(DownloaderTest, CommandWaitsForTheDownloadAndWritesTheResultVariable) {
  LoopbackHttpServer server([](const HttpRequestSeen& request) {
    return LoopbackHttpServer::Response(200, "answer to " + request.target);
  });
  Store().stringVariables[0] = server.BaseUrl();
  // Wait bit and no file; query encoded; result into string variable 1.
  CommandListBuilder list;
  list.Add(260, {0b10 | 0b01, 3000001, 1 << 2}, {"\\s[0]/q?a b=c/d", ""});
  list.Add(122, {3000002, 0, 0}, {"after"});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  interpreter.Run();
  EXPECT_TRUE(Downloader().running);
  EXPECT_EQ(Store().stringVariables[2], "");
  // A second download while this one runs is refused and reported with the
  // URL as written; like every event-command report it writes changed saves
  // first.
  CommandListBuilder second;
  second.Add(260, {0, 3000001, 0}, {"\\s[0]/other", ""});
  Game_Interpreter busy;
  busy.StartOwnList(second.Build(), -1, -1);
  const std::size_t beforeBusy = Reports();
  busy.Run();
  ASSERT_EQ(Reports() - beforeBusy, 1u);
  EXPECT_EQ(LastReport().lines[1], "\\s[0]/other");
  EXPECT_TRUE(LastReport().flushSaves);
  WaitForEnd();
  for (int i = 0; i < 3 && Store().stringVariables[2].empty(); ++i) interpreter.Run();
  EXPECT_EQ(Store().stringVariables[1], "answer to /q?a+b=c%2Fd");
  EXPECT_EQ(Store().stringVariables[2], "after");

  // A result variable of -1 makes the command do nothing, not even check
  // the path; a path outside the game folder is reported.
  const std::size_t before = Reports();
  CommandListBuilder refused;
  refused.Add(260, {0, -1, 0}, {server.BaseUrl() + "/x", "../x"});
  refused.Add(260, {0, 3000001, 0}, {server.BaseUrl() + "/x", "../x"});
  Game_Interpreter other;
  other.StartOwnList(refused.Build(), -1, -1);
  other.Run();
  EXPECT_EQ(Reports() - before, 1u);
  EXPECT_TRUE(LastReport().flushSaves);
  EXPECT_FALSE(Downloader().running);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A result variable in the relative form of the running common event's
// self variables names one of that event's 100 cells, bound as every other
// command binds the form: 1,600,105 is its slot 5, never slot 5 of the
// next common event.
TEST_F(DownloaderTest, ARelativeCommonSelfResultStaysWithTheRunningCommonEvent) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return LoopbackHttpServer::Response(200, "answer"); });
  ResizeCommonEvents(2);
  ResetLiveVariables();
  Store().stringVariables = {server.BaseUrl()};
  CommandListBuilder list;
  list.Add(260, {0b10 | 0b01, 1600105, 0}, {"\\s[0]/r", ""});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, 0);
  interpreter.Run();
  WaitForEnd();
  EXPECT_EQ(Store().commonSelfStrings[0][0], "answer");
  EXPECT_EQ(Store().commonSelfStrings[1][0], "");
}

}  // namespace
