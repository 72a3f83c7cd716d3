#include <csignal>

#include "lib/run.hpp"

int main() {
  // A write to a closed pipe or socket should fail with an error, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  fw::run();
  return 0;
}
