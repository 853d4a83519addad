/*
 * Plugs a callback into the host that records each box before it looks for an answer, so
 * unanswered boxes are listed too. One mutex guards both containers.
 */
#include "Support/ScriptedMessageBox.h"

namespace testsupport {

ScriptedMessageBox::ScriptedMessageBox(standin::host::HeadlessHost& host) : host_(host) {
  host_.SetMessageBoxScript([this](const standin::host::HeadlessHost::MessageBoxRecord& record) -> std::optional<int> {
    std::lock_guard lock(mutex_);
    boxes_.push_back(Box{record.caption, record.text, record.type});
    if (answers_.empty()) return std::nullopt;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
}

// The callback captures this, so it must be replaced before the members go; the host must outlive
// this object.
ScriptedMessageBox::~ScriptedMessageBox() { host_.SetMessageBoxScript({}); }

ScriptedMessageBox& ScriptedMessageBox::Answer(int id) {
  std::lock_guard lock(mutex_);
  answers_.push_back(id);
  return *this;
}

std::vector<ScriptedMessageBox::Box> ScriptedMessageBox::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::size_t ScriptedMessageBox::PendingAnswers() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

}  // namespace testsupport
