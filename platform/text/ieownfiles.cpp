/*
 * Swaps the last component of the running executable's path for fileName; an unreadable link gives
 * an empty string.
 */
#include "platform/text/ieownfiles.h"

#include <filesystem>
#include <system_error>

namespace ie::text {

std::string OwnProgramFile(const char* fileName) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !self.is_absolute()) return {};
  return (self.parent_path() / fileName).string();
}

}  // namespace ie::text
