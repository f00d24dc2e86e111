#include <string>
#include <vector>

#include "src/host.h"

int main(int argc, char** argv) {
  // The arguments are only kept, for a restart to pass them on; the program reads none.
  return tarvo::host::run_host(std::vector<std::string>(argv, argv + argc));
}
