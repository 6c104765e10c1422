// Test helper: changes a file from a separate process, behind the back of a page cache.
//
//   pm_writer_helper PATH OFFSET COUNT BYTE    writes COUNT bytes of value BYTE at OFFSET
//
// Exit code 0 when every byte was written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const long long Offset = std::strtoll(argv[2], nullptr, 0);
  const long long Count = std::strtoll(argv[3], nullptr, 0);
  const int Byte = static_cast<int>(std::strtol(argv[4], nullptr, 0));
  const int Fd = ::open(argv[1], O_WRONLY);
  if (Fd < 0 || Count < 0) return 1;
  std::vector<unsigned char> Data(static_cast<std::size_t>(Count), static_cast<unsigned char>(Byte));
  const ssize_t Written = ::pwrite(Fd, Data.data(), Data.size(), Offset);
  ::close(Fd);
  return Written == static_cast<ssize_t>(Data.size()) ? 0 : 1;
}
