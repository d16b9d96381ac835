/*
 * Hands the command line to APP_main and returns its status.
 */
#include "app/app.hpp"

int main(int argc, char** argv) { return APP_main(argc, argv); }
