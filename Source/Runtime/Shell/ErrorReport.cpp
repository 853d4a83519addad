#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

std::vector<ErrorReportEntry>& Entries() {
  static std::vector<ErrorReportEntry> entries;
  return entries;
}

}  // namespace

void ShowErrorReport(bool flushSaves, const std::string& message, const std::string& detail,
                     const std::string& position) {
  ErrorReportEntry entry;
  entry.flushSaves = flushSaves;
  entry.lines[0] = message;
  entry.lines[1] = detail;
  entry.lines[2] = position;
  Entries().push_back(std::move(entry));
}

const std::vector<ErrorReportEntry>& ErrorReport_Entries() { return Entries(); }

void ErrorReport_Reset() { std::vector<ErrorReportEntry>().swap(Entries()); }

}  // namespace GameRuntime
