/*
 * Hands the first argument, empty if absent, to the run.
 */
#include "platform/platform.h"
#include "run/program_run.h"

int main(int argc, char** argv) {
  sornel::RunListingCleaner(sornel::SystemPlatform(), sornel::CommandTail(argc, argv));
}
