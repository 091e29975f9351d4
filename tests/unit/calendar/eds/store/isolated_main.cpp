// The test program runs itself again under isolated-session (a session bus and a home of its
// own) unless it already does, so every run, by ctest or by hand, starts from an empty EDS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (std::getenv("PAVARO_EDS_ISOLATED") == nullptr) {
    setenv("PAVARO_EDS_ISOLATED", "1", 1);
    std::vector<char*> args{const_cast<char*>(PAVARO_EDS_SESSION)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(PAVARO_EDS_SESSION, args.data());
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
