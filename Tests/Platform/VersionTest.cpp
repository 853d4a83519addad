// The file version functions: the running program has the version the
// build gives it in a root block, every other file has none.
#include <gtest/gtest.h>

#include <vector>

#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/version.h"

namespace {

// Follows the order a version query needs: the module's path, the block's size, the block itself,
// then the root entry, whose pointer leads into the block and is good only while the vector lives.
TEST(FileVersion, TheProgramHasTheBuildsVersionOtherFilesNone) {
  char16_t program[1024] = {};
  ASSERT_GT(standin::GetModuleFileNameW(nullptr, program, 1024), 0u);
  // Starts nonzero, so the check below shows that the size call wrote 0.
  standin::DWORD handle = 7;
  const standin::DWORD size = standin::GetFileVersionInfoSizeW(program, &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(standin::GetFileVersionInfoW(program, handle, size, block.data()));
  void* root = nullptr;
  standin::UINT length = 0;
  ASSERT_TRUE(standin::VerQueryValueW(block.data(), u"\\", &root, &length));
  ASSERT_EQ(length, sizeof(standin::VS_FIXEDFILEINFO));
  const auto* info = static_cast<const standin::VS_FIXEDFILEINFO*>(root);
  EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
  // Only the root is answered; the block has no string table to find.
  EXPECT_FALSE(standin::VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &root, &length));

  EXPECT_GT(info->dwFileVersionMS, 0u);

  // A path other than the running program's has size 0, and reading it fails as well.
  EXPECT_EQ(standin::GetFileVersionInfoSizeW(u"Z:\\bin\\true", &handle), 0u);
  EXPECT_EQ(standin::GetLastError(), standin::ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_FALSE(standin::GetFileVersionInfoW(u"Z:\\bin\\true", 0, size, block.data()));
}

}  // namespace
