/*
 * Hands the process arguments to ravo_main and returns its status.
 */
#include "main/run.hpp"

int main(int argc, char** argv) {
  return ravo::ravo_main(argc, argv);
}
