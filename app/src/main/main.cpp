/*
 * Hands the arguments to process_main and returns its exit code.
 */
#include "lib/entry.hpp"

int main(int argc, char** argv) { return app::process_main(argc, argv); }
