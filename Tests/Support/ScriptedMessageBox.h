// Answers the message boxes of a headless host from a queue and records every
// box asked for. With the queue empty a box gets its default button.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Host/Headless/HeadlessHost.h"

namespace testsupport {

class ScriptedMessageBox {
 public:
  struct Box {
    std::u16string caption;
    std::u16string text;
    std::uint32_t type = 0;
  };

  // Installs the script on the host; removed again on destruction.
  explicit ScriptedMessageBox(standin::host::HeadlessHost& host);
  ~ScriptedMessageBox();
  ScriptedMessageBox(const ScriptedMessageBox&) = delete;
  ScriptedMessageBox& operator=(const ScriptedMessageBox&) = delete;

  // Queues the answer (an ID* value) for the next box.
  ScriptedMessageBox& Answer(int id);
  // Every box asked for since construction, oldest first.
  std::vector<Box> Boxes() const;
  // Answers still queued.
  std::size_t PendingAnswers() const;

 private:
  standin::host::HeadlessHost& host_;
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<Box> boxes_;
};

}  // namespace testsupport
