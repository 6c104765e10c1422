// Test support for the file system tests: fs_lock_helper run as a child process.
#pragma once

#include <string>
#include <vector>

#include "tests/engine/storage/test_process.h"

namespace qrn::test {

class THelperProcess : public TChildProcess {
 public:
  explicit THelperProcess(const std::vector<std::string>& Args) : TChildProcess("fs_lock_helper", Args) {}
};

}  // namespace qrn::test
