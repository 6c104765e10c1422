// Runs every file of the folders (or the files) named on the command line through the fuzz
// target once, in name order: the corpus replay of the test run. A fault aborts under the
// sanitizers like in the fuzzer; an empty or missing folder fails, so a lost corpus is noticed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> Inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path Arg(argv[i]);
    if (std::filesystem::is_directory(Arg)) {
      for (const auto& Entry : std::filesystem::directory_iterator(Arg))
        if (Entry.is_regular_file()) Inputs.push_back(Entry.path());
    } else if (std::filesystem::is_regular_file(Arg)) {
      Inputs.push_back(Arg);
    } else {
      std::fprintf(stderr, "replay: %s does not exist\n", argv[i]);
      return 2;
    }
  }
  if (Inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  std::sort(Inputs.begin(), Inputs.end());
  for (const auto& Path : Inputs) {
    std::ifstream In(Path, std::ios::binary);
    const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replay: %s\n", Path.string().c_str());
    LLVMFuzzerTestOneInput(Bytes.data(), Bytes.size());
  }
  std::printf("replay: %zu inputs\n", Inputs.size());
  return 0;
}
