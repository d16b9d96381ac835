/*
 * Hands the process arguments to kantrel_main and exits with its result.
 */
#include "core/app.hpp"

int main(int argc, char** argv) { return kantrel_main(argc, argv); }
